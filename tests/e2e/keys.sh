#!/usr/bin/env bash
# The arrow keys, PgDn, PgUp, Home, End and Backspace move the cursor as
# j l k h ^F ^B H L and ^H do: the same positions after every key, the same
# screen at the end.  Other special keys are single keys, and Backspace is
# ^H whatever the terminal sends.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/k.bin" 1024

# One run: the keys in turn, each followed by the position it must reach.
run() {
    local i
    start_pane 80 25 k.bin
    wait_for '"k.bin" 1024 bytes'
    wait_pos 00000000
    while [ $# -gt 0 ]; do
        keys "$1"
        wait_pos "$2"
        shift 2
    done
    wait_settled
    screen > "$WORK/screen.$run_name"
    cursor > "$WORK/cursor.$run_name"
}

# 16 bytes a row, 24 data rows, a page moves 368 bytes.
run_name=keys
run Down 00000010 Right 00000011 Right 00000012 Up 00000002 Left 00000001 \
    NPage 00000171 Home 00000170 End 000002E0 Right 000002E1 Right 000002E2 \
    BSpace 000002E1 PPage 00000171
[ "$(cat "$WORK/cursor.keys")" = "13,23" ] || fail "cursor at $(cat "$WORK/cursor.keys"), expected 13,23"

run_name=letters
run j 00000010 l 00000011 l 00000012 k 00000002 h 00000001 \
    C-f 00000171 H 00000170 L 000002E0 l 000002E1 l 000002E2 \
    C-h 000002E1 C-b 00000171

diff "$WORK/screen.keys" "$WORK/screen.letters" >/dev/null ||
    fail "screens differ: $(diff "$WORK/screen.keys" "$WORK/screen.letters")"
diff "$WORK/cursor.keys" "$WORK/cursor.letters" >/dev/null || fail "cursors differ"
# Keys without a meaning here (function keys, Delete, Insert, Shift-Tab,
# modified arrows) arrive as one key word each, never as the characters of
# their escape sequences; the keypad's Enter is Return and its digits count.
start_pane 80 25 k.bin
wait_for '"k.bin" 1024 bytes'
wait_pos 00000000
keys F1 F5 F12 DC IC BTab C-Up S-Right M-Left j
wait_pos 00000010
keys KPEnter
wait_pos 00000020
keys KP2 j
wait_pos 00000040
row 1 | grep -qxF '00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................' ||
    fail "row 1 changed: $(row 1)"

# Backspace is ^H whatever the terminal sends: vt100 names ^H as its
# Backspace key, and ^? (DEL) is taken as Backspace too.
PANE_PREFIX="env TERM=vt100" start_pane 80 25 k.bin
wait_for '"k.bin" 1024 bytes'
keys l l l
wait_pos 00000003
keys -H 7f
wait_pos 00000002
keys -H 08
wait_pos 00000001
echo "ok"
