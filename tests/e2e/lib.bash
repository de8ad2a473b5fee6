# lib.bash - shared helpers of the end-to-end tests (sourced, not a test).
#
# Each test runs the built editor in a pane of a private tmux server (its
# own socket, no configuration file), sends keys with send-keys and reads
# the screen with capture-pane.  The pane runs a small script that records
# the terminal modes before and after the editor and prints its exit status
# as "[exit N]", then waits, so the screen left behind can be examined.
#
#   . "$(dirname "$0")/lib.bash" "$@"      # $1 is the path of the mox binary
#   start_pane 80 25 file.bin            # mox file.bin in an 80 x 25 pane
#   wait_for '"file.bin" 20 bytes'       # until the text is on the screen
#   keys j l                             # tmux key names
#   wait_exit 0                          # until "[exit 0]"
#
# Nothing a test starts outlives it: the server of a pane is ended when the
# next pane starts and when the test exits (passed, failed or stopped by a
# signal), and then every process of the pane (the editor above all) must
# end by itself within E2E_END_TIMEOUT seconds (10) of its terminal going
# away; one that does not is killed and the test fails.  A test killed
# outright (a time-out of ctest) runs no exit trap: the pane ends its server
# itself once the test's shell is gone.
#
# A test that cannot find tmux prints a message and exits 77, which ctest
# reports as skipped; every other failure prints what was expected and the
# screen, and exits 1.

MOX=${1:-}
if ! command -v tmux >/dev/null 2>&1; then
    echo "tmux is not installed: end-to-end test skipped"
    exit 77
fi
if [ -z "$MOX" ] || [ ! -x "$MOX" ]; then
    echo "usage: $0 path/to/mox (got '${MOX}')" >&2
    exit 1
fi
MOX=$(cd "$(dirname "$MOX")" && pwd)/$(basename "$MOX")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/mox-e2e.XXXXXX")
SOCKET=                          # set by open_pane: a new server for every pane
SOCKET_PATH=
PANE_SID=                        # the session of the pane's processes (its first one's id)
PANE_NO=0
TIMEOUT=${E2E_TIMEOUT:-10}
END_TIMEOUT=${E2E_END_TIMEOUT:-10}
HELPERS=()                       # background processes of the test, ended at its exit
CLEANING=

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }

# running PID: the process is there and has not ended (a zombie has).
running() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ]
}

# The processes of session $1 still running, one id a line.
session_procs() {
    local p
    for p in $(pgrep -s "$1"); do running "$p" && echo "$p"; done
}

# end_session SID: waits until every process of the session has ended, for
# at most $END_TIMEOUT seconds; the ones still running then get SIGTERM and
# a second later SIGKILL, and a line names them.  1 when one had to be
# killed.
end_session() {
    local end=$((SECONDS + END_TIMEOUT)) left p what=
    while left=$(session_procs "$1"); [ -n "$left" ] && [ $SECONDS -lt $end ]; do
        sleep 0.05
    done
    [ -z "$left" ] && return 0
    for p in $left; do
        what="$what
  $p: $(tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null)"
        [ "/proc/$p/exe" -ef "$MOX" ] && what="$what(the editor)"
        kill -TERM "$p" 2>/dev/null
    done
    sleep 1
    for p in $(session_procs "$1"); do kill -KILL "$p" 2>/dev/null; done
    echo "FAIL: still running ${END_TIMEOUT} s after the terminal went away, killed:$what"
    return 1
}

# Ends the tmux server of the last pane, if any (the terminal goes away),
# removes its socket and waits for the pane's processes to end (end_session);
# when one had to be killed the test fails (in the exit trap: 1).
stop_pane() {
    if [ -n "$SOCKET" ]; then
        tm kill-server >/dev/null 2>&1
        [ -n "$SOCKET_PATH" ] && rm -f "$SOCKET_PATH"
    fi
    SOCKET= SOCKET_PATH=
    local sid=$PANE_SID
    PANE_SID=
    [ -z "$sid" ] && return 0
    end_session "$sid" && return 0
    [ -n "$CLEANING" ] && return 1
    exit 1
}

# helper COMMAND...: runs the command in the background until it ends or
# the test does; its process id is in HELPER.  The helper drops this
# test's traps, which would run the cleanup there, and is ended with
# SIGKILL, since it may not have dropped them yet.
helper() {
    ( trap - EXIT HUP INT TERM; "$@" ) &
    HELPER=$!
    HELPERS+=("$HELPER")
}

# stop_helper PID: ends a helper (quietly: no line from the shell about it).
stop_helper() { kill -KILL "$1" 2>/dev/null && wait "$1" 2>/dev/null; }

