#!/usr/bin/env bash
# mox -d A B on a terminal: the diff view is still to come, so it says how
# to compare (standard input not a terminal) and exits 2, the screen and the
# modes untouched.  With standard input from /dev/null in the same pane it
# compares: one line, status 1.
. "$(dirname "$0")/lib.bash" "$@"

printf 'abcd' > "$WORK/a.bin"
printf 'abXd' > "$WORK/b.bin"
start_pane 80 25 -d a.bin b.bin
wait_exit 2
[ "$(row 1)" = "e2e: start" ] || fail "the screen was touched"
[ "$(row 2)" = "mox -d: the diff view is still to come; compare with mox -d A B </dev/null" ] ||
    fail "row 2 is '$(row 2)'"
[ "$(row 3)" = "[exit 2]" ] || fail "more than one line"
same_modes
stop_pane

PANE_SUFFIX='< /dev/null' start_pane 80 25 -d a.bin b.bin
wait_exit 1
[ "$(row 2)" = "00000002 00000002 00000001 00000001 63 58" ] || fail "row 2 is '$(row 2)'"
same_modes
echo "ok"
