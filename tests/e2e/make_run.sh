#!/usr/bin/env bash
# make run FILE=... (the README's command) opens the one file named, blanks
# and a quote in its name included (the packages not checked: tests/deps.sh
# does that, and a test installs nothing).  It runs in
# the build directory of the binary under test, when the Makefile made it
# (its stamp is there); otherwise there is nothing to check.
. "$(dirname "$0")/lib.bash" "$@"

BUILD_DIR=$(dirname "$MOX")
SRC=$(cd "$(dirname "$0")/../.." && pwd)
if [ ! -f "$BUILD_DIR/.configured" ] || ! command -v make >/dev/null 2>&1; then
    echo "the binary was not built by the Makefile: make run not checked"
    exit 77
fi

printf 'AB' > "$WORK/name with blanks"
printf 'CD' > "$WORK/it's odd"
for f in "name with blanks" "it's odd"; do
    open_pane 80 25 "make -s -C $(printf %q "$SRC") run NODEPS=1 BUILD=$(printf %q "$BUILD_DIR") FILE=$(printf %q "$WORK/$f"); echo \"[exit \$?]\"; hold"
    wait_for "\"$WORK/$f\" 2 bytes"
    keys Z Z
    wait_exit 0
done
echo "ok"
