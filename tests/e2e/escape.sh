#!/usr/bin/env bash
# Escape and the control keys: a lone Escape is delivered without waiting
# for another key; Escape followed at once by a key is two keys; Ctrl-V,
# Ctrl-O, Ctrl-S and Ctrl-Q reach the command line as characters; Ctrl-Z and
# Ctrl-\ neither suspend nor kill the editor.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/e.bin" 64
start_pane 80 25 e.bin
wait_for '"e.bin" 64 bytes'
wait_pos 00000000

# A lone Escape cancels the command line.
keys : a b c
wait_row 25 '^:abc$'
keys Escape
wait_row 25 '^ +00000000  \\000'

# Escape and j sent together: the line is cancelled and j moves down.
keys : a b c
wait_row 25 '^:abc$'
keys Escape j
wait_pos 00000010
row 25 | grep -q ':abc' && fail "command line not cancelled"

# Control characters typed on the command line are characters there (each
# shown as '?').  With literal-next, discard or flow control active in the
# terminal they would be swallowed or would stop the output.
keys : C-v C-o C-s C-q x
wait_row 25 '^:\?\?\?\?x$'
keys Escape
wait_row 25 '^ +00000010  \\020'

# Ctrl-Z and Ctrl-\ are plain keys: the editor keeps running.
keys C-z 'C-\' k
wait_pos 00000000
keys j
wait_pos 00000010
echo "ok"
