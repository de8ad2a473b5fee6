#!/usr/bin/env bash
# The install rules put mox, moxview (a link to it), mox.1 and moxview.1 (a
# link to it) under DESTDIR/PREFIX; uninstall removes exactly those.  The
# installed program names its manual "man mox", the build tree's the page
# of the source tree.
set -eu
build=$1
src=$(cd "$(dirname "$0")/.." && pwd)
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/moxtest

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
root=$dest$prefix
fail() { echo "FAIL: $*"; exit 1; }
[ -x "$root/bin/mox" ] || fail "bin/mox not installed"
[ "$(readlink "$root/bin/moxview")" = mox ] || fail "bin/moxview is not a link to mox"
[ -f "$root/share/man/man1/mox.1" ] || fail "mox.1 not installed"
[ "$(readlink "$root/share/man/man1/moxview.1")" = mox.1 ] || fail "moxview.1 is not a link to mox.1"
cmp -s "$root/share/man/man1/mox.1" "$src/doc/mox.1" || fail "mox.1 differs from doc/mox.1"
"$root/bin/moxview" -c 2>/dev/null && fail "usage error expected"
usage=$("$root/bin/moxview" -c 2>&1 || true)
[ "$usage" = "Usage: moxview [-R] [-k] [-d] [-c command] [-f script] file ..." ] || fail "usage line: $usage"

# The manual as each copy names it: the installed one where make install
# put it, the one of the build tree in the source tree.
[ "$("$root/bin/mox" --help | tail -n 1)" = "The manual: man mox" ] ||
    fail "installed: $("$root/bin/mox" --help | tail -n 1)"
[ "$("$build/mox" --help | tail -n 1)" = "The manual: man -l $src/doc/mox.1" ] ||
    fail "build tree: $("$build/mox" --help | tail -n 1)"

make -s -C "$src" uninstall DESTDIR="$dest" PREFIX="$prefix" >/dev/null
left=$(find "$root" -type f -o -type l)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "install: ok"
