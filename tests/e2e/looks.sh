#!/usr/bin/env bash
# The looks of the bytes in a real terminal (TERM=xterm-256color): a byte
# changed by r is bold and light red in both areas until :w, a search's
# match is reversed (a changed byte in it too), and the cursor's byte is
# underlined in the area that does not hold the cursor.
. "$(dirname "$0")/lib.bash" "$@"

# underlined ROW COL: whether the cell is drawn underlined (SGR 4 .. 24/0).
underlined() {
    tm capture-pane -p -e -t e2e | sed -n "${1}p" | awk -v want="$2" '
    BEGIN { ul = 0; col = 0 }
    {
        s = $0
        while (length(s) > 0) {
            if (substr(s, 1, 2) == "\033[") {
                t = substr(s, 3)
                end = match(t, /[@-~]/)
                seq = substr(t, 1, end - 1); final = substr(t, end, 1); s = substr(t, end + 1)
                if (final != "m") continue
                n = split(seq == "" ? "0" : seq, p, ";")
                for (i = 1; i <= n; i++) {
                    v = p[i] + 0
                    if (v == 0 || v == 24) ul = 0
                    else if (v == 4) ul = 1
                    else if ((v == 38 || v == 48) && p[i + 1] == 5) i += 2
                }
                continue
            }
            col++
            if (col == want) { exit ul ? 0 : 1 }
            s = substr(s, 2)
        }
        exit 1
    }'
}

look() {  # look WHAT ROW COL EXPECTED
    local got
    got=$(cell_look "$2" "$3")
    [ "$got" = "$4" ] || fail "$1 (row $2, column $3): expected '$4', got '$got'"
}

printf -- '--------------xyz-----xyz--------' > "$WORK/l.bin"
PANE_PREFIX="env TERM=xterm-256color" start_pane 80 25 l.bin
wait_for '"l.bin" 33 bytes'

# At the start: every cell plain; the cursor's byte underlined in the text area.
look "plain hex cell" 1 11 "bold=0 rev=0 fg=d bg=d"
underlined 1 59 || fail "the cursor's character is not underlined"
underlined 1 11 && fail "the cursor's own hex cell is underlined"

# r41 on byte 3: its two digits and its character bold, light red.
keys 3 l r 4 1
wait_row 1 '^00000000  2D 2D 2D 41 '
plain_changed="bold=1 rev=0 fg=9 bg=d"
wait_until "the changed byte to be drawn changed" eval '[ "$(cell_look 1 20)" = "$plain_changed" ]'
look "changed digit" 1 21 "$plain_changed"
look "changed character" 1 62 "$plain_changed"
look "the blank after it" 1 22 "bold=0 rev=0 fg=d bg=d"
look "the byte before it" 1 17 "bold=0 rev=0 fg=d bg=d"

# Tab: the underline moves to the hex cell of the same byte.
keys Tab
wait_until "the hex cell to be underlined" underlined 1 20
underlined 1 62 && fail "the character of the cursor's byte is still underlined"

# A match over the changed byte: reversed there too, plain again after a key.
keys h h h / A - - Enter
wait_for 'match 1 of 1'
look "match over the changed byte" 1 20 "bold=0 rev=1 fg=d bg=d"
look "match, plain byte" 1 26 "bold=0 rev=1 fg=d bg=d"
look "match, character" 1 64 "bold=0 rev=1 fg=d bg=d"
look "past the match" 1 29 "bold=0 rev=0 fg=d bg=d"
keys l
wait_until "the match to be drawn plain" eval '[ "$(cell_look 1 20)" = "$plain_changed" ]'

# :w of the whole buffer: plain again.
keys : w Enter
wait_for '"l.bin" 33 bytes'
wait_until "the written byte to be drawn plain" eval '[ "$(cell_look 1 20)" = "bold=0 rev=0 fg=d bg=d" ]'
look "written character" 1 62 "bold=0 rev=0 fg=d bg=d"
keys : q Enter
wait_exit 0
same_modes
echo "ok"
