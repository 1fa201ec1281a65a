#!/usr/bin/env bash
# Starting anywhere. In virtual time a run started at three moments writes, from there on,
# exactly the frames of a run from the beginning, and none before. In real time the machine
# takes over from the state the virtual run reached: its sound goes on sample for sample as in
# a run from the beginning, and its pictures are the show's.
set -euo pipefail
build=$1
cd "$build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
run=(./quenmar.exe --gus --quiet --headless)
fail() { echo "FAIL: $*"; exit 1; }
retrace_of() { local name=${1##*/frame_}; name=${name%.png}; echo $((10#$name)); }
# The frames of a folder in order (a glob, not ls | head: under pipefail head's early exit
# would be a failure).
frames_in() { pictures=("$1"/frame_*.png); }

mkdir "$work/all"
"${run[@]}" --frames "$work/all" --wav "$work/all.wav" --key 12:esc
frames_in "$work/all"
last=$(retrace_of "${pictures[-1]}")

for start in 2.5 0:06.1 10.3; do
    dir="$work/from_${start//:/_}"
    mkdir "$dir"
    "${run[@]}" --start "$start" --frames "$dir" --key 12:esc
    seconds=$(awk -v s="$start" 'BEGIN { n = split(s, p, ":"); print (n == 2 ? p[1] * 60 + p[2] : s) }')
    frames_in "$dir"
    first=$(retrace_of "${pictures[0]}")
    # The first frame written is the first retrace at or after the start.
    awk -v r="$first" -v s="$seconds" 'BEGIN { f = 1796 / 125875; exit !((r - 1) * f < s && s <= r * f) }' \
        || fail "--start $start: first frame is retrace $first"
    [ "${#pictures[@]}" -eq $((last - first + 1)) ] || fail "--start $start: frames missing"
    for f in "$dir"/*.png; do
        cmp -s "$f" "$work/all/$(basename "$f")" || fail "--start $start: $(basename "$f") differs"
    done
    echo "ok: --start $start, $((last - first + 1)) frames from retrace $first as in the whole run"
done

# Real time from 5 s on: the sound is the whole run's up to the Esc at 7 s (the shutdown
# stops the music at its own moment).
"${run[@]}" --realtime --start 5 --wav "$work/rt.wav" --key 7:esc --report "$work/report.txt"
grep -q "^exit 0" "$work/report.txt" || fail "real-time run: $(head -1 "$work/report.txt")"
sample_units=3003835685
start_sample=$(( (5 * 132469153708500 + sample_units - 1) / sample_units ))
compare=$(( 44100 * 19 / 10 ))  # 1.9 s, up to just before the Esc
cmp -n $(( 4 * compare )) <(tail -c +$(( 45 + 4 * start_sample )) "$work/all.wav") \
    <(tail -c +45 "$work/rt.wav") || fail "the sound in real time differs from the virtual run's"
echo "ok: real time from 5 s: $compare samples as in the virtual run"
