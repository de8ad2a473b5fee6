#!/usr/bin/env bash
# Batch use from a terminal: with standard input from a file the editor
# never takes the screen or changes the terminal's modes; it carries out
# the keys, errors go to standard error as lines after their line of the
# input, nothing else is printed (no version line).  The first error ends
# the run with status 1 and the file as it was; with -k the run goes on,
# the last command, :wq, writes the file, and the status is still 1.
. "$(dirname "$0")/lib.bash" "$@"

printf 'Hello, world\n' > "$WORK/b.bin"
printf ':nosuch\n:s/world/there/\n:wq\n' > "$WORK/keys"
PANE_SUFFIX="< keys" start_pane 80 25 b.bin
wait_exit 1
same_modes
expect_screen 1 4 <<'ROWS'
e2e: start|
line 1: nosuch: Not an editor command|
[exit 1]|
|
ROWS
[ "$(cat "$WORK/b.bin")" = "Hello, world" ] || fail "b.bin changed: $(cat "$WORK/b.bin")"
stop_pane

PANE_SUFFIX="< keys" start_pane 80 25 -k b.bin
wait_exit 1
same_modes
expect_screen 1 4 <<'ROWS'
e2e: start|
line 1: nosuch: Not an editor command|
[exit 1]|
|
ROWS
[ "$(cat "$WORK/b.bin")" = "Hello, there" ] || fail "b.bin: $(cat "$WORK/b.bin")"
echo "ok"
