#!/bin/sh
# Runs every fuzz target of a build for a set time, all at once, and fails
# when any of them finds a crash, a sanitizer report, a leak or a hang.
#
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET ...]
#
# Each target starts from its seed corpus in fuzz/corpus/<target> (read only).
# What it learns is kept in $FUZZ_CORPUS_DIR/<target> when that is set, so a
# later run goes on from there, and thrown away otherwise. Logs and crashing
# inputs go to BUILD_DIR/fuzz-logs and BUILD_DIR/fuzz-artifacts/<target>; the
# fuzzers run in a scratch directory so nothing is written into the source
# tree.
set -u
build=$(cd "$1" && pwd)
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")" && pwd)
targets=${*:-$(cd "$build/bin" && ls fuzz_* 2>/dev/null)}
[ -n "$targets" ] || { echo "no fuzz targets in $build/bin"; exit 1; }

# The largest input a target takes: the machine's ROM part, the assembler's
# whole sources; the others need only short inputs.
max_len() {
    case $1 in
    fuzz_machine | fuzz_monitor_session) echo 24576 ;;
    fuzz_assembler | fuzz_video | fuzz_state) echo 8192 ;;
    *) echo 4096 ;;
    esac
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
corpus=${FUZZ_CORPUS_DIR:-$scratch/corpus}
mkdir -p "$corpus" "$build/fuzz-logs"
corpus=$(cd "$corpus" && pwd)
for t in $targets; do
    mkdir -p "$corpus/$t" "$build/fuzz-artifacts/$t" "$scratch/$t"
    (cd "$scratch/$t" && "$build/bin/$t" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=2560 -max_len="$(max_len "$t")" -print_final_stats=1 \
        -artifact_prefix="$build/fuzz-artifacts/$t/" \
        "$corpus/$t" "$source_dir/corpus/$t" \
        >"$build/fuzz-logs/$t.log" 2>&1; echo $? >"$scratch/$t.rc") &
done
wait

failed=0
passes=0
failures=0
for t in $targets; do
    rc=$(cat "$scratch/$t.rc" 2>/dev/null || echo 1)
    last=$(grep -E '^#[0-9]+' "$build/fuzz-logs/$t.log" | tail -n 1)
    if [ "$rc" = 0 ]; then
        passes=$((passes + 1))
        echo "$t: ok: $last"
    else
        failed=1
        failures=$((failures + 1))
        echo "$t: FAILED (exit $rc), log $build/fuzz-logs/$t.log, inputs in $build/fuzz-artifacts/$t"
        grep -E -A 30 'ERROR|WARNING: Leak|deadly signal|timeout|runtime error|invariant|disassembler:|assembler:' \
            "$build/fuzz-logs/$t.log" | head -n 60
    fi
done
echo "fuzz: $passes passed, $failures failed"
exit $failed
