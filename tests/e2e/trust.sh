#!/usr/bin/env bash
# A MOX.RC in the working directory that the user has not trusted: the
# prompt on the message line, the listing of the script (an Escape in it
# shown as ^[, not sent to the terminal), the trust stored and the script
# run; the next start runs it without asking; in batch use a changed
# script is skipped with a line on standard error.
. "$(dirname "$0")/lib.bash" "$@"

STATE=$WORK/state
printf 'Hello\n' > "$WORK/t.bin"
printf 'set offset=16\n"\033[2J\n' > "$WORK/MOX.RC"
chmod 0644 "$WORK/MOX.RC"

PANE_PREFIX="env XDG_STATE_HOME=$STATE" start_pane 80 25 t.bin
wait_for 'MOX.RC in this directory is not trusted: [v]iew, [t]rust, [i]gnore'
keys v
wait_for '[Hit return to continue]'
on_screen '"^[[2J' || fail "the Escape of the script is not shown as ^["
on_screen 'set offset=16' || fail "the script is not listed"
keys Enter
wait_for 'MOX.RC in this directory is not trusted: [v]iew, [t]rust, [i]gnore'
keys t
wait_row 1 '^00000010  48 65 6C 6C 6F 0A'
[ "$(stat -c %a "$STATE/mox/trust")" = 600 ] || fail "trust list mode $(stat -c %a "$STATE/mox/trust")"
grep -qF " $(cd "$WORK" && pwd -P)/MOX.RC" "$STATE/mox/trust" || fail "trust list: $(cat "$STATE/mox/trust")"
keys : q Enter
wait_exit 0

# Trusted: no prompt.
PANE_PREFIX="env XDG_STATE_HOME=$STATE" start_pane 80 25 t.bin
wait_row 1 '^00000010  48 65 6C 6C 6F 0A'
on_screen 'not trusted' && fail "a trusted script was asked about"
keys : q Enter
wait_exit 0

# Changed, in batch use: skipped, said on standard error.
printf 'set offset=32\n' > "$WORK/MOX.RC"
printf ':q\n' > "$WORK/keys"
PANE_PREFIX="env XDG_STATE_HOME=$STATE" PANE_SUFFIX="< keys" start_pane 100 25 t.bin
wait_exit 0
on_screen 'MOX.RC in this directory is not trusted: skipped (start mox on a terminal to trust it)' ||
    fail "no line on standard error"
echo "ok"
