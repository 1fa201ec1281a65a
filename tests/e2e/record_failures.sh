#!/usr/bin/env bash
# Recordings that survive: Ctrl+C from a terminal (SIGINT to the whole process group of a run
# started in a session of its own), a second Ctrl+C, SIGTERM, ffmpeg killed or sent SIGTERM, a
# full disk (/dev/full) and a read-only file in the way. Each run ends within its bound with a
# message that says what happened and what was kept; what was kept plays to its end without
# a decoding error; no file that was there is removed or replaced; no ffmpeg is left running.
set -euo pipefail
build=$1
cd "$build"
for tool in ffmpeg ffprobe setsid pgrep; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 0; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ULTRASND=240,3,3,5,5
fail() { echo "FAIL: $*"; exit 1; }
now() { date +%s.%N; }
within() { awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { exit !(b - a <= l) }'; }

# Starts a recording in a session of its own (its process group is its pid, as a terminal's
# job), waits until ffmpeg has written some of it, and sets $pid and $encoder.
start() {
    setsid ./quenmar.exe --gus --quiet --record "$1" > "$work/out.txt" 2> "$work/err.txt" &
    pid=$!
    for _ in $(seq 100); do
        encoder=$(pgrep -P "$pid" ffmpeg || true)
        [ -n "$encoder" ] && [ "$(find "$work" -name ".$(basename "$1").*" -size +200k | wc -l)" -gt 0 ] && return
        sleep 0.1
    done
    fail "the recording of $1 did not begin: $(cat "$work/err.txt")"
}
# Waits for the run; sets $status and $took (seconds since $1).
finish() {
    set +e
    wait "$pid"
    status=$?
    set -e
    took=$(awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
}
# The kept file: its video frames, and it decodes to its end without an error.
playable() {
    ffmpeg -v error -xerror -i "$1" -f null - || fail "$1 does not decode cleanly"
    ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
        -of csv=p=0 "$1"
}
# ffmpeg has ended (a process of a parent that ended goes to init, which may reap it a little
# later: until then it is a zombie).
no_encoder_left() {
    for _ in $(seq 20); do
        case $(ps -o stat= -p "$encoder" || true) in
            "" | Z*) return ;;
        esac
        sleep 0.1
    done
    fail "ffmpeg $encoder still runs"
}

# Ctrl+C in a terminal: SIGINT to the run's process group. ffmpeg is in a group of its own;
# the run ends within 2 s and keeps what it has, finished.
start "$work/ctrl-c.mp4"
[ "$(ps -o pgid= -p "$encoder" | tr -d ' ')" != "$pid" ] || fail "ffmpeg is in the run's process group"
t0=$(now)
kill -INT -- "-$pid"
finish "$t0"
within 0 "$took" 2 || fail "Ctrl+C: ended after $took s"
[ $status -eq 130 ] || fail "Ctrl+C: exit $status"
# (On a busy machine ffmpeg may not finish within its second: it is stopped then, and what it
# wrote is finished all the same.)
grep -Eq "^quenmar: video: interrupted \(Ctrl\+C\)(; ffmpeg had not finished 1 s after the interrupt and was stopped)?: kept the first 0:0[0-9.]* \([0-9]* frames\) in $work/ctrl-c.mp4$" "$work/err.txt" \
    || fail "Ctrl+C: $(cat "$work/err.txt")"
frames=$(playable "$work/ctrl-c.mp4")
grep -q "($frames frames)" "$work/err.txt" || fail "Ctrl+C: $frames frames kept, $(cat "$work/err.txt")"
no_encoder_left
echo "ok: Ctrl+C to the process group: ended in $took s, $frames frames kept"

# A second Ctrl+C, once the first has been taken (two at once are one signal), ends at once,
# in the middle of finishing the file, and keeps what was written.
start "$work/twice.mp4"
kill -INT -- "-$pid"
sleep 0.05
t0=$(now)
kill -INT -- "-$pid"
finish "$t0"
within 0 "$took" 0.3 || fail "second Ctrl+C: ended after $took s"
[ $status -eq 130 ] || fail "second Ctrl+C: exit $status"
grep -q "^quenmar: stopped at once; what was recorded so far is in $work/twice.mp4$" "$work/err.txt" \
    || fail "second Ctrl+C: $(cat "$work/err.txt")"
[ -s "$work/twice.mp4" ] || fail "second Ctrl+C: nothing kept: $(cat "$work/err.txt")"
# (Its last fragment may be cut short: the decoder's complaints about it are expected.)
twice=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
    -of csv=p=0 "$work/twice.mp4" 2>/dev/null)
[ "$twice" -gt 0 ] || fail "second Ctrl+C: no frame in what was kept"
no_encoder_left
echo "ok: a second Ctrl+C: ended in $took s, $twice frames kept"

# SIGTERM to the run alone.
start "$work/term.mkv"
t0=$(now)
kill -TERM "$pid"
finish "$t0"
within 0 "$took" 2 || fail "SIGTERM: ended after $took s"
[ $status -eq 143 ] || fail "SIGTERM: exit $status"
grep -Eq "^quenmar: video: stopped by SIGTERM(; ffmpeg had not finished 1 s after the interrupt and was stopped)?: kept the first" "$work/err.txt" \
    || fail "SIGTERM: $(cat "$work/err.txt")"
frames=$(playable "$work/term.mkv")
echo "ok: SIGTERM: ended in $took s, $frames frames kept"

