#!/usr/bin/env bash
# A shell command after another (":!!" and ":!cmd") begins on a clean row:
# the prompt that ended the one before is blanked, not run into by the new
# output, and ":!!" shows the command it runs again.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/s.bin" 32
start_pane 80 25 s.bin
wait_for '"s.bin" 32 bytes'

keys :
keys -l '!echo one'
keys Enter
wait_for '[Hit return to continue]'
keys Enter
wait_row 1 '^00000000  00 01 02'

keys :
keys -l '!!'
keys Enter
wait_for 'echo one'
wait_for '[Hit return to continue]'
expect_screen 2 5 <<'ROWS'
one|
echo one|
one|
[Hit return to continue]|
ROWS
keys Enter
wait_row 1 '^00000000  00 01 02'

keys :
keys -l '!echo two'
keys Enter
wait_for 'two'
wait_for '[Hit return to continue]'
expect_screen 2 6 <<'ROWS'
one|
echo one|
one|
two|
[Hit return to continue]|
ROWS
[ "$(screen | grep -c 'return to continue')" = 1 ] || fail "an old prompt is still on the screen"
keys Enter
wait_row 1 '^00000000  00 01 02'
keys Z Z
wait_exit 0
same_modes
echo "ok"
