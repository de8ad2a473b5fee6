#!/usr/bin/env bash
# Bracketed paste and the clipboard in a real terminal.  tmux's paste-buffer
# -p sends the paste markers (ESC [ 200 ~ ... ESC [ 201 ~) only when the
# program asked for them: the pasted text must arrive as the keys it holds,
# in input mode as typed bytes and in visual mode as commands, with no marker
# byte typed into the buffer; a shell command run from the editor and the
# shell after it get no markers.
# :copy reaches tmux's own clipboard (a paste buffer) once set-clipboard is on.
. "$(dirname "$0")/lib.bash" "$@"

paste_text() {
    tm set-buffer -b clip -- "$1"
    tm paste-buffer -p -d -b clip -t e2e
}

printf 'ABCD' > "$WORK/p.bin"
PANE_SUFFIX='&& { IFS= read -r line; printf %s "$line" > after.txt; }' start_pane 80 25 p.bin
wait_for '"p.bin" 4 bytes'
# Visual mode: the pasted "ll" moves the cursor two bytes.
paste_text ll
wait_pos 00000002
# Input mode in the text area, then in the hex area (two digits a byte).
keys Tab A
paste_text 'xy[z~'
keys Escape
wait_row 1 'ABCDxy\[z~'
keys Tab A
paste_text '5A5B'
keys Escape
wait_row 1 '^00000000  41 42 43 44 78 79 5B 7A 7E 5A 5B '
# A shell command gets the terminal without the mode, and the editor takes
# the mode back after it: the next paste is typed again.  (\% is a plain
# %: in a shell command % alone stands for the file's name.)
keys :
keys -l '!read -r l; printf \%s "$l" > sh.txt'
keys Enter
wait_until "the shell command to start" test -n "$(tm list-panes -F '#{pane_current_command}' | grep -v mox)"
sleep 0.2
paste_text inside
keys Enter
wait_for '[Hit return to continue]'
keys Enter
wait_row 1 '^00000000  41 42 43 44 '
keys A
paste_text '21'
keys Escape
wait_row 1 '^00000000  41 42 43 44 78 79 5B 7A 7E 5A 5B 21 '
[ "$(od -An -c < "$WORK/sh.txt")" = "$(printf inside | od -An -c)" ] ||
    fail "the shell command read: $(od -An -c < "$WORK/sh.txt")"
keys :
keys -l wq
keys Enter
wait_for 'mox version '
want=$(printf 'ABCDxy[z~Z[!' | od -An -tx1)
got=$(od -An -tx1 < "$WORK/p.bin")
[ "$got" = "$want" ] || fail "p.bin holds$got, expected$want"
# The terminal is out of bracketed paste mode again: the shell's read gets
# the pasted text alone.
paste_text after
keys Enter
wait_exit 0
[ "$(od -An -c < "$WORK/after.txt")" = "$(printf after | od -An -c)" ] ||
    fail "after the editor the shell read: $(od -An -c < "$WORK/after.txt")"

# :copy: tmux keeps what an application puts on the clipboard as a paste
# buffer when set-clipboard is on.
printf 'Hi\n\000' > "$WORK/c.bin"
start_pane 80 25 c.bin
wait_for '"c.bin" 4 bytes'
tm set-option -s set-clipboard on
tm delete-buffer -b clip 2>/dev/null
# CASE: the command | the clipboard's text, as printf writes it
while IFS='|' read -r line want; do
    before=$(tm list-buffers -F '#{buffer_name}' | wc -l)
    keys :
    keys -l "$line"
    keys Enter
    wait_until "a clipboard buffer after $line" \
        test "$(tm list-buffers -F '#{buffer_name}' | wc -l)" -gt "$before"
    got=$(tm show-buffer | od -An -c)
    [ "$got" = "$(printf "$want" | od -An -c)" ] || fail "$line: the clipboard holds$got"
done <<'CASES'
%copy hex|48 69 0A 00
1copy text|i
%copy python|b'Hi\\n\\x00'
CASES
on_screen "4 bytes copied as python" || fail "no message of the copy"
keys :
keys -l q!
keys Enter
wait_exit 0
echo "ok"