# ffmpeg killed: the run ends within 2 s, the partial recording finished up to its last
# whole frame.
start "$work/killed.mp4"
t0=$(now)
kill -KILL "$encoder"
finish "$t0"
within 0 "$took" 2 || fail "ffmpeg killed: ended after $took s"
[ $status -eq 1 ] || fail "ffmpeg killed: exit $status"
grep -q "^quenmar: video: ffmpeg was killed by signal 9 (Killed): kept the first" "$work/err.txt" \
    || fail "ffmpeg killed: $(cat "$work/err.txt")"
frames=$(playable "$work/killed.mp4")
echo "ok: ffmpeg killed: ended in $took s, $frames frames kept"

# ffmpeg sent SIGTERM stops taking frames and waits for the end of its inputs: the run sees
# it stop within a few seconds and finishes what it wrote.
start "$work/ffmpeg-term.mkv"
t0=$(now)
kill -TERM "$encoder"
finish "$t0"
within 0 "$took" 4 || fail "ffmpeg sent SIGTERM: ended after $took s"
[ $status -eq 1 ] || fail "ffmpeg sent SIGTERM: exit $status"
grep -q "^quenmar: video: ffmpeg stopped taking frames" "$work/err.txt" || fail "ffmpeg sent SIGTERM: $(cat "$work/err.txt")"
frames=$(playable "$work/ffmpeg-term.mkv")
echo "ok: ffmpeg sent SIGTERM: ended in $took s, $frames frames kept"

# A full disk: ffmpeg's own message, within 2 s, nothing kept, the device still a device.
ln -s /dev/full "$work/full.mp4"
t0=$(now)
set +e
./quenmar.exe --gus --quiet --record "$work/full.mp4" 2> "$work/err.txt"
status=$?
set -e
took=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')
within 0 "$took" 2 || fail "/dev/full: ended after $took s"
[ $status -eq 1 ] || fail "/dev/full: exit $status"
grep -q "No space left on device" "$work/err.txt" || fail "/dev/full: $(cat "$work/err.txt")"
[ -c /dev/full ] || fail "/dev/full is no longer a device"
echo "ok: /dev/full: ended in $took s: $(cat "$work/err.txt")"

# A full file system (a 6 MB one in a mount namespace of our own, where that may be made):
# ffmpeg's message, and what it wrote trimmed to its last whole fragment is kept, as no
# finished copy fits. The checks run inside, where the file system is.
if unshare -m true 2>/dev/null; then
    mkdir "$work/small"
    unshare -m bash -c '
        set -e
        mount -t tmpfs -o size=6m tmpfs "$1"
        set +e
        ./quenmar.exe --gus --quiet --record "$1/x.mp4" 2> "$1/../err.txt"
        echo $? > "$1/../status.txt"
        set -e
        ffmpeg -v error -xerror -i "$1/x.mp4" -f null - && echo decodes > "$1/../decodes.txt"
        ls -A "$1" > "$1/../listing.txt"' bash "$work/small"
    [ "$(cat "$work/status.txt")" = 1 ] || fail "full disk: exit $(cat "$work/status.txt")"
    grep -q "No space left on device" "$work/err.txt" || fail "full disk: $(cat "$work/err.txt")"
    grep -q "so the file is as ffmpeg wrote it: kept the first .* in $work/small/x.mp4$" "$work/err.txt" \
        || fail "full disk: $(cat "$work/err.txt")"
    [ -f "$work/decodes.txt" ] || fail "full disk: what was kept does not decode cleanly"
    [ "$(cat "$work/listing.txt")" = x.mp4 ] || fail "full disk: left $(cat "$work/listing.txt")"
    echo "ok: a full file system: $(grep -o "kept the first [^)]*)" "$work/err.txt")"
else
    echo "SKIP: a full file system: no mount namespace may be made here"
fi

# A read-only file in the way stays as it was; nothing is written beside it.
mkdir "$work/kept"
echo "a recording someone keeps" > "$work/kept/precious.mkv"
chmod 444 "$work/kept/precious.mkv"
set +e
./quenmar.exe --gus --quiet --record "$work/kept/precious.mkv" 2> "$work/err.txt"
status=$?
set -e
[ $status -eq 1 ] || fail "read-only: exit $status"
grep -q "cannot write $work/kept/precious.mkv: Permission denied (the file is read-only)" "$work/err.txt" \
    || fail "read-only: $(cat "$work/err.txt")"
[ "$(cat "$work/kept/precious.mkv")" = "a recording someone keeps" ] || fail "precious.mkv changed"
[ "$(stat -c %a "$work/kept/precious.mkv")" = 444 ] || fail "precious.mkv's mode changed"
[ "$(ls -A "$work/kept")" = precious.mkv ] || fail "beside precious.mkv: $(ls -A "$work/kept")"
echo "ok: a read-only file in the way"

# An interrupted recording beside a file that was there: the file stays, the part is kept
# under another name.
echo "yesterday's whole show" > "$work/show.mp4"
start "$work/show.mp4"
t0=$(now)
kill -INT -- "-$pid"
finish "$t0"
[ "$(cat "$work/show.mp4")" = "yesterday's whole show" ] || fail "the file in the way was replaced"
grep -q "kept the first .* in $work/show.partial.mp4$" "$work/err.txt" || fail "partial: $(cat "$work/err.txt")"
frames=$(playable "$work/show.partial.mp4")
[ -z "$(find "$work" -name '.*.mp4.*' -o -name '.*.mkv.*')" ] || fail "temporary files left: $(ls -A "$work")"
echo "ok: a partial recording beside a file that was there: $frames frames in show.partial.mp4"
