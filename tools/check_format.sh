#!/usr/bin/env bash
# Checks every C++ file git knows of against .clang-format: prints each file that clang-format
# would change and fails; run by `make test`. `clang-format -i FILE` applies the style.
#
# Usage: tools/check_format.sh [SOURCE_DIR]   (default: the tree this script lies in)
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"
format=$(command -v clang-format || true)
if [ -z "$format" ]; then
    echo "clang-format is not installed (Debian: apt-get install clang-format)"
    exit 1
fi

# The tracked files, or every file below the tree when it is no git checkout (an export).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
    mapfile -t files < <(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) \
        -type f -print | sed 's|^\./||' | sort)
fi

unformatted=0
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    if ! "$format" --style=file "$f" | cmp -s - "$f"; then
        echo "not formatted: $f"
        unformatted=$((unformatted + 1))
    fi
done
echo "${#files[@]} files checked, $unformatted not formatted"
[ "$unformatted" -eq 0 ]
