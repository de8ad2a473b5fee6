#!/usr/bin/env bash
# The colours: with the default color 7 the editor draws in the terminal's
# own colours, the position display bold and errors in reverse video; other
# colours use the terminal's colours (bold for bright foregrounds); on a
# terminal without colours each pair is shown as normal, bold or reverse.
. "$(dirname "$0")/lib.bash" "$@"

printf 'abcdef' > "$WORK/c.bin"

# look NAME ROW COL EXPECTED
look() {
    local got
    got=$(cell_look "$2" "$3")
    [ "$got" = "$4" ] || fail "$1 (row $2, column $3): expected '$4', got '$got'"
}

# Draws an error (u with nothing to undo) and checks the data row, the
# error and the position display against the three looks.  The error is
# short: the display stands beside it.
check_looks() {
    keys u
    wait_for 'Nothing to undo'
    look "$1 data row" 1 1 "$2"
    look "$1 error" 25 1 "$3"
    look "$1 position display" 25 48 "$4"
}

start_pane 80 25 c.bin
wait_for '"c.bin" 6 bytes'
check_looks "default colours" "bold=0 rev=0 fg=d bg=d" "bold=0 rev=1 fg=d bg=d" "bold=1 rev=0 fg=d bg=d"

# 0x1E: yellow on blue.  Normal is brown (dim yellow) on blue, the highlight
# bright yellow on blue, the reverse blue on yellow.
keys :
keys -l 'set color=30'
keys Enter
wait_row 1 '^00000000  61'
check_looks "color 0x1E" "bold=0 rev=0 fg=3 bg=4" "bold=0 rev=0 fg=4 bg=11" "bold=1 rev=0 fg=11 bg=4"
keys Z Z
wait_exit 0

# vt100 has no colours: the nearest of normal, bold and reverse.
PANE_PREFIX="env TERM=vt100" start_pane 80 25 -c ':set color=30' c.bin
wait_row 1 '^00000000  61'
check_looks "vt100, color 0x1E" "bold=0 rev=0 fg=d bg=d" "bold=0 rev=1 fg=d bg=d" "bold=1 rev=0 fg=d bg=d"
echo "ok"
