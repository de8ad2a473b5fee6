#!/usr/bin/env bash
# No key is lost: keys typed before the first screen is drawn, a long hex
# string pasted into input mode in one burst, and a long -c text all arrive
# whole and in order; the bytes written show it.
. "$(dirname "$0")/lib.bash" "$@"

# hex_of N SEED: N bytes as a hex string (lower case), the bytes in $WORK/want.
hex_of() {
    local n=$1 seed=$2 i hex=""
    : > "$WORK/want"
    for ((i = 0; i < n; i++)); do
        hex+=$(printf '%02x' $(((i * 7 + seed) & 255)))
    done
    printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" > "$WORK/want"
    printf '%s' "$hex"
}

same_bytes() {
    cmp -s "$WORK/want" "$WORK/$1" ||
        fail "$1 differs from what was typed: $(cmp "$WORK/want" "$WORK/$1" 2>&1)"
}

# Keys sent the moment the pane starts, before the editor has drawn
# anything (most of them before it even runs).
printf 'abcd' > "$WORK/early.bin"
start_pane 80 25 early.bin
keys -l 'r41ll'
keys -l 'r42:wq'
keys Enter
wait_exit 0
[ "$(cat "$WORK/early.bin")" = "AbBd" ] || fail "early keys: $(od -c "$WORK/early.bin")"

# A paste of 2000 bytes as 4000 hex digits into append input.
hex=$(hex_of 2000 5)
start_pane 80 25 -c ':set memmove' paste.bin
wait_row 25 '^:set memmove$'
keys A
tm set-buffer -b burst "$hex"
tm paste-buffer -b burst -t e2e
keys Escape
keys :
keys -l 'wq'
keys Enter
wait_exit 0
same_bytes paste.bin

# A long -c text: 480 bytes typed in hex by the command line's keystrokes.
hex=$(hex_of 480 11)
start_pane 80 25 -c ':set memmove' -c "A${hex}"$'\033' -c ':wq' long.bin
wait_exit 0
same_bytes long.bin
echo "ok"
