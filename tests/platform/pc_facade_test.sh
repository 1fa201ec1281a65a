#!/usr/bin/env bash
# The show's code sees the emulated PC only through platform/pc.h: no file of the show's floors
# includes any other header of the platform (the machine, its devices, its clocks).
set -euo pipefail
src=$1
cd "$src"
found=$(grep -rn --include='*.cpp' --include='*.h' '^#include "platform/' \
            base xms resources music render3d parts show data \
        | grep -v '#include "platform/pc.h"' || true)
if [ -n "$found" ]; then
    echo "FAIL: the show reaches past platform/pc.h:"
    echo "$found"
    exit 1
fi
echo "ok: the show includes platform/pc.h alone"
