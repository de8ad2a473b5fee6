#!/usr/bin/env bash
# The data inspector in a real terminal: the panel takes the five rows above
# the message line, follows the cursor, reads in the order endian names, and
# goes when the option is switched off.
. "$(dirname "$0")/lib.bash" "$@"

printf '\001\002\003\004' > "$WORK/i.bin"
start_pane 80 25 i.bin
wait_for '"i.bin" 4 bytes'
keys :
keys -l 'set in'
keys Enter
wait_row 20 '^little-endian  bin 00000001  u8 1 '
wait_row 22 '^u32 67305985 '
keys l
wait_row 21 '^u16 770 '
keys :
keys -l 'set endian=big'
keys Enter
wait_row 20 '^big-endian     bin 00000010 '
wait_row 21 '^u16 515 '
row 22 | grep -qE '^u32 +i32' || fail "u32 past the end not blank: $(row 22)"
keys :
keys -l 'set noin'
keys Enter
wait_row 20 '^~'
row 25 | grep -q '00000001' || fail "no position display: $(row 25)"
keys :
keys -l q
keys Enter
wait_exit 0
echo "ok"
