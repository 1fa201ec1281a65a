#!/usr/bin/env bash
# Whole-process timings of the host side, as multiples of real time: the show in virtual time
# with no output, every frame as PNG (--frames), recorded to share (.mp4, H.264 at 1440 x 1080)
# and in the lossless forms (.mkv: FFV1, .mp4: lossless H.264) with ffmpeg's encoding included,
# on all the machine's cores and on two (taskset -c 0,1), with the files' sizes; and how long
# --start takes to reach the show's last minute. Usage: bench/host_timing.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
cd "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=${ULTRASND:-240,3,3,5,5}
show=(./quenmar.exe --gus --quiet --headless)

now() { date +%s.%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

"${show[@]}" --report "$work/report.txt"
length=$(awk '/^end time/ {print $3}' "$work/report.txt")
echo "show length: $length s of machine time; $(nproc) cores"

t0=$(now); "${show[@]}"; t1=$(now)
wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
echo "virtual time, no output:        $(printf %.2f "$wall") s  $(ratio "$length" "$wall")x real time"

mkdir "$work/frames"
t0=$(now); "${show[@]}" --frames "$work/frames"; t1=$(now)
wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
printf -- "--frames (%d PNG files, %d MB): %6.2f s  %sx real time\n" \
    "$(ls "$work/frames" | wc -l)" $(($(du -sm "$work/frames" | cut -f1))) "$wall" \
    "$(ratio "$length" "$wall")"
rm -rf "$work/frames"

for form in "share mp4" "lossless mkv" "lossless mp4"; do
    read -r kind ext <<< "$form"
    options=()
    [ "$kind" = lossless ] && options=(--lossless)
    for cores in all 0,1; do
        prefix=()
        [ "$cores" = all ] || prefix=(taskset -c "$cores")
        t0=$(now)
        "${prefix[@]}" "${show[@]}" "${options[@]}" --record "$work/show.$ext" > /dev/null
        t1=$(now)
        wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
        size=$(stat -c %s "$work/show.$ext")
        printf "record %-8s .%s, cores %-4s %7.2f s  %sx real time  (%.1f MB)\n" "$kind" "$ext" \
            "$cores" "$wall" "$(ratio "$length" "$wall")" "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')"
        rm -f "$work/show.$ext"
    done
done

# --start: the run-up to the show's last minute is the machine in virtual time up to there.
start=$(awk -v l="$length" 'BEGIN { printf "%.3f", l - 60 }')
t0=$(now); "${show[@]}" --key "$start:esc"; t1=$(now)
reach=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
printf -- "--start %s (the last minute): reached in %.2f s\n" "$start" "$reach"
