#!/usr/bin/env bash
# A file too big for the memory there is: "Out of memory" on the normal
# screen (standard error) after the terminal is given back, exit status 1,
# modes restored.
. "$(dirname "$0")/lib.bash" "$@"

truncate -s 1G "$WORK/big.bin"
# Make the allocation of the 1 GiB buffer fail: a limit on the address
# space, or, for a binary built with AddressSanitizer (which cannot start
# under such a limit), its own cap on the size of one allocation.
if ldd "$MOX" 2>/dev/null | grep -q libasan; then
    PANE_PREFIX="env ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64"
else
    PANE_PREFIX="ulimit -v 262144;"
fi
start_pane 80 25 big.bin
wait_exit 1
[ "$(row 1)" = "e2e: start" ] || fail "the normal screen is not back"
screen | grep -qxF 'Out of memory' || fail "no out-of-memory line"
same_modes
echo "ok"
