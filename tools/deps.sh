#!/usr/bin/env bash
# tools/deps.sh [test|all] - installs the Debian packages of
# deps/debian.txt that this machine lacks: those the editor's build needs
# (make run), with "test" also those marked "test" (make test), with "all"
# also those marked "ci" (.ci/run).  One dpkg query tells what is installed, so a
# machine that has everything pays only that.  As root the missing packages
# are installed with apt-get; otherwise the command that installs them is
# printed and the status is 1.  Where there is no dpkg (not Debian) nothing
# is checked.
set -eu
list="$(cd "$(dirname "$0")/.." && pwd)/deps/debian.txt"
want=()
while read -r pkg mark _; do
    case $pkg in '' | '#'*) continue ;; esac
    case ${mark:-}:${1:-} in
    test:test | test:all | ci:all | :*) ;;
    *) continue ;;
    esac
    want+=("$pkg")
done < "$list"
command -v dpkg >/dev/null 2>&1 || exit 0

# The packages dpkg reports fully installed ("Status: install ok installed").
installed=" $(dpkg -s "${want[@]}" 2>/dev/null |
    awk '/^Package:/ { p = $2 } /^Status:/ && $NF == "installed" { printf "%s ", p }')"
missing=()
for pkg in "${want[@]}"; do
    case $installed in *" $pkg "*) ;; *) missing+=("$pkg") ;; esac
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" = 0 ]; then
    echo "deps: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}"
else
    echo "mox needs Debian packages that are not installed: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
