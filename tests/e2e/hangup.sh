#!/usr/bin/env bash
# No work lost when the terminal goes away: with unsaved changes, SIGHUP,
# SIGTERM, the other ending signals (SIGQUIT, SIGUSR1, ...) or a closed
# terminal write the buffer to name.save (name.save1, ... when that exists,
# which stays as it was), give the terminal back and say where the bytes
# went on standard error; the status is 128 + the signal.  A fault
# (SIGSEGV) writes it too, and the editor dies of the signal with the
# terminal restored.  A write over the file-size limit fails with a message
# and the editor goes on.  A buffer without changes writes nothing.
. "$(dirname "$0")/lib.bash" "$@"

wait_file() { wait_until "the file $1" test -e "$WORK/$1"; }

# SIGHUP with the terminal still there: the message on the normal screen.
printf 'abcdef' > "$WORK/h.bin"
start_pane 80 25 h.bin
wait_for '"h.bin" 6 bytes'
keys r 4 1 l l r 4 2
wait_row 1 '^00000000  41 62 42 '
kill -s HUP "$(cat "$WORK/mox.pid")"
wait_exit 129
same_modes
[ "$(row 1)" = "e2e: start" ] || fail "the normal screen is not back"
[ "$(row 2)" = "mox: unsaved changes: the buffer (6 bytes) was written to h.bin.save" ] ||
    fail "message: $(row 2)"
[ "$(cat "$WORK/h.bin.save")" = "AbBdef" ] || fail "recovery bytes: $(cat "$WORK/h.bin.save")"
[ "$(cat "$WORK/h.bin")" = "abcdef" ] || fail "the file itself changed"

# SIGTERM, with h.bin.save there from before: h.bin.save1, the old one kept.
start_pane 80 25 h.bin
wait_for '"h.bin" 6 bytes'
keys r 5 A
wait_row 1 '^00000000  5A 62 '
kill -s TERM "$(cat "$WORK/mox.pid")"
wait_exit 143
same_modes
[ "$(cat "$WORK/h.bin.save")" = "AbBdef" ] || fail "the existing recovery file was overwritten"
[ "$(cat "$WORK/h.bin.save1")" = "Zbcdef" ] || fail "h.bin.save1: $(cat "$WORK/h.bin.save1" 2>&1)"
screen | grep -qxF 'mox: unsaved changes: the buffer (6 bytes) was written to h.bin.save1' ||
    fail "no message naming h.bin.save1"

# The pane killed (the terminal closes) in the middle of a command line:
# the line is not carried out, the buffer is saved.
printf 'abcdef' > "$WORK/k.bin"
start_pane 80 25 k.bin
wait_for '"k.bin" 6 bytes'
keys r 4 1
wait_row 1 '^00000000  41 62 '
keys :
keys -l 'w other.bin'
wait_row 25 '^:w other.bin$'
tm kill-pane -t e2e
wait_file k.bin.save
wait_until "the recovery file to be complete" test "$(cat "$WORK/k.bin.save")" = "Abcdef"
[ -e "$WORK/other.bin" ] && fail "the half-typed command was carried out"
[ "$(cat "$WORK/k.bin")" = "abcdef" ] || fail "k.bin changed"

# Input mode when the pane is killed: the bytes typed so far are saved.
start_pane 80 25 -c ':set memmove' k.bin
wait_row 25 '^:set memmove'
keys i 4 3 4 4
wait_row 1 '^00000000  43 44 61 '
tm kill-pane -t e2e
wait_file k.bin.save1
wait_until "the recovery file to be complete" test "$(cat "$WORK/k.bin.save1")" = "CDabcdef"

# SIGHUP ignored (as under nohup): the closed terminal is seen by the
# read that fails, and it is a hangup all the same.
printf 'abcdef' > "$WORK/n.bin"
PANE_PREFIX="trap '' HUP;" start_pane 80 25 n.bin
wait_for '"n.bin" 6 bytes'
grep -q '^SigIgn:.*[13579bdf]$' "/proc/$(cat "$WORK/mox.pid")/status" ||
    fail "SIGHUP is not ignored in the editor"
keys r 4 1
wait_row 1 '^00000000  41 62 '
tm kill-pane -t e2e
wait_file n.bin.save
wait_until "the recovery file to be complete" test "$(cat "$WORK/n.bin.save")" = "Abcdef"

