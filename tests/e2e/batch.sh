#!/usr/bin/env bash
# Batch use from a terminal: with standard input from a file the editor
# never takes the screen or changes the terminal's modes; it carries out
# the keys, errors go to standard error as lines, the version line of quit
# to standard output.
. "$(dirname "$0")/lib.bash" "$@"

printf 'Hello, world\n' > "$WORK/b.bin"
printf ':nosuch\n:s/world/there/\n:wq\n' > "$WORK/keys"
PANE_SUFFIX="< keys" start_pane 80 25 b.bin
wait_exit 0
same_modes
expect_screen 1 3 <<'ROWS'
e2e: start|
nosuch: Not an editor command|
|
ROWS
row 4 | grep -q '^mox version [^ ]' || fail "row 4 is not the version line"
[ "$(row 5)" = "[exit 0]" ] || fail "more output than expected"
[ "$(cat "$WORK/b.bin")" = "Hello, there" ] || fail "b.bin: $(cat "$WORK/b.bin")"
echo "ok"
