#!/usr/bin/env bash
# ZZ leaves the full screen: the terminal modes are those from before, the
# normal screen is back and the version line is printed on it.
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
echo "ok"
