#!/usr/bin/env bash
# The recording to share, --record FILE.mp4 without --lossless: H.264 High in 4:2:0 at
# 1440 x 1080 with square pixels shown at 4:3 (BT.709, limited range), AAC at 256 kb/s or more,
# the index (moov) before the pictures (mdat), every retrace a frame at the VGA's rate; its
# pictures are the show's (frames against the headless PNGs scaled as the window scales them);
# --record-size and .mkv give the same streams at another size and in Matroska; and headless
# Chromium plays it, where its H.264 decoder is there. A short run: Esc after a few seconds.
set -euo pipefail
build=$1
cd "$build"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in ffmpeg ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
run=(./quenmar.exe --gus --quiet --key 4.5:esc)
fail() { echo "FAIL: $*"; exit 1; }
probe() { ffprobe -v error "$@"; }

mkdir "$work/frames"
"${run[@]}" --headless --frames "$work/frames"
pictures=("$work"/frames/frame_*.png)
frames=${#pictures[@]}

video="$work/show.mp4"
"${run[@]}" --record "$video" > "$work/record.out"
grep -q "Recorded .* ($frames frames)" "$work/record.out" || fail "$(cat "$work/record.out")"
[ "$(ls -A "$work" | grep -c .)" -eq 3 ] || fail "files beside the video: $(ls -A "$work")"

# The stream's fields as NAME=value lines, one field at a time.
fields() { probe -count_packets -select_streams "$1" -show_entries "stream=$2" -of default=nw=1 "$3"; }
field() { fields "$1" "$2" "$3" | sed -n "s/^$2=//p"; }
v=$(fields v:0 codec_name,profile,pix_fmt,width,height,sample_aspect_ratio,display_aspect_ratio,r_frame_rate,nb_read_packets,color_space,color_range "$video")
expect="codec_name=h264 profile=High width=1440 height=1080 sample_aspect_ratio=1:1 display_aspect_ratio=4:3 pix_fmt=yuv420p color_range=tv color_space=bt709 r_frame_rate=125875/1796 nb_read_packets=$frames"
for pair in $expect; do
    grep -qx "$pair" <<< "$v" || fail "video: wanted $pair, ffprobe says: $(tr '\n' ' ' <<< "$v")"
done
a=$(fields a:0 codec_name,sample_rate,channels "$video")
for pair in codec_name=aac sample_rate=44100 channels=2; do
    grep -qx "$pair" <<< "$a" || fail "sound: wanted $pair, ffprobe says: $(tr '\n' ' ' <<< "$a")"
done
bits=$(field a:0 bit_rate "$video")
[ "$bits" -ge 256000 ] || fail "sound at $bits bit/s"

# The top-level boxes: the index before the pictures, so a player starts at once.
order=$(python3 - "$video" <<'EOF'
import struct, sys
boxes, f = [], open(sys.argv[1], "rb")
while True:
    head = f.read(8)
    if len(head) < 8: break
    size, kind = struct.unpack(">I4s", head)
    if size == 1: size = struct.unpack(">Q", f.read(8))[0] - 8
    boxes.append(kind.decode())
    f.seek(size - 8, 1)
print(" ".join(boxes))
EOF
)
[ "$order" = "ftyp moov free mdat" ] || [ "$order" = "ftyp moov mdat" ] || fail "boxes: $order"

# The pictures: a frame against the headless PNG of its retrace scaled the window's way
# (ffmpeg's area averaging is within a level of the linear step at these sizes): close
# (visually lossless), and far closer than the neighbouring frame.
first=${pictures[0]##*/frame_}
first=$((10#${first%.png}))
psnr() {  # video, frame number, PNG, WxH
    local w=${4%x*} h=${4#*x}
    ffmpeg -v error -i "$1" -i "$3" -lavfi \
        "[0]select=eq(n\,$2),setpts=0[v];[1]scale=iw*5:ih*6:flags=neighbor,scale=$w:$h:flags=area,format=yuv420p,setpts=0[r];[v][r]psnr=stats_file=-" \
        -frames:v 1 -f null - 2>/dev/null |
        awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) { sub("psnr_avg:", "", $i); print $i } }'
}
k=$((frames / 2))
png=$(printf "%s/frames/frame_%06d.png" "$work" $((first + k)))
other=$(printf "%s/frames/frame_%06d.png" "$work" $((first + k + 3)))
same=$(psnr "$video" "$k" "$png" 1440x1080)
next=$(psnr "$video" "$k" "$other" 1440x1080)
awk -v s="$same" -v n="$next" 'BEGIN { exit !(s >= 33 && s > n + 6) }' \
    || fail "frame $k: $same dB against its PNG, $next dB against frame $((k + 3))"
echo "ok: mp4, $frames frames, $order, frame $k at $same dB (frame $((k + 3)): $next dB)"

# Another size, in Matroska: the same streams.
"${run[@]}" --record "$work/small.mkv" --record-size 960x720 > /dev/null
v=$(fields v:0 codec_name,profile,width,height,sample_aspect_ratio,display_aspect_ratio "$work/small.mkv")
for pair in codec_name=h264 profile=High width=960 height=720 sample_aspect_ratio=1:1 display_aspect_ratio=4:3; do
    grep -qx "$pair" <<< "$v" || fail "mkv: wanted $pair, ffprobe says: $(tr '\n' ' ' <<< "$v")"
done
[ "$(field a:0 codec_name "$work/small.mkv")" = aac ] || fail "mkv sound"
small=$(psnr "$work/small.mkv" "$k" "$png" 960x720)
awk -v s="$small" 'BEGIN { exit !(s >= 33) }' || fail "960 x 720: frame $k at $small dB"
echo "ok: mkv at 960 x 720, frame $k at $small dB"

# Refused sizes.
for size in 1920x1080 1441x1081 100x75; do
    set +e
    ./quenmar.exe --quiet --record "$work/x.mp4" --record-size "$size" 2> "$work/err.txt"
    status=$?
    set -e
    [ $status -eq 2 ] && grep -q "bad --record-size" "$work/err.txt" || fail "--record-size $size: $status"
done

# Chromium, where it has its H.264 decoder.
if ! command -v chromium >/dev/null || ! command -v chromedriver >/dev/null; then
    echo "SKIP: playing in Chromium: no chromium and chromedriver"
    exit 0
fi
set +e
played=$(python3 "$here/play_in_chromium.py" "$video" 3)
status=$?
set -e
case $status in
    0) echo "ok: Chromium $played" ;;
    2) echo "SKIP: playing in Chromium: this Chromium $played (no H.264 decoder)" ;;
    *) fail "Chromium: $played" ;;
esac
