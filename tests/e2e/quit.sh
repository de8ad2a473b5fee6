#!/usr/bin/env bash
# ZZ and :q! leave the full screen: the terminal modes are those from
# before, the normal screen is back and the version line is printed on it,
# after what was printed before the full screen was taken.
. "$(dirname "$0")/lib.bash" "$@"

printf 'abc' > "$WORK/f.bin"
start_pane 80 25 f.bin
wait_for '"f.bin" 3 bytes'
keys Z Z
wait_exit 0
same_modes
[ "$(row 1)" = "e2e: start" ] || fail "the normal screen is not back"
screen | grep -q '^00000000  ' && fail "data rows left on the normal screen"
screen | grep -q '^mox version [^ ]' || fail "no version line"
# The version line comes after the start marker and before the exit status.
line_of() { screen | grep -nE -m1 "$1" | cut -d: -f1; }
[ "$(line_of '^e2e: start')" -lt "$(line_of '^mox version ')" ] &&
    [ "$(line_of '^mox version ')" -lt "$(line_of '^\[exit 0\]')" ] || fail "output out of order"
# With two files: "2 files to edit" is printed on the normal screen before
# the full screen is taken, and stays there after :q!.
printf 'xyz' > "$WORK/g.bin"
start_pane 80 25 f.bin g.bin
wait_for '"f.bin" 3 bytes'
keys :
keys -l 'q!'
keys Enter
wait_exit 0
same_modes
[ "$(row 2)" = "2 files to edit" ] || fail "no '2 files to edit' line on the normal screen"
[ "$(line_of '^2 files to edit')" -lt "$(line_of '^mox version ')" ] || fail "output out of order"
echo "ok"
