#!/usr/bin/env bash
# The shell escape hands the terminal over in its normal modes on the normal
# screen, waits for one key after "[Hit return to continue]" (the key is
# consumed, also when it sends several bytes) and takes the full screen back.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/s.bin" 32
start_pane 80 25 s.bin
wait_for '"s.bin" 32 bytes'
wait_pos 00000000

keys :
keys -l '!stty -a > child.stty; echo child ran'
keys Enter
wait_for '[Hit return to continue]'
screen | grep -qxF 'child ran' || fail "the command's output is not on the normal screen"
[ "$(row 1)" = "e2e: start" ] || fail "the command did not run on the normal screen"
diff "$WORK/stty.before" "$WORK/child.stty" >/dev/null ||
    fail "the command ran in other modes: $(diff "$WORK/stty.before" "$WORK/child.stty")"

# Any key continues; x is not then taken as a command.
keys x
wait_row 1 '^00000000  00 01 02'
wait_row 25 '^ +00000000  \\000'
expect_screen 1 4 <<'ROWS'
00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................|
00000010  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ................|
00000020|
~|
ROWS
keys j
wait_pos 00000010

# A key that sends several bytes (Up: an escape sequence) is consumed
# whole: none of its bytes reach the editor, which reads k next.
keys :
keys -l '!true'
keys Enter
wait_for '[Hit return to continue]'
keys Up
wait_row 25 '^ +00000010  \\020'
keys k
wait_pos 00000000
row 25 | grep -qE '^ +00000000  \\000' || fail "message line: $(row 25)"

# Only the key that answers the prompt is consumed: a key typed right
# behind it (in the same burst) is the editor's next command.
keys :
keys -l '!true'
keys Enter
wait_for '[Hit return to continue]'
keys -l 'xj'
wait_pos 00000010
keys Z Z
wait_exit 0
same_modes
echo "ok"
