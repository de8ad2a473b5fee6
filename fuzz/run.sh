#!/usr/bin/env bash
# run.sh BUILD_DIR SECONDS [TARGET...] - runs each fuzz target for SECONDS on
# a copy of its seed corpus (fuzz/corpus/TARGET) and exits non-zero when any
# of them finds something (a crash, a sanitizer report, a violated
# invariant, a hang or a leak).
#
# Work files go to BUILD_DIR/fuzz-work/TARGET: the grown corpus and the
# input of a finding (crash-*, timeout-*, leak-*, oom-*).  Extra options
# for libFuzzer can be given in FUZZ_FLAGS (for example "-jobs=4
# -workers=4 -reload=0" for a longer run: without -reload=0 every worker
# also runs the inputs the others found, which took half the time of the
# key target's workers).  To replay a finding, give the target the
# input by an absolute path (a target changes its working directory):
#   BUILD_DIR/fuzz/fuzz_TARGET "$PWD/BUILD_DIR/fuzz-work/TARGET/artifacts/crash-..."
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS [TARGET...]" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) || exit 2
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(cmdline pattern addr set inschg keys)

# Undefined behaviour is a finding, not a warning to go on after.
# fuzz/ubsan.supp lists the reports that are known and waiting for a fix.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp}
# A smaller quarantine and shorter allocation stacks keep the many small
# allocations of a fresh editor per input cheap.  An allocation above 24 MiB
# (libFuzzer itself needs 20) fails as memory that is not there: a count
# such as 99999999 before an input then takes the editor's "Out of memory"
# path at once instead of copying the bytes typed a hundred million times.
# Counts up to the limit still copy for seconds: hence the long timeout.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:quarantine_size_mb=64:malloc_context_size=10:allocator_may_return_null=1:max_allocation_size_mb=24}
# The targets' scratch directories: in memory where the system offers it.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

failed=()
for t in "${targets[@]}"; do
    exe=$build/fuzz/fuzz_$t
    if [ ! -x "$exe" ]; then
        echo "fuzz: $exe is not built" >&2
        failed+=("$t(not built)")
        continue
    fi
    work=$build/fuzz-work/$t
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$here/corpus/$t/"* "$work/corpus/" 2>/dev/null
    dict=()
    [ -f "$here/mox.dict" ] && dict=(-dict="$here/mox.dict")
    log=$work/log.txt
    echo "fuzz: $t for ${seconds}s"
    # Paths are absolute: the targets change into their scratch directory.
    # The job logs of -jobs (fuzz-N.log) go to the work directory.
    # shellcheck disable=SC2086
    (cd "$work" && "$exe" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=1024 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" "${dict[@]}" ${FUZZ_FLAGS:-} \
        "$work/corpus" </dev/null >"$log" 2>&1)
    rc=$?
    # With -jobs the workers' own logs (fuzz-N.log) hold the counts, and
    # the main log repeats their lines: count each worker once.
    if ls "$work"/fuzz-*.log >/dev/null 2>&1; then logs=("$work"/fuzz-*.log); else logs=("$log"); fi
    execs=$(grep -h 'stat::number_of_executed_units' "${logs[@]}" 2>/dev/null |
            awk '{n += $2} END {print n + 0}')
    secs=$(grep -h 'stat::average_exec_per_sec' "$log" 2>/dev/null | tail -1 | awk '{print $2}')
    # slow-unit-* files only note inputs that took long; they are no finding.
    if [ $rc -ne 0 ] || ls "$work/artifacts/" 2>/dev/null | grep -qv '^slow-unit-'; then
        echo "fuzz: $t FOUND something (exit $rc), $execs executions; log $log"
        grep -h -m1 -A12 -E 'ERROR: |runtime error|invariant violated|deadly signal|timeout' "${logs[@]}" 2>/dev/null | head -40
        for a in "$work/artifacts/"*; do
            [ -f "$a" ] || continue
            case $(basename "$a") in slow-unit-*) continue ;; esac
            echo "fuzz: input $a:"
            od -c "$a" | head -8
        done
        failed+=("$t")
    else
        echo "fuzz: $t ok, $execs executions in ${seconds}s (${secs:-?}/s)"
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: findings in: ${failed[*]}"
    exit 1
fi
echo "fuzz: all targets ran without findings"
