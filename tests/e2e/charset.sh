#!/usr/bin/env bash
# Characters past ASCII in a real terminal (xterm-256color): in a UTF-8
# locale a UTF-8 file name is shown whole on the message line and the
# charset option shows a Latin-1 byte as its letter; in the C locale the
# same name and byte show as '?' and '.', and raw control bytes never reach
# the terminal in either.
. "$(dirname "$0")/lib.bash" "$@"

if ! locale -a 2>/dev/null | grep -qiE '^C\.utf-?8$'; then
    echo "no C.UTF-8 locale: end-to-end test skipped"
    exit 77
fi
# tmux itself in UTF-8 too, so that capture-pane gives the characters.
export LC_ALL=C.UTF-8

name='grüße-日本.bin'
# "abc", e-acute in Latin-1, an escape and a C1 byte (CSI), then "z".
printf 'abc\351\033\233z' > "$WORK/$name"

PANE_PREFIX="env TERM=xterm-256color LC_ALL=C.UTF-8" start_pane 80 25 "$name"
wait_for "\"$name\" 7 bytes"
wait_row 1 '^00000000  61 62 63 E9 1B 9B 7A +abc\.\.\.z$'
keys :
keys -l 'set charset=latin1'
keys Enter
wait_row 1 '^00000000  61 62 63 E9 1B 9B 7A +abcé\.\.z$'
keys C-g
wait_for "\"$name\" byte 1 of 7"
keys :
keys -l 'set charset=cp437'
keys Enter
wait_row 1 '^00000000  61 62 63 E9 1B 9B 7A +abcΘ←¢z$'
keys :
keys -l q
keys Enter
wait_exit 0

# The C locale: every character past ASCII is '?' (a wide one "??"), and
# the sets show only what they share with ASCII.
PANE_PREFIX="env TERM=xterm-256color LC_ALL=C" start_pane 80 25 "$name"
wait_for '"gr??e-????.bin" 7 bytes'
keys :
keys -l 'set charset=latin1'
keys Enter
wait_settled
row 1 | grep -qE '^00000000  61 62 63 E9 1B 9B 7A +abc\.\.\.z$' || fail "latin1 in the C locale: $(row 1)"
keys :
keys -l q
keys Enter
wait_exit 0
echo "ok"
