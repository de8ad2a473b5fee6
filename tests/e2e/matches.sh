#!/usr/bin/env bash
# A search's match in a real terminal: after /xyz the match over the first
# row boundary is reversed in the hex and the text area and counted on the
# message line; after n the next one is, and the first is plain again.
# TERM=xterm-256color, the terminal most users have.
. "$(dirname "$0")/lib.bash" "$@"

# "xyz" at 14 (over the row boundary), 22 and 37.
printf -- '--------------xyz-----xyz------------xyz' > "$WORK/m.bin"
PANE_PREFIX="env TERM=xterm-256color" start_pane 80 25 m.bin
wait_for '"m.bin" 40 bytes'

reversed() {  # reversed ROW COL...: each cell of the row is reversed
    local r=$1 col
    shift
    for col in "$@"; do
        case "$(cell_look "$r" "$col")" in *rev=1*) ;; *) fail "cell $col of row $r is not reversed: $(cell_look "$r" "$col")" ;; esac
    done
}
plain() {  # plain ROW COL...: none of them is
    local r=$1 col
    shift
    for col in "$@"; do
        case "$(cell_look "$r" "$col")" in *rev=1*) fail "cell $col of row $r is reversed" ;; esac
    done
}

keys / x y z Enter
wait_for 'match 1 of 3'
reversed 1 53 54 56 57 73 74    # bytes 14, 15: hex pairs, characters
reversed 2 11 12 59             # byte 16
plain 1 50 51 72
plain 2 14 60

keys n
wait_for '/  match 2 of 3'
reversed 2 29 30 35 36 65 66 67  # bytes 22..24
plain 1 53 73
plain 2 11 59
keys l
wait_until "the match to be drawn plain" eval '! cell_look 2 29 | grep -q rev=1'
keys : q Enter
wait_exit 0
same_modes
echo "ok"
