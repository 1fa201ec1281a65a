#!/usr/bin/env bash
# tools/check_floors.sh on small trees with the real table: it passes a tree that keeps to its
# floors and fails, naming the file and line, on a back edge, an unknown header and a file of
# no floor. Usage: check_floors_test.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/cmake" "$tree/music" "$tree/parts"
cp "$src/cmake/floors.txt" "$tree/cmake/"

check() { bash "$src/tools/check_floors.sh" "$tree" > "$tree/out" 2>&1; }
fail() {
    echo "FAIL: $1"
    cat "$tree/out"
    exit 1
}
# Fails, and says so in the line given.
refused() {
    if check; then fail "$1 was let through"; fi
    grep -qF "$2" "$tree/out" || fail "$1 was not reported as: $2"
}

printf '#pragma once\n#include <cstdint>\n' > "$tree/music/gus.h"
printf '#pragma once\n#include "music/gus.h"\n#include "platform/pc.h"\n' > "$tree/parts/parts.h"
check || fail "a tree that keeps to its floors was refused"

printf '#include "parts/parts.h"\n' >> "$tree/music/gus.h"
refused "music including parts" \
    'music/gus.h:3: includes "parts/parts.h" of the floor parts, which is not below the floor music'
printf '#pragma once\n' > "$tree/music/gus.h"

printf '#include "render3d/scene.h"\n' > "$tree/music/player.cpp"
refused "music including the renderer beside it" 'music/player.cpp:1: includes "render3d/scene.h"'
printf '#include "player.h"\n' > "$tree/music/player.cpp"
refused "a header named without its folder" 'includes "player.h", which belongs to no floor'
rm "$tree/music/player.cpp"

mkdir "$tree/attic" && printf 'int x;\n' > "$tree/attic/old.cpp"
refused "a file outside every floor" 'attic/old.cpp: belongs to no floor'
echo "the floor check refuses what it must"
