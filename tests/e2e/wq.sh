#!/usr/bin/env bash
# :wq writes the buffer and leaves: the bytes on disk, exit status 0, the
# terminal modes from before, the normal screen back with the version line.
. "$(dirname "$0")/lib.bash" "$@"

# CASE: keys typed before :wq | the :wq line | file to check | its bytes
while IFS='|' read -r name edit line target want; do
    printf 'abcdef' > "$WORK/w.bin"
    rm -f "$WORK/new.bin"
    start_pane 80 25 w.bin
    wait_for '"w.bin" 6 bytes'
    keys -l "$edit"
    wait_row 1 '^00000000  '
    keys :
    keys -l "$line"
    keys Enter
    wait_exit 0
    same_modes
    [ "$(row 1)" = "e2e: start" ] || fail "$name: the normal screen is not back"
    screen | grep -q '^mox version ' || fail "$name: no version line"
    [ "$(cat "$WORK/$target")" = "$want" ] || fail "$name: $target holds '$(cat "$WORK/$target")'"
done <<'CASES'
edited|r58llr5A|wq|w.bin|XbZdef
unchanged|l|wq|w.bin|abcdef
to a new name|r58|wq new.bin|new.bin|Xbcdef
CASES
echo "ok"
