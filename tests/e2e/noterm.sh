#!/usr/bin/env bash
# Without a usable terminal the editor refuses to start: one line on
# standard error, exit status 1, the screen and the modes untouched.  (A
# standard input that is not a terminal is batch use: batch.sh.)
. "$(dirname "$0")/lib.bash" "$@"

printf 'abc' > "$WORK/f.bin"
while IFS='|' read -r prefix suffix message; do
    PANE_PREFIX=$prefix PANE_SUFFIX=$suffix start_pane 80 25 f.bin
    wait_exit 1
    [ "$(row 1)" = "e2e: start" ] || fail "$prefix $suffix: the screen was touched"
    [ "$(row 2)" = "$message" ] || fail "$prefix $suffix: expected the message '$message'"
    [ "$(row 3)" = "[exit 1]" ] || fail "$prefix $suffix: more than one line of output"
    same_modes
done <<'CASES'
env TERM=nosuchterm||mox: unknown terminal type 'nosuchterm'
env -u TERM||mox: TERM is not set
env TERM=dumb||mox: terminal type 'dumb' cannot position the cursor
|> /dev/null|mox: standard output is not a terminal
CASES
echo "ok"
