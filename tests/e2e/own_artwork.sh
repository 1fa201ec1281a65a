#!/usr/bin/env bash
# Own artwork through the whole build: a second build folder takes a logo written by
# ImageMagick (a GIF with a graphic control extension before its image), a texture tile written
# by Pillow (a grey PNG) and a standard tracker module (the show's own, written by mod2mk). The
# program built with them starts, loads and unpacks all three and shows the logo; the tests
# of the show's own artwork say they are skipped there; and each file the show cannot take
# stops that build with a message that names the file and the rule.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work="$build/own-artwork"   # kept between runs, so that the second build is incremental
own="$work/build"
mkdir -p "$work/in"
cd "$work/in"
fail() { echo "FAIL: $*"; exit 1; }

# Debian's python3 has Pillow (python3-pil); a python3 earlier on the PATH may not.
python=python3
python3 -c 'import PIL' 2> /dev/null || python=/usr/bin/python3

# The logo: 16 colours (the background, 14 stripes and a magenta block to find on the screen).
draw=()
for i in $(seq 0 13); do
    draw+=(-fill "rgb($((i * 17)),$((255 - i * 17)),$((i * 9 + 60)))"
           -draw "rectangle $((16 + 19 * i)),8 $((31 + 19 * i)),49")
done
convert -size 320x58 xc:'#101828' +antialias "${draw[@]}" \
    -fill '#FF00FF' -draw 'rectangle 130,20 189,37' logo.gif
# The texture: carved rings, every value 0 or 4k + 3, at most 191 in the 3D objects' area.
"$python" - << 'EOF'
from PIL import Image
im = Image.new('L', (128, 64))
px = im.load()
for y in range(64):
    for x in range(128):
        k = ((x % 32 - 16) ** 2 + (y % 32 - 16) ** 2) // 6 % 48
        px[x, y] = 0 if k == 0 else 4 * k + 3
im.save('texture.png')
EOF
"$build/mod2mk" "$source_dir/data/module.lzw" music.mod 2> /dev/null

generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
configure() {
    cmake -S "$source_dir" -B "$own" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DQUENMAR_BENCH=OFF \
        -DQUENMAR_LOGO="$1" -DQUENMAR_TEXTURE="$2" -DQUENMAR_MODULE="$3" > "$work/configure.log" \
        || { cat "$work/configure.log"; fail "configure"; }
}
good=("$work/in/logo.gif" "$work/in/texture.png" "$work/in/music.mod")
configure "${good[@]}"
cmake --build "$own" -j 4 --target quenmar test_parts test_tools > "$work/build.log" \
    || { tail -30 "$work/build.log"; fail "the build with our own artwork"; }
for file in logo.gif texture.lzw module.lzw; do
    if cmp -s "$own/artwork/$file" "$source_dir/data/$file"; then fail "$file: ours, not the new"; fi
done
echo "ok: built with a logo from ImageMagick, a texture from Pillow and a tracker module"

# The program loads all three (with the card: the module too) and shows the logo.
cd "$own"
rm -rf "$work/captures"
mkdir "$work/captures"
ULTRASND=240,3,3,5,5 ./quenmar.exe --gus --quiet --headless --capture-at 30 \
    --capture-dir "$work/captures" --key 31:esc --report "$work/report.txt"
grep -q "^exit 0" "$work/report.txt" || fail "the program: $(head -1 "$work/report.txt")"
magenta=$(convert "$work/captures/capture_00030.0000.png" -fill black +opaque '#FF00FF' \
    -fill white -opaque '#FF00FF' -format '%[fx:round(mean * w * h)]' info:)
[ "$magenta" -ge 1000 ] || fail "the logo's magenta block is not on the screen ($magenta pixels)"
echo "ok: the program starts with them and shows the logo ($magenta magenta pixels)"

# The tests of the show's own artwork are skipped, saying why.
programs=(test_parts test_parts test_tools test_parts)
filters=('PartFrames.*' 'PartRuns.FramesAtChosenTicks' 'ShowWithMusic.*' 'CreditsTrail.NoBytePair*')
for i in 0 1 2 3; do
    what="${programs[$i]} ${filters[$i]}"
    out=$("./tests/${programs[$i]}" --gtest_filter="${filters[$i]}" 2>&1) || { echo "$out"; fail "$what"; }
    grep -q "built with other artwork than the show's own" <<< "$out" || fail "$what: no reason"
    grep -q "SKIPPED" <<< "$out" || fail "$what: not skipped"
done
echo "ok: the golden frame and sync plan tests skip, saying why"

# Each file the show cannot take stops the build, naming the file and the rule.
cp "$work/in/texture.png" "$work/in/renamed.gif"
convert -size 320x100 xc:navy "$work/in/tall.gif"
convert -size 320x58 xc:gray +noise Random -colors 256 "$work/in/colourful.gif"
head -c 4000 /dev/urandom > "$work/in/noise.png"
refused() {  # LOGO TEXTURE MODULE  the refused file  its rule
    configure "$1" "$2" "$3"
    if cmake --build "$own" --target quenmar > "$work/refused.log" 2>&1; then
        fail "$4 was taken"
    fi
    grep -qF "import_artwork: $4: refused as the" "$work/refused.log" || \
        { cat "$work/refused.log"; fail "$4: the message does not name the file"; }
    grep -qF "$5" "$work/refused.log" || { cat "$work/refused.log"; fail "$4: not \"$5\""; }
    echo "ok: refused at build time: $4: $5"
}
texture_stream="$source_dir/data/texture.lzw"
refused "$work/in/renamed.gif" "${good[1]}" "${good[2]}" "$work/in/renamed.gif" \
    "its name ends in .gif but it is a PNG picture"
refused "$work/in/tall.gif" "${good[1]}" "${good[2]}" "$work/in/tall.gif" \
    "the picture is 320 x 100 pixels: the logo is 320 x 58"
refused "$work/in/colourful.gif" "${good[1]}" "${good[2]}" "$work/in/colourful.gif" \
    "the logo has at most 16"
refused "${good[0]}" "$work/in/noise.png" "${good[2]}" "$work/in/noise.png" \
    "its name ends in .png but it is not a PNG picture"
refused "${good[0]}" "${good[1]}" "$texture_stream" "$texture_stream" \
    "no module in the show's format"
configure "${good[@]}"