# SIGTERM while a shell command runs: the buffer is saved at once, while
# the command goes on (it may run for long, and a shutdown kills what is
# left); when the command ends, the editor ends too.
printf 'abcdef' > "$WORK/c.bin"
start_pane 80 25 c.bin
wait_for '"c.bin" 6 bytes'
keys r 4 1
wait_row 1 '^00000000  41 62 '
keys :
keys -l '!echo waiting; read line; echo "got $line"'
keys Enter
wait_for waiting
kill -s TERM "$(cat "$WORK/mox.pid")"
wait_file c.bin.save
wait_until "the recovery file to be complete" test "$(cat "$WORK/c.bin.save")" = "Abcdef"
on_screen "[exit " && fail "the editor ended before the command"
keys -l 'done'
keys Enter
wait_exit 143
screen | grep -qxF 'got done' || fail "the command did not get its line"
screen | grep -qxF 'mox: unsaved changes: the buffer (6 bytes) was written to c.bin.save' ||
    fail "no message naming c.bin.save"
[ -e "$WORK/c.bin.save1" ] && fail "the buffer was written twice"
same_modes

# The other ending signals, each with the file name.save there from before.
printf 'abcdef' > "$WORK/q.bin"
printf 'old' > "$WORK/q.bin.save"
n=0
for sig in QUIT USR1; do
    n=$((n + 1))
    start_pane 80 25 q.bin
    wait_for '"q.bin" 6 bytes'
    keys r 4 "$n"
    wait_row 1 "^00000000  4$n 62 "
    kill -s "$sig" "$(cat "$WORK/mox.pid")"
    wait_exit $((128 + $(kill -l "$sig")))
    same_modes
    [ "$(row 1)" = "e2e: start" ] || fail "SIG$sig: the normal screen is not back"
    screen | grep -qxF "mox: unsaved changes: the buffer (6 bytes) was written to q.bin.save$n" ||
        fail "SIG$sig: no message naming q.bin.save$n"
    [ "$(cat "$WORK/q.bin.save$n")" = "$(printf "\\x4$n")bcdef" ] ||
        fail "SIG$sig: q.bin.save$n: $(cat "$WORK/q.bin.save$n" 2>&1)"
done
[ "$(cat "$WORK/q.bin.save")" = "old" ] || fail "the existing recovery file was overwritten"

# SIGSEGV: the handler writes the buffer, gives the terminal back and the
# editor dies of the signal (a sanitizer build is told to leave it alone).
printf 'abcdef' > "$WORK/s.bin"
PANE_PREFIX="ASAN_OPTIONS=handle_segv=0" start_pane 80 25 s.bin
wait_for '"s.bin" 6 bytes'
keys r 5 3
wait_row 1 '^00000000  53 62 '
kill -s SEGV "$(cat "$WORK/mox.pid")"
wait_exit 139
same_modes
[ "$(row 1)" = "e2e: start" ] || fail "SIGSEGV: the normal screen is not back"
screen | grep -q '^00000000  ' && fail "SIGSEGV: data rows left on the normal screen"
screen | grep -qxF 'mox: unsaved changes: the buffer (6 bytes) was written to s.bin.save' ||
    fail "SIGSEGV: no message naming s.bin.save"
[ "$(cat "$WORK/s.bin.save")" = "Sbcdef" ] || fail "SIGSEGV: s.bin.save: $(cat "$WORK/s.bin.save" 2>&1)"
[ "$(cat "$WORK/s.bin")" = "abcdef" ] || fail "SIGSEGV: s.bin changed"
ls "$WORK" | grep -q 'save.tmp' && fail "a temporary recovery file was left"

# A write over the file-size limit: an error naming the file, and the
# editor lives on, the changes still in the buffer.
head -c 8192 /dev/zero > "$WORK/l.bin"
PANE_PREFIX="ulimit -f 2;" start_pane 80 25 l.bin
wait_for '"l.bin" 8192 bytes'
keys r 4 1
wait_row 1 '^00000000  41 00 '
keys :
keys -l 'w'
keys Enter
wait_row 25 'l\.bin'
on_screen "[exit " && fail "the write over the limit ended the editor"
keys l
wait_pos 00000001
keys :
keys -l 'q'
keys Enter
wait_row 25 'No write since last change'
keys :
keys -l 'q!'
keys Enter
wait_exit 0

# Without changes nothing is written.
printf 'abc' > "$WORK/u.bin"
for sig in HUP TERM; do
    start_pane 80 25 u.bin
    wait_for '"u.bin" 3 bytes'
    keys l
    wait_pos 00000001
    kill -s "$sig" "$(cat "$WORK/mox.pid")"
    wait_exit $((128 + $(kill -l "$sig")))
    [ -e "$WORK/u.bin.save" ] && fail "SIG$sig wrote a recovery file for an unchanged buffer"
    [ "$(row 2)" = "[exit $((128 + $(kill -l "$sig")))]" ] || fail "SIG$sig: output: $(row 2)"
done
echo "ok"
