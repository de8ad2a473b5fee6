#!/usr/bin/env bash
# The undo history in a real terminal: yank, put, two more changes, U three
# times, Ctrl-R twice, and the file written with :wq holds the bytes of
# that state; u after a write takes the change back again.
. "$(dirname "$0")/lib.bash" "$@"

printf 'abcdef' > "$WORK/u.bin"
start_pane 80 25 u.bin
wait_for '"u.bin" 6 bytes'
keys -l ':set mm'
keys Enter
keys -l '2y p'
wait_row 1 '^00000000  61 61 62 62 63 64 65 66 '
keys -l 'x~'
wait_row 1 '^00000000  61 61 42 63 64 65 66 '
keys -l 'UUU'
wait_row 1 '^00000000  61 62 63 64 65 66 '
keys C-r C-r
wait_row 1 '^00000000  61 61 62 63 64 65 66 '
keys -l ':w'
keys Enter
wait_for '"u.bin" 7 bytes'
[ "$(cat "$WORK/u.bin")" = "aabcdef" ] || fail "after :w u.bin holds '$(cat "$WORK/u.bin")'"
keys -l 'U'
wait_row 1 '^00000000  61 61 62 62 63 64 65 66 '
keys C-r
wait_row 1 '^00000000  61 61 62 63 64 65 66 '
keys -l ':q'
keys Enter
wait_exit 0
same_modes
echo "ok"
