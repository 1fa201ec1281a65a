#!/usr/bin/env bash
# The show's sound as a listener's meters read it, from a headless run with the card (the WAV
# the host writes, after its output stage): integrated loudness and true peak (ffmpeg's
# ebur128), the side's energy against the mid's, the shares of the energy above 4 kHz and below
# 40 Hz, and clipped samples, each against its bounds; then the loudness of every run of the
# show, for the ear. Fails when a figure lies outside its bounds.
set -euo pipefail
build=$1
cd "$build"
command -v ffmpeg >/dev/null || { echo "SKIP: no ffmpeg"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
wav=$work/show.wav
./quenmar.exe --gus --quiet --headless --wav "$wav" --timeline "$work/timeline.txt"

# The overall RMS level (dBFS, both sides together) of the sound through a filter chain.
rms_db() {
    ffmpeg -nostdin -hide_banner -nostats -i "$wav" \
        -af "$1,astats=measure_perchannel=none:measure_overall=RMS_level" -f null - 2>&1 |
        awk '/RMS level dB:/ { print $NF }'
}
# Linear-phase brick walls: a sine 5 % past the edge is 25 dB down or more.
above_4k="firequalizer=gain='if(gte(f,4000),0,-200)':delay=0.05:accuracy=2"
below_40="firequalizer=gain='if(lt(f,40),0,-200)':delay=0.2:accuracy=1"
# Mid (L + R) / 2 on the first side, side (L - R) / 2 on the second.
mid_side="pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0-0.5*c1"

loudness=$(ffmpeg -nostdin -hide_banner -nostats -i "$wav" -af ebur128=peak=true -f null - 2>&1 |
    awk '/^ *I:/ { i = $2 } /^ *Peak:/ { p = $2 } END { print i, p }')
read -r integrated true_peak <<<"$loudness"
total=$(rms_db anull)
high=$(rms_db "$above_4k")
low=$(rms_db "$below_40")
mid=$(rms_db "${mid_side},pan=mono|c0=c0")
side=$(rms_db "${mid_side},pan=mono|c0=c1")
levels=$(ffmpeg -nostdin -hide_banner -nostats -i "$wav" \
    -af "astats=measure_perchannel=none:measure_overall=Min_level+Max_level" -f null - 2>&1 |
    awk '/Min level:/ { lo = $NF } /Max level:/ { hi = $NF } END { printf "%d %d", lo, hi }')
read -r min_level max_level <<<"$levels"

failed=0
# figure NAME VALUE UNIT LOW HIGH: VALUE must lie in LOW..HIGH ("-" for no bound).
figure() {
    local verdict
    if [ -z "$2" ]; then
        echo "$1: not measured"
        failed=1
        return
    fi
    verdict=$(awk -v v="$2" -v lo="$4" -v hi="$5" \
        'BEGIN { print ((lo == "-" || v >= lo) && (hi == "-" || v <= hi)) ? "ok" : "OUT" }')
    printf '%-28s %8.2f %-5s  bounds %5s .. %-5s  %s\n' "$1" "$2" "$3" "$4" "$5" "$verdict"
    [ "$verdict" = ok ] || failed=1
}
share() { awk -v part="$1" -v all="$2" 'BEGIN { print 100 * 10 ^ ((part - all) / 10) }'; }

echo "The show's sound, $(basename "$wav") of a headless run:"
figure "integrated loudness" "$integrated" LUFS -17.5 -14.5
figure "true peak" "$true_peak" dBFS -3 -0.5
figure "side against mid" "$(awk -v s="$side" -v m="$mid" 'BEGIN { print s - m }')" dB -12 -
figure "energy above 4 kHz" "$(share "$high" "$total")" % 4 -
figure "energy below 40 Hz" "$(share "$low" "$total")" % - 3
clipped=$(awk -v lo="$min_level" -v hi="$max_level" 'BEGIN { print (lo <= -32768 || hi >= 32767) }')
printf '%-28s %8s %-5s  samples from %d to %d  %s\n' "clipped samples" \
    "$([ "$clipped" = 0 ] && echo none || echo some)" "" "$min_level" "$max_level" \
    "$([ "$clipped" = 0 ] && echo ok || echo OUT)"
[ "$clipped" = 0 ] || failed=1

# Each run of the show on its own (times from the machine's timeline, in seconds).
echo "By run of the show: integrated loudness (LUFS) and true peak (dBFS)"
awk '$2 == "start" { t = $1; name = $3 " " $4 } $2 == "end" { print t, $1, name }' \
    "$work/timeline.txt" | while read -r from to part variant; do
    run=$(ffmpeg -nostdin -hide_banner -nostats -ss "$from" -to "$to" -i "$wav" \
        -af ebur128=peak=true -f null - 2>&1 |
        awk '/^ *I:/ { i = $2 } /^ *Peak:/ { p = $2 } END { print i, p }')
    read -r run_i run_p <<<"$run"
    printf '  %-14s %7.1f .. %5.1f s  %6.1f  %6.1f\n' "$part $variant" "$from" "$to" "$run_i" \
        "$run_p"
done
exit "$failed"
