#!/usr/bin/env bash
# A user's set-up: the program started from another folder, through a link and installed into
# a prefix of its own (the DOS finds the program file where it lies, the user's files go where
# the user is, named absolute); the man page, the desktop file and the icons; a display that
# cannot be opened, said at once; Ctrl+C and SIGTERM ending a headless run through the show's
# shutdown; a FIFO that nobody reads never holding a signal back; --quiet keeping the errors.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
exe=$build/quenmar.exe
# Debian's python3 has Pillow (python3-pil); a python3 earlier on the PATH may not.
python=python3
python3 -c 'import PIL' 2> /dev/null || python=/usr/bin/python3
unset DISPLAY WAYLAND_DISPLAY ULTRASND

# A short run that ends by Esc, with the clean shutdown in its report.
clean_report() {
    grep -q '^exit 0$' "$1" && grep -q '^video mode 03h$' "$1" && grep -q '^dos blocks held 0$' "$1" &&
        grep -q '^xms blocks held 0$' "$1" && grep -q '^timer divisor 65536 mode 2$' "$1" &&
        ! grep -E '^vector .. start (.*) end' "$1" | awk '$4 != $6' | grep -q .
}

# --- from another folder, through a link, installed ------------------------------------------
mkdir "$work/elsewhere" "$work/links" "$work/user"
cd "$work/elsewhere"
"$exe" --headless --quiet --key 5:esc --report report.txt --frames shots/new > out.txt 2>&1 ||
    fail "from another folder: $(cat out.txt)"
clean_report report.txt || fail "from another folder: $(cat report.txt)"
[ -n "$(ls shots/new)" ] || fail "--frames into a missing folder: none written"
grep -qx "Created the folder $work/elsewhere/shots" out.txt || fail "folder not named: $(cat out.txt)"
echo "ok: started from another folder, its files there"

ln -s "$exe" "$work/links/demo"
cd "$work/user"
"$work/links/demo" --headless --quiet --key 5:esc --report report.txt || fail "through a link"
clean_report report.txt || fail "through a link: $(cat report.txt)"
echo "ok: through a link"

cmake --install "$build" --prefix "$work/prefix" > /dev/null
cd "$work/user"
"$work/prefix/bin/quenmar" --headless --quiet --key 5:esc --report installed.txt ||
    fail "installed"
clean_report installed.txt || fail "installed: $(cat installed.txt)"
for size in 64 128 256; do
    icon=$work/prefix/share/icons/hicolor/${size}x$size/apps/quenmar.png
    file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "icon $size"
    # The title across the middle, opaque, on a transparent square.
    "$python" - "$icon" << 'PY' || fail "icon $size: no title on a transparent square"
