#!/usr/bin/env bash
# The editor ends once its terminal has gone away, wherever the signals of
# the hang-up fall.  When the terminal's controlling process (the pane's
# shell) ends, the kernel sends SIGHUP and SIGCONT to the terminal's
# foreground process group, the editor's, at a moment of its own: often
# while the editor, which found the terminal closed first, is already on
# its way out.  Here SIGCONT goes to the group over and over from just
# before the terminal goes away, so that one lands in every step of the
# exit (in a sanitizer build the leak scan at the end, which such a SIGCONT
# used to leave waiting for ever, the editor spinning).  With unsaved
# changes, without, and with SIGHUP ignored (the closed terminal is seen by
# a read), the editor must have ended within 20 seconds, a bound for being
# stuck and not a measure of speed, its recovery file complete.  A SIGCONT
# in the one wrong moment is likely, not certain: each case runs three
# times (the spin came in about one exit of three).
. "$(dirname "$0")/lib.bash" "$@"

# gone_within PID SECONDS: until the process has ended, for at most SECONDS.
gone_within() {
    local end=$((SECONDS + $2))
    while running "$1"; do
        [ $SECONDS -ge $end ] && return 1
        sleep 0.1
    done
}

# flood_cont PGID: SIGCONT to the process group until it is gone.
flood_cont() { while kill -CONT -- "-$1" 2>/dev/null; do :; done; }

# end_under_sigcont WHAT PREFIX CHANGE SAVED: the editor on g.bin (its
# command line after PREFIX), the first byte replaced by the hex digits
# CHANGE (none: the cursor moves only), then the terminal goes away under
# the flood of SIGCONT; SAVED is what g.bin.save must hold (none: no file).
end_under_sigcont() {
    local what=$1 change=$3 saved=$4 pid group flood
    rm -f "$WORK/g.bin.save"
    PANE_PREFIX=$2 start_pane 80 25 g.bin
    wait_for '"g.bin" 6 bytes'
    if [ -n "$change" ]; then
        keys r "${change:0:1}" "${change:1:1}"
        wait_row 1 "^00000000  $change 62 "
    else
        keys l
        wait_pos 00000001
    fi
    pid=$(cat "$WORK/mox.pid")
    group=$(ps -o pgid= -p "$pid" | tr -d ' ')
    [ -n "$group" ] || fail "$what: no process group for the editor $pid"
    helper flood_cont "$group"
    flood=$HELPER
    tm kill-server
    if ! gone_within "$pid" 20; then
        kill -KILL "$pid" 2>/dev/null
        echo "FAIL: $what: the editor (pid $pid) still ran 20 s after its terminal went away"
        exit 1
    fi
    stop_helper "$flood"
    if [ -n "$saved" ]; then
        [ "$(cat "$WORK/g.bin.save" 2>&1)" = "$saved" ] ||
            fail "$what: g.bin.save: $(cat "$WORK/g.bin.save" 2>&1)"
    else
        [ -e "$WORK/g.bin.save" ] && fail "$what: a recovery file for an unchanged buffer"
    fi
    [ "$(cat "$WORK/g.bin")" = "abcdef" ] || fail "$what: g.bin changed"
}

printf 'abcdef' > "$WORK/g.bin"
for round in 1 2 3; do
    end_under_sigcont "unsaved changes, round $round" "" 41 Abcdef
    end_under_sigcont "no changes, round $round" "" "" ""
    end_under_sigcont "SIGHUP ignored, round $round" "trap '' HUP;" 42 Bbcdef
done
echo "ok"
