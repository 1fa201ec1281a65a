#!/usr/bin/env bash
# make_pictures.sh BUILD_DIR OUT_DIR: the README's pictures of the show, one per run of a part,
# as the 1600 x 1200 (4:3) captures of a headless run with the music, each at a moment given as
# seconds after its run's start. Run from anywhere; the build directory holds quenmar.exe.
#   tools/make_pictures.sh build docs
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
cd "$build"
run=(./quenmar.exe --gus --headless --quiet)

# picture        run (part-variant, the first such run)   seconds after its start
pictures="
opening          opening-0        20.5
text-logo        text-object-2    15.0
greetings        greetings-1       4.08
first-bump       first-bump-1      6.0
second-bump      second-bump-1     5.0
first-bump-2     first-bump-2      4.0
second-bump-2    second-bump-2    15.3
text-torus       text-object-1    20.8
text-credits     text-object-3    28.0
"

"${run[@]}" --timeline "$work/timeline.txt"
# Timeline lines: "SECONDS start PART VARIANT LIMIT"; the first run of each part and variant.
moments=$(echo "$pictures" | awk -v timeline="$work/timeline.txt" '
    BEGIN { while ((getline line < timeline) > 0) { split(line, f, " ")
                if (f[2] == "start" && !((f[3] "-" f[4]) in start)) start[f[3] "-" f[4]] = f[1] } }
    NF == 3 { if (!($2 in start)) { print "no run " $2 > "/dev/stderr"; exit 1 }
              printf "%s %.4f\n", $1, start[$2] + $3 }')
"${run[@]}" --capture-at "$(echo "$moments" | cut -d' ' -f2 | paste -sd,)" --capture-dir "$work"
echo "$moments" | while read -r name at; do
    picture=$(printf "%s/capture_%010.4f_1600x1200.png" "$work" "$at")
    [ -f "$picture" ] || { echo "no capture at $at s for $name" >&2; exit 1; }
    cp "$picture" "$out/$name.png"
    echo "$name.png: $at s"
done
