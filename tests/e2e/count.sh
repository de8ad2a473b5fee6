#!/usr/bin/env bash
# The count after a search in a real terminal, with a match at every byte
# (8 MiB of zeros): without a key it arrives on the message line; a key
# typed right after the search (while the count may run, or before it
# begins) gives the count up and is carried out once, a letter and an arrow
# key alike.
. "$(dirname "$0")/lib.bash" "$@"

head -c $((8 << 20)) /dev/zero > "$WORK/z.bin"
start_pane 80 25 z.bin
wait_for '"z.bin" 8388608 bytes'

keys '\' 0 0 Enter
wait_for 'match 2 of 8388608'
wait_pos 00000001

# The search and the key in one go: the cursor ends one byte further on.
keys '\' 0 0 Enter l
wait_pos 00000003
wait_settled
on_screen '00000003  \' || fail "the key after the search was not carried out once"
keys n
wait_for '\  match 5 of 8388608'
# A key of an escape sequence, taken back the same way.
keys '\' 0 0 Enter Right
wait_pos 00000006
wait_settled
on_screen '00000006  \' || fail "the arrow key after the search was not carried out once"
keys : q Enter
wait_exit 0
same_modes
echo "ok"
