#!/usr/bin/env bash
# Recording the show through ffmpeg in the lossless forms (--lossless), checked with ffprobe and
# ffmpeg against a headless run of the same show: every retrace one frame, the exact VGA rate,
# 4:3, lossless pictures identical to the headless PNGs, and 44.1 kHz stereo sound sample-exact
# with the frames. A short run:
# Esc after a few seconds. Also --wav on its own, and the messages for a missing ffmpeg and an
# unknown file type.
set -euo pipefail
build=$1
cd "$build"
for tool in ffmpeg ffprobe; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
run=(./quenmar.exe --gus --quiet --key 4.5:esc)

fail() { echo "FAIL: $*"; exit 1; }

# Machine time units: a VGA frame and an audio sample (platform/time.h).
frame_units=1890086197104
sample_units=3003835685
sample_at_or_after() { echo $(( ($1 + sample_units - 1) / sample_units )); }

mkdir "$work/frames"
"${run[@]}" --headless --frames "$work/frames" --wav "$work/show.wav" --report "$work/report.txt"
# The retrace numbers of the first and last frame (a glob, not ls | head: under pipefail head's
# early exit would be a failure).
pictures=("$work"/frames/frame_*.png)
frames=${#pictures[@]}
retrace_of() { local name=${1##*/frame_}; name=${name%.png}; echo $((10#$name)); }
first=$(retrace_of "${pictures[0]}")
last=$(retrace_of "${pictures[-1]}")
[ $((last - first + 1)) -eq "$frames" ] || fail "the headless frames have gaps"
[ "$frames" -gt 250 ] || fail "only $frames frames"
start_sample=$(sample_at_or_after $(( first * frame_units )))
end_sample=$(sample_at_or_after $(( (first + frames) * frame_units )))
samples=$(( end_sample - start_sample ))
end_time=$(awk '/^end time/ {print $3}' "$work/report.txt")

probe() { ffprobe -v error "$@"; }
rgb_of_png() { ffmpeg -v error -i "$1" -f rawvideo -pix_fmt rgb24 -; }

for ext in mkv mp4; do
    video="$work/show.$ext"
    "${run[@]}" --lossless --record "$video" > "$work/record.out"
    grep -q "Recorded .* ($frames frames)" "$work/record.out" || fail "$ext: $(cat "$work/record.out")"
    [ "$(ls "$work" | grep -c "^show\.$ext")" -eq 1 ] || fail "files beside the video: $(ls "$work")"

    # The pictures: lossless, every retrace a frame, 320 x 200 shown at 4:3.
    IFS=, read -r codec width height dar rate packets < <(probe -count_packets -select_streams v:0 \
        -show_entries stream=codec_name,width,height,display_aspect_ratio,r_frame_rate,nb_read_packets \
        -of csv=p=0 "$video")
    [ "$width x $height, $dar" = "320 x 200, 4:3" ] || fail "$ext: $width x $height, $dar"
    [ "$packets" -eq "$frames" ] || fail "$ext: $packets frames, the show scanned out $frames"
    case $ext in
        mkv) [ "$codec" = ffv1 ] || fail "mkv codec $codec"
             # Matroska as ffmpeg writes it counts in milliseconds: the rate is the nearest
             # fraction to 125,875 / 1,796 that its frame duration gives.
             awk -v r="$rate" 'BEGIN { split(r, f, "/"); d = f[1] / f[2] - 125875 / 1796;
                                       exit !(d < 1e-4 && d > -1e-4) }' || fail "mkv rate $rate" ;;
        mp4) [ "$codec" = h264 ] || fail "mp4 codec $codec"
             [ "$rate" = 125875/1796 ] || fail "mp4 rate $rate"
             [ "$(probe -select_streams v:0 -show_entries stream=time_base -of csv=p=0 "$video")" = 1/125875 ] \
                 || fail "mp4 time base" ;;
    esac

    # Its length is the show's (from the switch to mode 13h to the switch back) within a frame.
    duration=$(probe -show_entries format=duration -of csv=p=0 "$video")
    awk -v d="$duration" -v n="$frames" -v f="$first" -v e="$end_time" 'BEGIN {
        frame = 1796 / 125875; video = n * frame; show = e - f * frame;
        exit !(video - show < frame && show - video < frame && d - video < frame && video - d < frame) }' \
        || fail "$ext: $duration s for $frames frames, the show lasted until $end_time s"

    # The sound: 44.1 kHz stereo, exactly as long as the frames, the same samples as --wav.
    IFS=, read -r rate channels < <(probe -select_streams a:0 \
        -show_entries stream=sample_rate,channels -of csv=p=0 "$video")
    [ "$rate $channels" = "44100 2" ] || fail "$ext sound: $rate Hz, $channels channels"
    ffmpeg -v error -i "$video" -map 0:a -f s16le - > "$work/sound.raw"
    [ "$(stat -c %s "$work/sound.raw")" -eq $(( 4 * samples )) ] \
        || fail "$ext: $(stat -c %s "$work/sound.raw") bytes of sound, the frames span $samples samples"
    wav_samples=$(( ($(stat -c %s "$work/show.wav") - 44) / 4 - start_sample ))
    common=$(( wav_samples < samples ? wav_samples : samples ))
    cmp -n $(( 4 * common )) <(tail -c +$(( 45 + 4 * start_sample )) "$work/show.wav") "$work/sound.raw" \
        || fail "$ext: the sound differs from the WAV"
    tail -c +$(( 4 * common + 1 )) "$work/sound.raw" | cmp -s - <(head -c $(( 4 * (samples - common) )) /dev/zero) \
        || fail "$ext: past the show's end the sound is not silence"

    # A frame taken out at a chosen time is the headless PNG of that retrace (ffmpeg's -ss
    # gives the first frame that starts at or after the time).
    for k in 7 $((frames / 2)) $((frames - 2)); do
        at=$(awk -v k="$k" 'BEGIN { printf "%.6f", (k - 0.5) * 1796 / 125875 }')
        png=$(printf "%s/frames/frame_%06d.png" "$work" $((first + k)))
        cmp <(ffmpeg -v error -ss "$at" -i "$video" -frames:v 1 -f rawvideo -pix_fmt rgb24 -) \
            <(rgb_of_png "$png") || fail "$ext: the frame at $at s is not $(basename "$png")"
    done
    echo "ok: $ext, $frames frames, $samples samples, $duration s"
done

# The messages: ffmpeg missing, a file type it does not write.
set +e
PATH=/nonexistent ./quenmar.exe --quiet --record "$work/x.mkv" 2> "$work/err.txt"
status=$?
set -e
[ $status -eq 2 ] && grep -q "needs the ffmpeg program" "$work/err.txt" || fail "missing ffmpeg: $status"
set +e
./quenmar.exe --quiet --record "$work/x.avi" 2> "$work/err.txt"
status=$?
set -e
[ $status -eq 2 ] && grep -q ".mkv or .mp4" "$work/err.txt" || fail "unknown type: $status"
echo "ok: messages"
