#!/usr/bin/env bash
# ^L redraws the whole terminal, also what another program scribbled over
# it behind the editor's back.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/r.bin" 32
start_pane 80 25 r.bin
wait_for '"r.bin" 32 bytes'
wait_pos 00000000

printf '\033[2;1HSCRIBBLE\033[10;20HSCRIBBLE' > "$(pane_tty)"
wait_for SCRIBBLE
keys C-l
wait_row 2 '^00000010  10 11 12'
screen | grep -q SCRIBBLE && fail "the scribble is still there"
[ "$(row 10)" = "~" ] || fail "row 10: $(row 10)"
wait_cursor 10,0
echo "ok"
