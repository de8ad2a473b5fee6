#!/usr/bin/env bash
# Bytes the terminal backend writes for one cursor step (l) and one page
# (^F), beside the number of screen cells that changed.  The editor runs in a
# tmux pane of 80 x 25; pipe-pane collects what it writes, capture-pane shows
# the screen before and after each key.
#   bench/tty_bytes.sh path/to/mox
set -eu
mox=${1:?usage: tty_bytes.sh path/to/mox}
command -v tmux >/dev/null || { echo "tty_bytes: tmux not installed"; exit 0; }
dir=$(mktemp -d)
sock=moxbench$$
trap 'tmux -L $sock kill-server 2>/dev/null; rm -rf "$dir"' EXIT
head -c 65536 /dev/urandom >"$dir/data"
tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 "TERM=xterm-256color $mox $dir/data"
sleep 0.5
tmux -L $sock pipe-pane -O "cat >>$dir/out"
sleep 0.2

changed() { # cells that differ between two captures
  python3 - "$1" "$2" <<'PY'
import sys
a = open(sys.argv[1], encoding="latin-1").read().split("\n")
b = open(sys.argv[2], encoding="latin-1").read().split("\n")
n = 0
for r in range(max(len(a), len(b))):
    x = a[r] if r < len(a) else ""
    y = b[r] if r < len(b) else ""
    w = max(len(x), len(y))
    x, y = x.ljust(w), y.ljust(w)
    n += sum(1 for i in range(w) if x[i] != y[i])
print(n)
PY
}

measure() { # key, label
  tmux -L $sock capture-pane -p >"$dir/before"
  local s0; s0=$(stat -c %s "$dir/out" 2>/dev/null || echo 0)
  tmux -L $sock send-keys "$1"
  sleep 0.4
  tmux -L $sock capture-pane -p >"$dir/after"
  local s1; s1=$(stat -c %s "$dir/out")
  local bytes=$((s1 - s0)) cells; cells=$(changed "$dir/before" "$dir/after")
  awk -v l="$2" -v b=$bytes -v c=$cells 'BEGIN { printf "%-28s %6d bytes written  %5d cells changed  ratio %.2f\n", l, b, c, (c ? b / c : b) }'
}

measure l "one cursor step (l)"
measure C-f "one page (^F)"
