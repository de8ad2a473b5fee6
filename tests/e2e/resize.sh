#!/usr/bin/env bash
# Resizing the terminal: 80x25 to 120x40 to 50x12 and back, in visual mode,
# in input mode, on the command line and at "[Hit return to continue]".
# Each size gives the geometry of that size (bytes per row from the width,
# the page from the height), the cursor stays on its byte, the screen is
# repainted whole, and the wait goes on with no key lost.  Below 43x4 only
# a notice is shown until the terminal grows.
. "$(dirname "$0")/lib.bash" "$@"

make_bytes "$WORK/k.bin" 1024
resize() { tm resize-window -t e2e -x "$1" -y "$2"; }

# --- Visual mode -----------------------------------------------------------
start_pane 80 25 k.bin
wait_for '"k.bin" 1024 bytes'
keys 2 9 1 G
wait_pos 00000123

resize 120 40
wait_row 1 '^00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 \.'
wait_cursor 19,12
expect_screen 12 14 <<'ROWS'
00000108  08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ........................|
00000120  20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37  !"#$%&'()*+,-./01234567|
00000138  38 39 3A 3B 3C 3D 3E 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 89:;<=>?@ABCDEFGHIJKLMNO|
ROWS
expect_screen 39 40 <<'ROWS'
00000390  90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F A0 A1 A2 A3 A4 A5 A6 A7 ........................|
"k.bin" 1024 bytes                                                             00000123  \043 0x23  35 '#'|
ROWS

resize 50 12
wait_row 1 '^000000F8  F8 F9'
wait_cursor 19,5
expect_screen 1 12 <<'ROWS'
000000F8  F8 F9 FA FB FC FD FE FF ........|
00000100  00 01 02 03 04 05 06 07 ........|
00000108  08 09 0A 0B 0C 0D 0E 0F ........|
00000110  10 11 12 13 14 15 16 17 ........|
00000118  18 19 1A 1B 1C 1D 1E 1F ........|
00000120  20 21 22 23 24 25 26 27  !"#$%&'|
00000128  28 29 2A 2B 2C 2D 2E 2F ()*+,-./|
00000130  30 31 32 33 34 35 36 37 01234567|
00000138  38 39 3A 3B 3C 3D 3E 3F 89:;<=>?|
00000140  40 41 42 43 44 45 46 47 @ABCDEFG|
00000148  48 49 4A 4B 4C 4D 4E 4F HIJKLMNO|
"k.bin" 1024 by00000123  \043 0x23  35 '#'|
ROWS

resize 80 25
wait_row 1 '^000000F0  F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \.{16}$'
wait_cursor 19,3
expect_screen 3 5 <<'ROWS'
00000110  10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F ................|
00000120  20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F  !"#$%&'()*+,-./|
00000130  30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F 0123456789:;<=>?|
ROWS
expect_screen 25 25 <<'ROWS'
"k.bin" 1024 bytes                             00000123  \043 0x23  35 '#'|
ROWS
# The rows to the right of the narrower screens hold nothing left over.
screen | awk 'length($0) > 74 && NR < 25 { exit 1 }' || fail "a row is wider than 74 columns"

# Too small: only the notice; a key typed then does nothing; the screen
# comes back as it was.
before=$(screen)
resize 30 3
wait_row 1 '^Too small: 30x3$'
[ "$(row 2)$(row 3)" = "" ] || fail "more than the notice"
keys x
resize 80 25
wait_row 25 '00000123  '
wait_cursor 19,3
[ "$(screen)" = "$before" ] || fail "the screen differs after the terminal grew again"
keys l
wait_pos 00000124

# --- Input mode ------------------------------------------------------------
# Replace mode over bytes 0x00..: AB typed at 80x25, CD at 120x40, EF at
# 50x12, then Escape and :w at 80x25.
start_pane 80 25 k.bin
wait_for '"k.bin" 1024 bytes'
keys R 4 1 4 2
wait_row 1 '^00000000  41 42 02 '
resize 120 40
wait_row 1 '^00000000  41 42 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 '
wait_cursor 16,0
keys 4 3 4 4
wait_row 1 '^00000000  41 42 43 44 04 '
resize 50 12
wait_row 1 '^00000000  41 42 43 44 04 05 06 07 ABCD\.\.\.\.$'
wait_cursor 22,0
keys 4 5 4 6
wait_row 1 '^00000000  41 42 43 44 45 46 06 07 ABCDEF\.\.$'
resize 80 25
wait_row 1 '^00000000  41 42 43 44 45 46 06 07 08 09 0A 0B 0C 0D 0E 0F ABCDEF'
keys Escape : w Enter
wait_for '"k.bin" 1024 bytes'
[ "$(head -c 8 "$WORK/k.bin" | od -An -tx1 | tr -d ' \n')" = "4142434445460607" ] ||
    fail "written bytes: $(head -c 8 "$WORK/k.bin" | od -An -tx1)"

# --- The command line ------------------------------------------------------
make_bytes "$WORK/k.bin" 1024
start_pane 80 25 k.bin
wait_for '"k.bin" 1024 bytes'
keys :
keys -l 'set col'
wait_row 25 '^:set col$'
resize 120 40
wait_row 40 '^:set col$'
wait_cursor 8,39
resize 50 12
wait_row 12 '^:set col$'
wait_cursor 8,11
keys -l 'umns=4'
keys Enter
wait_row 1 '^00000000  00 01 02 03 \.\.\.\.$'
# The columns value the user set stays when the terminal grows.
resize 80 25
wait_row 25 '00000000  '
wait_row 1 '^00000000  00 01 02 03 \.\.\.\.$'
expect_screen 2 2 <<'ROWS'
00000004  04 05 06 07 ....|
ROWS

# --- "[Hit return to continue]" --------------------------------------------
# 30 rows hold every option: the listing ends at its final prompt.
start_pane 80 30 k.bin
wait_for '"k.bin" 1024 bytes'
keys :
keys -l 'set all'
keys Enter
wait_row 30 '^\[Hit return to continue\]$'
resize 120 40
wait_row 40 '^\[Hit return to continue\]$'
wait_cursor 24,39
resize 50 12
wait_row 12 '^\[Hit return to continue\]$'
resize 80 30
wait_row 30 '^\[Hit return to continue\]$'
keys Enter
wait_row 1 '^00000000  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \.{16}$'
wait_row 30 '^ +00000000  \\000'
keys j
wait_pos 00000010
echo "ok"
