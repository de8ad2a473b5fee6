#!/usr/bin/env bash
# Opening a small file at 80 x 25: the data rows, the tilde rows after the
# end, the load message with the position display, the cursor on the first
# hex digit; the terminal modes the editor runs in.
. "$(dirname "$0")/lib.bash" "$@"

# 20 bytes: text, control bytes, DEL, high bytes.
printf 'Hello, mox!\n\000\011\177\200\377end' > "$WORK/hello.bin"
start_pane 80 25 hello.bin
wait_for '"hello.bin" 20 bytes'
wait_row 25 "00000000  .110 0x48  72 'H'"

expect_screen 1 4 <<'ROWS'
00000000  48 65 6C 6C 6F 2C 20 6D 6F 78 21 0A 00 09 7F 80 Hello, mox!.....|
00000010  FF 65 6E 64                                     .end|
~|
~|
ROWS
for r in $(seq 5 24); do
    [ "$(row "$r")" = "~" ] || fail "row $r is not a tilde row"
done
expect_screen 25 25 <<'ROWS'
"hello.bin" 20 bytes                           00000000  \110 0x48  72 'H'|
ROWS
wait_cursor 10,0

# While it runs: no echo, no canonical input, Ctrl-C still a signal, and
# the suspend, quit, literal-next and discard characters and XON/XOFF off.
modes=$(stty -a -F "$(pane_tty)")
words=$(printf '%s\n' "$modes" | tr ' ;' '\n\n')
for want in -icanon -echo isig noflsh -ixon; do
    printf '%s\n' "$words" | grep -qxF -- "$want" || fail "editor's terminal modes lack $want: $modes"
done
for want in 'intr = ^C' 'susp = <undef>' 'quit = <undef>' 'lnext = <undef>' 'discard = <undef>'; do
    printf '%s\n' "$modes" | grep -qF -- "$want" || fail "editor's terminal modes lack '$want': $modes"
done
echo "ok"
