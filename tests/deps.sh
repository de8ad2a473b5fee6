#!/usr/bin/env bash
# tools/deps.sh with a fake dpkg, apt-get and id on PATH: it asks dpkg once
# and installs nothing when every package is there; as root it installs
# exactly the missing packages of deps/debian.txt (with "all", as .ci/run
# asks, also those marked "ci"); as another user it names the command and
# fails.  .ci/run installs through it and names no package of its own, and
# make test and make run check the packages before CMake runs, once even in
# a recursive make.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The list as the file gives it: every package, and those without a mark.
every=$(grep -v '^#' "$src/deps/debian.txt" | awk 'NF { print $1 }' | tr '\n' ' ')
plain=$(grep -v '^#' "$src/deps/debian.txt" | awk 'NF && $2 == "" { print $1 }' | tr '\n' ' ')
tested=$(grep -v '^#' "$src/deps/debian.txt" | awk 'NF && $2 != "ci" { print $1 }' | tr '\n' ' ')
[ -n "$plain" ] && [ "$plain" != "$tested" ] && [ "$tested" != "$every" ] ||
    fail "the list has no plain, test and ci parts: $every"

# The fakes: dpkg -s reports the packages of $FAKE_INSTALLED installed (and
# one as removed, its configuration kept); apt-get and dpkg write each call
# to the log; id -u says $FAKE_UID.
mkdir "$tmp/bin"
cat > "$tmp/bin/dpkg" <<'FAKE'
#!/bin/sh
echo "dpkg $*" >> "$FAKE_LOG"
[ "$1" = -s ] || exit 2
shift
rc=0
for p in "$@"; do
    case " $FAKE_INSTALLED " in
    *" $p "*) printf 'Package: %s\nStatus: install ok installed\n\n' "$p" ;;
    *" $p:removed "*) printf 'Package: %s\nStatus: deinstall ok config-files\n\n' "$p" ;;
    *) echo "dpkg-query: package '$p' is not installed" >&2; rc=1 ;;
    esac
done
exit $rc
FAKE
printf '#!/bin/sh\necho "apt-get $*" >> "$FAKE_LOG"\n' > "$tmp/bin/apt-get"
printf '#!/bin/sh\n[ "$1" = -u ] && echo "$FAKE_UID"\n' > "$tmp/bin/id"
chmod +x "$tmp/bin/"*

# run UID INSTALLED [ARG]: tools/deps.sh with the fakes; its output in out,
# the calls in log, its status in rc.
run() {
    : > "$tmp/log"
    rc=0
    FAKE_UID=$1 FAKE_INSTALLED=$2 FAKE_LOG=$tmp/log PATH="$tmp/bin:$PATH" \
        bash "$src/tools/deps.sh" ${3:+"$3"} > "$tmp/out" 2>&1 || rc=$?
}
calls() { grep -c "^$1 " "$tmp/log" || true; }

# Everything there: one dpkg query, nothing said, nothing installed.
for uid in 0 1000; do
    run $uid "$every" all
    [ $rc = 0 ] || fail "all installed, uid $uid: status $rc"
    [ ! -s "$tmp/out" ] || fail "all installed, uid $uid: said $(cat "$tmp/out")"
    [ "$(calls dpkg)" = 1 ] || fail "all installed: dpkg called $(calls dpkg) times"
    [ "$(calls apt-get)" = 0 ] || fail "all installed: apt-get called"
done
[ "$(grep '^dpkg ' "$tmp/log")" = "dpkg -s $(echo $every)" ] || fail "the query: $(cat "$tmp/log")"

# Root on a fresh machine: "all" installs the whole list, as .ci/run asks;
# "test" the packages that make test needs; without either, those of the
# editor's own build (make run).
run 0 "" all
[ $rc = 0 ] || fail "root, all: status $rc: $(cat "$tmp/out")"
[ "$(grep '^apt-get install' "$tmp/log")" = "apt-get install -y -qq $(echo $every)" ] ||
    fail "root, all: $(cat "$tmp/log")"
run 0 "" test
[ "$(grep '^apt-get install' "$tmp/log")" = "apt-get install -y -qq $(echo $tested)" ] ||
    fail "root, test: $(cat "$tmp/log")"
run 0 ""
[ "$(grep '^apt-get install' "$tmp/log")" = "apt-get install -y -qq $(echo $plain)" ] ||
    fail "root: $(cat "$tmp/log")"
grep -q '^apt-get update' "$tmp/log" || fail "root: no apt-get update"

# Root, two missing (one removed with its configuration kept): those two.
first=${plain%% *}
last=$(echo $plain | awk '{ print $NF }')
rest=$(echo " $plain " | sed "s/ $first / /; s/ $last / $last:removed /")
run 0 "$rest"
[ "$(grep '^apt-get install' "$tmp/log")" = "apt-get install -y -qq $first $last" ] ||
    fail "root, two missing: $(cat "$tmp/log")"

# Another user: the command to run, status 1, nothing installed.
run 1000 "${plain#* }"
[ $rc = 1 ] || fail "user, one missing: status $rc"
grep -qx "    sudo apt-get install $first" "$tmp/out" || fail "user, one missing: said $(cat "$tmp/out")"
[ "$(calls apt-get)" = 0 ] || fail "user: apt-get called"

# .ci/run installs through the script with "all", never by itself.
grep -q '^bash tools/deps.sh all$' "$src/.ci/run" || fail ".ci/run does not call tools/deps.sh all"
if grep -qE 'apt-get|dpkg' "$src/.ci/run"; then fail ".ci/run installs packages of its own"; fi

# make: the check before CMake (make run of the editor's own packages only);
# a recursive make checks once; NODEPS=1 skips.
# (The make that runs these tests passes its settings on: they are cleared.)
mk() { env -u NODEPS -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make "$@"; }
plan=$(mk -n -C "$src" test BUILD="$tmp/b" 2>/dev/null)
[ "$(printf '%s\n' "$plan" | grep -n . | grep -m1 -E 'tools/deps.sh|cmake' | cut -d: -f2-)" = "bash tools/deps.sh test" ] ||
    fail "make test does not check before cmake: $plan"
plan=$(mk -n -C "$src" run BUILD="$tmp/b" 2>/dev/null)
[ "$(printf '%s\n' "$plan" | grep -m1 -E 'tools/deps.sh|cmake')" = "bash tools/deps.sh" ] ||
    fail "make run does not check before cmake: $plan"
[ "$(mk -n -C "$src" sanitize BUILD="$tmp/b" 2>/dev/null | grep -c 'tools/deps.sh')" = 1 ] ||
    fail "make sanitize checks more than once"
if mk -n -C "$src" test NODEPS=1 BUILD="$tmp/b" 2>/dev/null | grep -q 'tools/deps.sh'; then
    fail "NODEPS=1 still checks"
fi
echo "deps: ok"
