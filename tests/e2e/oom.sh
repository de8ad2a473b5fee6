#!/usr/bin/env bash
# A file too big for the memory there is: "Out of memory" on the normal
# screen (standard error) after the terminal is given back, exit status 1,
# modes restored.
. "$(dirname "$0")/lib.bash" "$@"

# Make the buffer's memory fail: a limit on the address space, which leaves
# no room to map a 1 GiB file nor to read it; or, for a binary built with
# AddressSanitizer (which cannot start under such a limit), its own cap on
# the size of one allocation, under which a file too small to be mapped
# cannot be read.
if ldd "$MOX" 2>/dev/null | grep -q libasan; then
    truncate -s 60M "$WORK/big.bin"
    PANE_PREFIX="env ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=16"
else
    truncate -s 1G "$WORK/big.bin"
    PANE_PREFIX="ulimit -v 262144;"
fi
start_pane 80 25 big.bin
wait_exit 1
[ "$(row 1)" = "e2e: start" ] || fail "the normal screen is not back"
screen | grep -qxF 'Out of memory' || fail "no out-of-memory line"
same_modes
echo "ok"
