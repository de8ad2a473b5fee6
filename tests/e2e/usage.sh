#!/usr/bin/env bash
# -c without a command: the usage line on the normal screen, exit status 1,
# the screen and the terminal modes untouched.
. "$(dirname "$0")/lib.bash" "$@"

start_pane 80 25 -c
wait_exit 1
screen | grep -qxF 'Usage: mox [-R] [-c command] [-f script] file ...' ||
    fail "no usage line"
[ "$(row 1)" = "e2e: start" ] || fail "the screen was touched"
same_modes
echo "ok"
