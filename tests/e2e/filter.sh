#!/usr/bin/env bash
# Ranges through commands of the shell in a real terminal: the selection
# through xxd to hex, upper case and back gives the same bytes; a filter of
# another length with memmove, taken back with u; a command that ignores
# the interrupt key is killed after its grace, and the buffer stays; a
# command asking on the terminal (as sudo asks for a password) gets the
# keys typed; what :w !cmd prints is listed, and :w !sha256sum lists the
# digest :hash sha256 shows.  The file written with :wq
# holds the bytes of the last state, and the terminal modes are back.
. "$(dirname "$0")/lib.bash" "$@"

printf '\000\n\377\253\315hi' > "$WORK/f.bin"
start_pane 80 25 f.bin
wait_for '"f.bin" 7 bytes'
keys -l 'v6l:'
wait_for ":'<,'>"
keys -l '!xxd -p | tr a-f A-F | xxd -r -p'
keys Enter
wait_for '7 bytes filtered into 7'
wait_row 1 '^00000000  00 0A FF AB CD 68 69 '
[ "$(od -An -tx1 < "$WORK/f.bin")" = " 00 0a ff ab cd 68 69" ] || fail "the file was written"

# Another length: memmove on, and u takes the whole filter back.
keys -l ':set mm'
keys Enter
keys -l ':5,6!xxd -p'
keys Enter
wait_for '2 bytes filtered into 5'
wait_row 1 '^00000000  00 0A FF AB CD 36 38 36 39 0A '
keys -l 'u'
wait_row 1 '^00000000  00 0A FF AB CD 68 69 '

# The interrupt key: the command ignores it, its group is killed after
# the grace, and the buffer is as it was.
keys -l ":%!trap '' INT; sleep 61"
keys Enter
wait_until "the command to start" sh -c "pgrep -s $PANE_SID -f 'sleep 61' > /dev/null"
keys C-c
wait_for 'Interrupted'
wait_until "the command to end" sh -c "! pgrep -s $PANE_SID -f 'sleep 61' > /dev/null"
wait_row 1 '^00000000  00 0A FF AB CD 68 69 '

# A command that reads the terminal gets what is typed there, and what
# :w !cmd prints is listed until Return.
keys -l ":1,2w !printf 'word? ' > /dev/tty; read w < /dev/tty; echo \"got \$w\"; xxd -p"
keys Enter
wait_for 'word?'
keys -l 'secret'
keys Enter
wait_for 'got secret'
wait_for '0aff'
wait_for '[Hit return to continue]'
keys Enter
wait_for '2 bytes to !'
wait_row 1 '^00000000  00 0A FF AB CD 68 69 '

# :w !sha256sum lists the digest that :hash sha256 shows.
digest=$(printf '\000\n\377\253\315hi' | sha256sum | cut -c1-64)
keys -l ':w !sha256sum'
keys Enter
wait_for "$digest  -"
wait_for '[Hit return to continue]'
keys Enter
wait_for '7 bytes to !'
keys -l ':hash sha256'
keys Enter
wait_for "sha256 $digest"
keys Enter
wait_row 1 '^00000000  00 0A FF AB CD 68 69 '

keys -l ':0!printf Z'
keys Enter
wait_row 1 '^00000000  5A 0A FF AB CD 68 69 '
keys -l ':wq'
keys Enter
wait_exit 0
[ "$(od -An -tx1 < "$WORK/f.bin")" = " 5a 0a ff ab cd 68 69" ] ||
    fail "after :wq f.bin holds $(od -An -tx1 < "$WORK/f.bin")"
same_modes
echo "ok"
