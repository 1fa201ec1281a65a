#!/usr/bin/env bash
# Whole-process timings of the host side, as multiples of real time: the show in virtual time
# with no output, recorded to .mkv (FFV1) and .mp4 (lossless H.264) with ffmpeg's encoding
# included, on all the machine's cores and on two (taskset -c 0,1); and how long --start takes
# to reach the show's last minute. Usage: bench/host_timing.sh BUILD_DIR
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

for ext in mkv mp4; do
    for cores in all 0,1; do
        prefix=()
        [ "$cores" = all ] || prefix=(taskset -c "$cores")
        t0=$(now); "${prefix[@]}" "${show[@]}" --record "$work/show.$ext" > /dev/null; t1=$(now)
        wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
        size=$(stat -c %s "$work/show.$ext")
        printf "record .%s, cores %-4s       %6.2f s  %sx real time  (%d MB)\n" "$ext" "$cores" \
            "$wall" "$(ratio "$length" "$wall")" $((size / 1000000))
        rm -f "$work/show.$ext"
    done
done

# --start: the run-up to the show's last minute is the machine in virtual time up to there.
start=$(awk -v l="$length" 'BEGIN { printf "%.3f", l - 60 }')
t0=$(now); "${show[@]}" --key "$start:esc"; t1=$(now)
reach=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
printf -- "--start %s (the last minute): reached in %.2f s\n" "$start" "$reach"
