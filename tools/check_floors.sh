#!/usr/bin/env bash
# Checks every C++ file of the source tree against the floors of cmake/floors.txt: each file
# belongs to a floor, and each of its #include "..." lines names a header of its own floor or of
# a floor below it (one its floor uses, or one below those). Prints each file and line that
# breaks the rule and fails; run by `make test`.
#
# Usage: tools/check_floors.sh [SOURCE_DIR]   (default: the tree this script lies in)
set -euo pipefail

root=${1:-"$(dirname "$0")/.."}
cd "$root"
table=cmake/floors.txt

declare -a names=() patterns=() regexes=()  # one entry per pattern: its floor and its regex
declare -A closure=()                        # floor -> " floor and every floor below it "
order=""

# A pattern of the table as a regular expression: `*` is any name within one folder.
to_regex() {
    local p=$1 r=""
    local i c
    for ((i = 0; i < ${#p}; ++i)); do
        c=${p:i:1}
        case $c in
            '*') r+='[^/]*' ;;
            [.+?^\$\(\)\[\]\{\}\|\\]) r+="\\$c" ;;
            *) r+=$c ;;
        esac
    done
    printf '^%s$' "$r"
}

while read -r floor kind files uses extra; do
    [[ -z $floor || $floor == \#* ]] && continue
    if [[ -z $uses || -n $extra ]]; then
        echo "$table: a floor has four columns: $floor $kind $files $uses $extra" >&2
        exit 2
    fi
    below=" $floor "
    IFS=, read -ra used_floors <<< "$uses"
    IFS=, read -ra file_patterns <<< "$files"
    if [[ $uses != - ]]; then
        for used in "${used_floors[@]}"; do
            if [[ -z ${closure[$used]+set} ]]; then
                echo "$table: $floor uses $used, which is no floor above it" >&2
                exit 2
            fi
            below+="${closure[$used]} "
        done
    fi
    closure[$floor]=$below
    order+=" $floor"
    for pattern in "${file_patterns[@]}"; do
        names+=("$floor")
        patterns+=("$pattern")
        regexes+=("$(to_regex "$pattern")")
    done
done < "$table"

# The floor of a path, named in full first, then by pattern; empty when none holds it.
floor_of() {
    local path=$1 i
    for i in "${!patterns[@]}"; do
        if [[ ${patterns[i]} != *'*'* && ${patterns[i]} == "$path" ]]; then
            echo "${names[i]}"
            return
        fi
    done
    for i in "${!patterns[@]}"; do
        if [[ ${patterns[i]} == *'*'* && $path =~ ${regexes[i]} ]]; then
            echo "${names[i]}"
            return
        fi
    done
}

# The tree's C++ files: those git knows of (and new ones it does not ignore), or every one
# outside the build directories when this is no git work tree.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <({ git ls-files; git ls-files --others --exclude-standard; } |
        grep -E '\.(cpp|h)$' | sort -u)
else
    mapfile -t files < <(find . \( -name '.git' -o -name 'build*' \) -prune -o -type f \
        \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi

problems=0
declare -A floor_cache=()
cached_floor() {
    if [[ -z ${floor_cache[$1]+set} ]]; then floor_cache[$1]=$(floor_of "$1"); fi
    REPLY=${floor_cache[$1]}
}

for file in "${files[@]}"; do
    [[ -f $file ]] || continue
    cached_floor "$file"
    own=$REPLY
    if [[ -z $own ]]; then
        echo "$file: belongs to no floor of $table"
        problems=$((problems + 1))
        continue
    fi
    while IFS=: read -r line text; do
        [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
        header=${BASH_REMATCH[1]}
        cached_floor "$header"
        theirs=$REPLY
        if [[ -z $theirs ]]; then
            echo "$file:$line: includes \"$header\", which belongs to no floor"
            problems=$((problems + 1))
        elif [[ ${closure[$own]} != *" $theirs "* ]]; then
            echo "$file:$line: includes \"$header\" of the floor $theirs, which is not below" \
                "the floor $own"
            problems=$((problems + 1))
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done

if ((problems > 0)); then
    echo "$problems include(s) against the floors of $table (bottom first:$order)"
    exit 1
fi
echo "every include keeps to the floors of $table (${#files[@]} files)"
