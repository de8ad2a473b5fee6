#!/usr/bin/env bash
# ^Z in visual mode stops the editor as the terminal's suspend key stops a
# program: the shell of the pane (an interactive one, with job control)
# gets the terminal back in its own modes and reports the job stopped; fg
# continues the editor, which takes the full screen back and draws it anew.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/z.bin" 40
cat > "$WORK/rc.bash" <<'RC'
PS1='e2e$ '
RC
open_pane 80 25 "exec env -u TMUX bash --noprofile --rcfile rc.bash -i"
wait_for 'e2e$'
keys -l 'stty -a > stty.before; '"$(printf %q "$MOX")"' z.bin'
keys Enter
wait_for '"z.bin" 40 bytes'
wait_pos 00000000
keys j

keys C-z
wait_for 'Stopped'
screen | grep -qF '00000000  00 01 02' && fail "the editor's screen is still shown"
on_screen 'e2e$' || fail "no shell prompt after the stop"
keys -l 'stty -a > stty.stopped'
keys Enter
wait_until "the modes of the stopped editor's shell" test -s "$WORK/stty.stopped"
diff "$WORK/stty.before" "$WORK/stty.stopped" >/dev/null ||
    fail "the shell got other modes: $(diff "$WORK/stty.before" "$WORK/stty.stopped")"

# Something written over the screen meanwhile is gone after fg.
keys -l 'clear; echo scribble; fg'
keys Enter
wait_row 1 '^00000000  00 01 02'
wait_pos 00000010
expect_screen 1 4 <<'ROWS'
00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................|
00000010  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ................|
00000020  20 21 22 23 24 25 26 27                          !"#$%&'|
~|
ROWS
on_screen scribble && fail "the screen was not drawn anew"

# The editor goes on reading keys in its own modes: l moves, ZZ leaves.
keys l
wait_pos 00000011
keys Z Z
wait_for 'mox version'
keys -l 'stty -a > stty.after'
keys Enter
wait_until "the modes after the editor" test -s "$WORK/stty.after"
same_modes
echo "ok"
