#!/usr/bin/env bash
# The common terminal types: with TERM set to each, the cursor and paging
# keys move as they should, keys without a use here are single keys (never
# the characters of their escape sequences), an error is drawn in reverse
# video and the position display in bold, and leaving restores the modes.
# tmux sends its own key sequences whatever TERM the program is told, as a
# terminal emulator often does, so the keys the description does not name
# must still be recognised.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/t.bin" 1024

look() {
    local got
    got=$(cell_look "$2" "$3")
    [ "$got" = "$4" ] || fail "TERM=$term: $1 (row $2, column $3): expected '$4', got '$got'"
}

for term in xterm-256color screen tmux-256color linux vt220; do
    infocmp "$term" >/dev/null 2>&1 || { echo "no terminfo entry for $term: skipped"; continue; }
    PANE_PREFIX="env TERM=$term" start_pane 80 25 t.bin
    wait_for '"t.bin" 1024 bytes'
    wait_pos 00000000
    # Each key and the position it must reach (16 bytes a row, 24 rows,
    # a page of 368 bytes).
    set -- Down 00000010 Right 00000011 Up 00000001 Left 00000000 NPage 00000170 \
        End 000002E0 Home 00000170 PPage 00000000 Right 00000001 BSpace 00000000
    while [ $# -gt 0 ]; do
        keys "$1"
        wait_pos "$2" || fail "TERM=$term: $1"
        shift 2
    done
    keys F1 F5 F12 DC IC BTab C-Up S-Right M-Left j
    wait_pos 00000010
    wait_settled
    row 1 | grep -qxF '00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ................' ||
        fail "TERM=$term: row 1 changed: $(row 1)"
    look "data row" 1 1 "bold=0 rev=0 fg=d bg=d"
    look "position display" 25 48 "bold=1 rev=0 fg=d bg=d"
    keys x
    wait_for 'Command disabled'
    look "error" 25 1 "bold=0 rev=1 fg=d bg=d"
    keys Z Z
    wait_exit 0
    same_modes
    screen | grep -q '^mox version ' || fail "TERM=$term: no version line"
    # Where the terminal has an alternate screen, the normal one comes back;
    # elsewhere (linux, vt220) the page stays above the version line.
    if infocmp -1 "$term" | grep -q smcup; then
        [ "$(row 1)" = "e2e: start" ] || fail "TERM=$term: the normal screen is not back"
    fi
done
echo "ok"
