#!/usr/bin/env bash
# -c without a command: the usage line on the normal screen, exit status 1,
# the screen and the terminal modes untouched.  --help and --version print
# on the normal screen and exit 0, the terminal as untouched.
. "$(dirname "$0")/lib.bash" "$@"

start_pane 80 25 -c
wait_exit 1
screen | grep -qxF 'Usage: mox [-R] [-k] [-d] [-c command] [-f script] file ...' ||
    fail "no usage line"
[ "$(row 1)" = "e2e: start" ] || fail "the screen was touched"
same_modes
stop_pane

start_pane 80 40 --help
wait_exit 0
[ "$(row 1)" = "e2e: start" ] || fail "the screen was touched by --help"
[ "$(row 2)" = "Usage: mox [-R] [-k] [-c command] [-f script] [-wLINES] [+/pattern] [file ...]" ] ||
    fail "--help: row 2 is '$(row 2)'"
[ "$(row 3)" = "       mox -d [-f script] A B" ] || fail "--help: row 3 is '$(row 3)'"
for opt in -R -k -d '-c command' '-f script' -wLINES +/pattern --help --version; do
    screen | grep -q -- "^  $opt  " || fail "--help does not list $opt"
done
same_modes
stop_pane

start_pane 80 25 --version
wait_exit 0
row 2 | grep -qE '^mox version [0-9]' || fail "--version: row 2 is '$(row 2)'"
[ "$(row 3)" = "[exit 0]" ] || fail "--version printed more than one line"
same_modes
echo "ok"
