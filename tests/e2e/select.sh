#!/usr/bin/env bash
# A selection in a real terminal: v and motions draw it reversed with its
# byte count, y yanks it, p over another selection of the same size puts
# the bytes there; after two more changes, U takes three changes back and
# Ctrl-R makes two of them again; :wq writes what the screen shows.
. "$(dirname "$0")/lib.bash" "$@"

printf 'abcdefgh' > "$WORK/s.bin"
start_pane 80 25 s.bin
wait_for '"s.bin" 8 bytes'

off_screen() { ! on_screen "$1"; }

# Select the first three bytes: reversed in both areas, counted.
keys v l l
wait_for '-- VISUAL -- 3 bytes'
for col in 11 12 17 59 61; do
    case "$(cell_look 1 $col)" in *rev=1*) ;; *) fail "cell $col of row 1 is not reversed: $(cell_look 1 $col)" ;; esac
done
for col in 20 62; do
    case "$(cell_look 1 $col)" in *rev=1*) fail "cell $col of row 1 is reversed" ;; esac
done

# Yank them, select bytes 3..5 and put over them.
keys y
wait_until "the selection to end" off_screen VISUAL
keys l l l v l l
wait_for '-- VISUAL -- 3 bytes'
keys p
wait_row 1 '^00000000  61 62 63 61 62 63 67 68 +abcabcgh$'
case "$(cell_look 1 20)" in *rev=1*) fail "the selection is still drawn after p" ;; esac

# Two more changes: the first byte to X, the last to Y.
keys '^' Tab r X Tab
wait_row 1 'Xbcabcgh$'
keys G Tab r Y Tab
wait_row 1 'XbcabcgY$'
# U three times: every change taken back, the put last.
keys U
wait_row 1 'Xbcabcgh$'
keys U
wait_row 1 'abcabcgh$'
keys U
wait_row 1 'abcdefgh$'
# Ctrl-R twice: the put and the X again.
keys C-r
wait_row 1 'abcabcgh$'
keys C-r
wait_row 1 'Xbcabcgh$'
keys : w q Enter
wait_exit 0
same_modes
[ "$(cat "$WORK/s.bin")" = "Xbcabcgh" ] || fail "s.bin holds '$(cat "$WORK/s.bin")'"
echo "ok"
