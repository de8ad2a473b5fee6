#!/usr/bin/env bash
# SIGTERM and SIGHUP end the editor with the terminal restored: the modes
# from before, the normal screen back, status 128 + the signal.  (With
# unsaved changes the buffer is saved first: hangup.sh.)
. "$(dirname "$0")/lib.bash" "$@"

printf 'abc' > "$WORK/f.bin"
for sig in TERM HUP; do
    start_pane 80 25 f.bin
    wait_for '"f.bin" 3 bytes'
    kill -s "$sig" "$(cat "$WORK/mox.pid")"
    wait_exit $((128 + $(kill -l "$sig")))
    same_modes
    [ "$(row 1)" = "e2e: start" ] || fail "SIG$sig: the normal screen is not back"
    screen | grep -q '^00000000  ' && fail "SIG$sig: data rows left on the normal screen"
done
echo "ok"