# At the exit: the test's helpers ended, the last pane stopped (its
# leftovers fail the test), the work directory removed.
cleanup() {
    local rc=$? p
    CLEANING=1
    for p in "${HELPERS[@]}"; do stop_helper "$p"; done
    stop_pane || rc=1
    rm -rf "$WORK"
    exit $rc
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The visible rows of the pane, trailing blanks cut.
screen() { tm capture-pane -p -t e2e; }

# Row N of the pane (1-based).
row() { screen | sed -n "${1}p"; }

# The cursor as "column,row", both 0-based.
cursor() { tm display-message -p -t e2e '#{cursor_x},#{cursor_y}'; }

# The terminal device of the pane.
pane_tty() { tm display-message -p -t e2e '#{pane_tty}'; }

# fail MESSAGE: the test fails with the message and the screen (while the
# pane is there).
fail() {
    local shot
    echo "FAIL: $*"
    if shot=$(screen 2>/dev/null); then
        echo "--- screen (cursor at $(cursor)) ---"
        printf '%s\n' "$shot" | sed 's/$/|/'
        echo "--------------"
    fi
    exit 1
}

# open_pane COLS LINES COMMAND: runs the shell command COMMAND (bash, in the
# directory $WORK) in a fresh pane of a tmux server of its own; the pane
# before is stopped first (stop_pane).  A watch in the pane ends the server
# once the test's shell is gone while the terminal is still there.  "hold"
# at the end of COMMAND keeps the pane, and what it shows, until its
# terminal goes away (also with SIGHUP ignored).
open_pane() {
    local w=$1 h=$2 cmd=$3
    stop_pane
    PANE_NO=$((PANE_NO + 1))
    SOCKET=mox-e2e-$$-$PANE_NO
    {
        echo 'cd "$(dirname "$0")"'
        printf '( while kill -0 %d 2>/dev/null && [ -t 3 ]; do sleep 0.5; done\n' "$$"
        printf '  [ -t 3 ] && tmux -L %q -f /dev/null kill-server ) 3<&0 </dev/null >/dev/null 2>&1 &\n' "$SOCKET"
        echo 'hold() { trap - HUP; while [ -t 0 ]; do sleep 0.5; done; }'
        printf '%s\n' "$cmd"
    } > "$WORK/pane$PANE_NO.sh"
    # bash, not sh: printf %q quotes an argument with control characters
    # (an Escape in a -c text) as $'...', which only bash reads back.
    tm new-session -d -s e2e -x "$w" -y "$h" "bash $WORK/pane$PANE_NO.sh" ||
        fail "cannot start tmux"
    SOCKET_PATH=$(tm display-message -p '#{socket_path}')
    PANE_SID=$(tm display-message -p -t e2e '#{pane_pid}')
}

# start_pane COLS LINES ARG...: runs mox with the arguments in a fresh pane
# (open_pane).  Before it: the line "e2e: start" and the terminal modes in
# stty.before; after it: "[exit N]" and the modes in stty.after.  The
# editor's process id goes to mox.pid.  PANE_PREFIX (such as "env TERM=x")
# and PANE_SUFFIX (such as "< /dev/null") are put around the command line
# as they are.
start_pane() {
    local w=$1 h=$2 cmd
    shift 2
    stop_pane
    rm -f "$WORK/stty.before" "$WORK/stty.after" "$WORK/mox.pid"
    cmd=$(
        echo 'stty -a > stty.before'
        echo 'echo "e2e: start"'
        printf '%s sh -c %q %q' "${PANE_PREFIX:-}" 'echo $$ > mox.pid; exec "$0" "$@"' "$MOX"
        printf ' %q' "$@"
        echo " ${PANE_SUFFIX:-}"
        echo 'rc=$?'
        echo 'stty -a > stty.after'
        echo 'echo "[exit $rc]"'
        echo 'hold'
    )
    open_pane "$w" "$h" "$cmd"
}

# wait_until WHAT COMMAND...: until the command succeeds, polling every
# 50 ms for at most $TIMEOUT seconds; then the test fails.
wait_until() {
    local what=$1 end=$((SECONDS + TIMEOUT))
    shift
    until "$@"; do
        [ $SECONDS -ge $end ] && fail "timed out waiting for $what"
        sleep 0.05
    done
}

on_screen() { screen | grep -qF -- "$1"; }
row_matches() { row "$1" | grep -qE -- "$2"; }
cursor_at() { [ "$(cursor)" = "$1" ]; }

# wait_for TEXT: until TEXT (a fixed string) is on the screen.
wait_for() { wait_until "'$1'" on_screen "$1"; }

# wait_row N REGEX: until row N matches the extended regular expression.
wait_row() { wait_until "row $1 to match '$2'" row_matches "$1" "$2"; }

# wait_cursor COL,ROW: until the cursor is there (0-based).
wait_cursor() { wait_until "the cursor at $1" cursor_at "$1"; }

# wait_settled: until the screen and the cursor stay the same for 0.1 s.
wait_settled() {
    local end=$((SECONDS + TIMEOUT)) last now
    last=$(screen; cursor)
    while :; do
        sleep 0.1
        now=$(screen; cursor)
        [ "$now" = "$last" ] && return
        last=$now
        [ $SECONDS -ge $end ] && fail "the screen does not settle"
    done
}

# wait_exit N: until the editor has left with status N.
wait_exit() {
    wait_for "[exit "
    screen | grep -qF "[exit $1]" || fail "expected exit status $1"
}

# keys KEY...: tmux key names (Up, Escape, C-c) or literal text (-l).
keys() { tm send-keys -t e2e "$@"; }

# expect_screen FIRST LAST: rows FIRST..LAST equal the lines on stdin
# (each ending in '|', which marks where the row ends).
expect_screen() {
    local first=$1 last=$2
    local want got
    want=$(sed 's/|$//')
    got=$(screen | sed -n "${first},${last}p")
    if [ "$want" != "$got" ]; then
        echo "--- expected rows $first..$last ---"
        printf '%s\n' "$want" | sed 's/$/|/'
        fail "rows $first..$last differ"
    fi
}

# same_modes: the terminal modes after the editor equal those before it.
same_modes() {
    [ -s "$WORK/stty.before" ] && [ -s "$WORK/stty.after" ] || fail "terminal modes not recorded"
    diff "$WORK/stty.before" "$WORK/stty.after" >/dev/null ||
        fail "terminal modes changed: $(diff "$WORK/stty.before" "$WORK/stty.after")"
}

# make_bytes FILE N: N bytes counting 00, 01, ... FF, 00, ...
make_bytes() {
    local block i
    block=$(printf '\\%03o' $(seq 0 255))
    : > "$1"
    for ((i = 0; i < $2; i += 256)); do printf "$block" >> "$1"; done
    truncate -s "$2" "$1"
}

# wait_pos HEX: until the position display shows the address (8 hex digits).
wait_pos() { wait_for "$1  \\"; }

# cell_look ROW COL: how the cell at row ROW, column COL (both 1-based) is
# drawn, from the SGR sequences of capture-pane -e, as
# "bold=B rev=R fg=F bg=B" with F and B "d" for the terminal's default or
# a colour number (0..7, 8..15 bright).
cell_look() {
    tm capture-pane -p -e -t e2e | sed -n "${1}p" | awk -v want="$2" '
    function reset() { bold = 0; rev = 0; fg = "d"; bg = "d" }
    BEGIN { reset(); col = 0 }
    {
        s = $0
        while (length(s) > 0) {
            if (substr(s, 1, 2) == "\033[") {
                t = substr(s, 3)
                end = match(t, /[@-~]/)       # the final byte of the sequence
                seq = substr(t, 1, end - 1); final = substr(t, end, 1); s = substr(t, end + 1)
                if (final != "m") continue
                n = split(seq == "" ? "0" : seq, p, ";")
                for (i = 1; i <= n; i++) {
                    v = p[i] + 0
                    if (v == 0) reset()
                    else if (v == 1) bold = 1
                    else if (v == 22) bold = 0
                    else if (v == 7) rev = 1
                    else if (v == 27) rev = 0
                    else if (v >= 30 && v <= 37) fg = v - 30
                    else if (v == 39) fg = "d"
                    else if (v >= 40 && v <= 47) bg = v - 40
                    else if (v == 49) bg = "d"
                    else if (v >= 90 && v <= 97) fg = v - 90 + 8
                    else if (v >= 100 && v <= 107) bg = v - 100 + 8
                    else if ((v == 38 || v == 48) && p[i + 1] == 5) {
                        if (v == 38) fg = p[i + 2] + 0; else bg = p[i + 2] + 0
                        i += 2
                    }
                }
                continue
            }
            col++
            if (col == want) { printf "bold=%d rev=%d fg=%s bg=%s\n", bold, rev, fg, bg; exit }
            s = substr(s, 2)
        }
    }
    END { if (col < want) printf "bold=%d rev=%d fg=%s bg=%s\n", bold, rev, fg, bg }'
}
