#!/usr/bin/env bash
# Ctrl-C during the ":" prompt abandons the line: it is not executed, the
# message line is cleared and the key loop goes on.  Outside the prompt
# Ctrl-C has no effect.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/i.bin" 64
start_pane 80 25 i.bin
wait_for '"i.bin" 64 bytes'
wait_pos 00000000

keys :
keys -l 'set columns=8'
wait_row 25 '^:set columns=8$'
keys C-c
wait_row 25 '^ +00000000  \\000'
expect_screen 1 6 <<'ROWS'
00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................|
00000010  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ................|
00000020  20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F  !"#$%&'()*+,-./|
00000030  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?|
00000040|
~|
ROWS
wait_cursor 10,0

# The loop reads keys again: Return moves to the next row.
keys Enter
wait_pos 00000010

# In visual mode Ctrl-C is ignored.
keys C-c j
wait_pos 00000020
row 25 | grep -qE '^ +00000020  \\040' || fail "message line: $(row 25)"
echo "ok"
