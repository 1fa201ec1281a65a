#!/usr/bin/env bash
# The 3D scenes keep their colour: from a headless run of the show with its music, the share of
# near-white pixels (red, green and blue all at least 240) in the 320 x 200 picture at 1/4, 1/2
# and 3/4 of every run of the opening and of the text-and-object part. Prints each figure and
# the largest against the bound, and fails above it.
set -euo pipefail
build=$1
cd "$build"
bound=5.00
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
run=(./quenmar.exe --gus --headless --quiet)

fail() { echo "FAIL: $*"; exit 1; }

"${run[@]}" --timeline "$work/timeline.txt"
# Timeline lines: "SECONDS start PART VARIANT LIMIT", then "SECONDS end REASON ...".
awk '$2 == "start" { part = $3; variant = $4; start = $1 }
     $2 == "end" && (part == "opening" || part == "text-object") {
         for (k = 1; k <= 3; ++k)
             printf "%.4f %s-%s %d/4\n", start + ($1 - start) * k / 4, part, variant, k
         part = "" }' "$work/timeline.txt" > "$work/moments.txt"
[ "$(wc -l < "$work/moments.txt")" -eq 12 ] || fail "expected 12 moments: $(cat "$work/timeline.txt")"

mkdir "$work/captures"
"${run[@]}" --capture-at "$(cut -d' ' -f1 "$work/moments.txt" | paste -sd,)" \
    --capture-dir "$work/captures"
# The captures' names sort as their times do; the 1600 x 1200 pictures are left out.
pictures=()
for p in "$work"/captures/capture_*.png; do
    [[ $p == *_1600x1200.png ]] || pictures+=("$p")
done
[ "${#pictures[@]}" -eq 12 ] || fail "${#pictures[@]} captures for 12 moments"

./near_white "${pictures[@]}" | cut -d' ' -f1 | paste -d' ' "$work/moments.txt" - > "$work/figures.txt"
echo "near-white share (R, G and B >= 240) of the 320 x 200 picture:"
awk '{ printf "  %-15s %s at %9.3f s: %5.2f %%\n", $2, $3, $1, $4 }' "$work/figures.txt"
awk -v bound="$bound" '$4 > max { max = $4; at = $2 " " $3 }
    END { printf "largest: %.2f %% (%s), bound %.2f %%\n", max, at, bound; exit !(max <= bound) }' \
    "$work/figures.txt" || fail "a 3D scene is more than $bound % near-white"