import sys
from PIL import Image
im = Image.open(sys.argv[1])
n = im.size[0]
alpha = [im.getpixel((x, y))[3] for y in range(n) for x in range(n)]
corners = [im.getpixel(p)[3] for p in ((0, 0), (n - 1, 0), (0, n - 1), (n - 1, n - 1))]
middle = [im.getpixel((x, n // 2))[3] for x in range(n)]
opaque = sum(a == 255 for a in alpha) / len(alpha)
sys.exit(not (corners == [0] * 4 and max(middle) == 255 and 0.05 < opaque < 0.6))
PY
done
desktop-file-validate "$work/prefix/share/applications/quenmar.desktop" || fail "desktop file"
page=$work/prefix/share/man/man6/quenmar.6
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "the man page: $warnings"
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 > "$work/page.txt")
[ -z "$warnings" ] || fail "man -l: $warnings"
for word in --version --check-display --frame-cost ULTRASND "EXIT STATUS" 143 Alt+Enter; do
    grep -q -- "$word" "$work/page.txt" || fail "the man page has no $word"
done
# Every option of --help is on the page.
for option in $("$exe" --help | grep -o '^  --[a-z-]*'); do
    grep -q -- "$option" "$work/page.txt" || fail "the man page has no $option"
done
version=$("$work/prefix/bin/quenmar" --version)
for resource in logo texture module; do
    digest=$(sha256sum "$build/artwork/$resource".* | cut -d' ' -f1)
    grep -Eq "^  $resource +$digest$" <<< "$version" || fail "--version: $resource: $version"
done
head -1 <<< "$version" | grep -Eq '^quenmar [0-9]+\.[0-9]+\.[0-9]+$' || fail "--version: $version"
echo "ok: installed into a prefix, runs from there; man page, desktop file, icons, --version"

# --- a display that cannot be opened ----------------------------------------------------------
cd "$work/user"
check_refused() {  # the variables, then what the message names
    local named=$1
    shift
    local start=$SECONDS status=0
    env "$@" "$exe" --key 5:esc --report refused.txt --frames refused > out.txt 2>&1 || status=$?
    [ $status -eq 1 ] || fail "$named: exit $status: $(cat out.txt)"
    [ $((SECONDS - start)) -le 3 ] || fail "$named: not at once"
    grep -q "^quenmar: cannot open a window on $named: " out.txt || fail "$named: $(cat out.txt)"
    [ ! -e refused.txt ] || fail "$named: the show ran"
    [ ! -e refused ] || fail "$named: a folder made before the display was refused"
}
check_refused "DISPLAY=:99" DISPLAY=:99
mkdir -m 700 "$work/runtime"
check_refused "WAYLAND_DISPLAY=wayland-none" WAYLAND_DISPLAY=wayland-none XDG_RUNTIME_DIR="$work/runtime"
echo "ok: a display that cannot be opened is named at once"

# make run, the display refused: it says why and records instead, into the folder it ran from.
if command -v ffmpeg > /dev/null; then
    (cd "$work/user" && DISPLAY=:99 make -s -C "$source_dir" run BUILD="$build" JOBS=2 \
        RECORDING="$work/user/end.mp4" ARGS="--start 3:20 --record-size 320x240" > make.txt 2>&1) ||
        fail "make run: $(cat "$work/user/make.txt")"
    grep -q "^cannot open a window on DISPLAY=:99: " make.txt || fail "make run: $(cat make.txt)"
    grep -q "^No window: recording the show instead.$" make.txt || fail "make run: $(cat make.txt)"
    grep -q ": $work/user/end.mp4$" make.txt || fail "make run: $(cat make.txt)"
    [ -s end.mp4 ] || fail "make run: no recording"
    echo "ok: make run without a display that opens records, saying why"
fi

if command -v Xvfb > /dev/null; then
    for n in $(seq 140 160); do [ -e "/tmp/.X$n-lock" ] || break; done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    DISPLAY=":$n" "$exe" --check-display || fail "--check-display on Xvfb"
    echo "ok: --check-display on a display that opens"
fi

# --- signals ------------------------------------------------------------------------------------
# Each ends a headless run within a second, through the show's shutdown, in either clock.
for clock in --virtual --realtime; do
    for signal in INT TERM; do
        rm -f sig.txt
        "$exe" --headless --quiet $clock --report sig.txt --frames "sig_frames" 2> err.txt &
        pid=$!
        sleep 2
        sent=$(date +%s.%N)
        kill -$signal $pid
        status=0
        wait $pid || status=$?
        took=$(awk -v a="$sent" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
        expected=$([ $signal = INT ] && echo 130 || echo 143)
        [ $status -eq "$expected" ] || fail "SIG$signal $clock: exit $status: $(cat err.txt)"
        awk -v t="$took" 'BEGIN { exit !(t < 1) }' || fail "SIG$signal $clock: took $took s"
        clean_report sig.txt || fail "SIG$signal $clock: $(cat sig.txt)"
        echo "ok: SIG$signal $clock: exit $status after $took s, the machine left clean"
    done
done

# A FIFO nobody opens, or nobody reads, ends the run on one SIGTERM, with a message.
mkfifo fifo
for option in --wav --report; do
    "$exe" --headless --quiet $option fifo 2> err.txt &
    pid=$!
    sleep 1.5
    kill -TERM $pid
    status=0
    timeout 3 tail --pid=$pid -f /dev/null || fail "$option FIFO: still running after SIGTERM"
    wait $pid || status=$?
    [ $status -eq 143 ] || fail "$option FIFO: exit $status"
    grep -q "^quenmar: cannot write $work/user/fifo: interrupted while waiting for a reader$" err.txt ||
        fail "$option FIFO: $(cat err.txt)"
done
(exec 3< fifo; sleep 5) &
reader=$!
"$exe" --headless --quiet --wav fifo 2> err.txt &
pid=$!
sleep 1.5
kill -TERM $pid
timeout 3 tail --pid=$pid -f /dev/null || fail "--wav FIFO not read: still running after SIGTERM"
status=0
wait $pid || status=$?
kill $reader 2> /dev/null || true
[ $status -eq 143 ] || fail "--wav FIFO not read: exit $status"
grep -q "^quenmar: cannot write $work/user/fifo: " err.txt || fail "--wav FIFO not read: $(cat err.txt)"
if command -v ffmpeg > /dev/null; then
    mkfifo video.mp4
    "$exe" --quiet --record video.mp4 --record-size 320x240 2> err.txt &
    pid=$!
    sleep 1.5
    kill -TERM $pid
    timeout 3 tail --pid=$pid -f /dev/null || fail "--record FIFO: still running after SIGTERM"
    status=0
    wait $pid || status=$?
    [ $status -eq 143 ] || fail "--record FIFO: exit $status"
    grep -q "^quenmar: video: stopped by SIGTERM" err.txt || fail "--record FIFO: $(cat err.txt)"
fi
echo "ok: FIFOs without a reader, or not read, end on one SIGTERM"

# --- --quiet keeps the errors ---------------------------------------------------------------------
mkdir "$work/bare"
cp "$build/quenmar_linked" "$work/bare/quenmar.exe"  # the program without its artwork
status=0
"$work/bare/quenmar.exe" --headless --quiet > out.txt 2> err.txt || status=$?
[ $status -ne 0 ] || fail "no artwork: exit 0"
grep -q "^Runtime error " err.txt || fail "--quiet hid the run-time error: $(cat err.txt)"
[ ! -s out.txt ] || fail "--quiet: $(cat out.txt)"
"$exe" --headless --quiet --no-xms > out.txt 2> err.txt || fail "--no-xms"
grep -qx "No XMS found!" err.txt || fail "--quiet hid why the show did not start: $(cat err.txt)"
[ ! -s out.txt ] || fail "--quiet: $(cat out.txt)"
echo "ok: --quiet keeps the errors: $(head -1 err.txt)"
