#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time. Usage: fuzz.sh BUILD-DIR SECONDS
#
# New inputs go to BUILD-DIR/fuzz-corpus/<target> (the seeds in tests/fuzz/
# stay as they are); a finding is saved in BUILD-DIR/findings/<target>/ and
# fails the run. Copy it to tests/fuzz/regressions/<target>/ once it is fixed,
# so that every test run replays it.
set -u
cd "$(dirname "$0")/.."
# Absolute paths: the diary target works inside its own scratch directory.
build=$(cd "$1" && pwd)
seeds=$PWD/tests/fuzz
seconds=${2:-60}
export SDL_VIDEODRIVER=dummy

failed=0
for target in diary info font; do
    case $target in
        diary) max_len=16384 ;;
        info) max_len=4096 ;;
        font) max_len=8192 ;;
    esac
    corpus="$build/fuzz-corpus/$target"
    findings="$build/findings/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$corpus" "$findings"
    "$build/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "$seeds/corpus/$target" "$seeds/regressions/$target" >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    size=$(ls "$corpus" | wc -l)
    if [ "$status" -eq 0 ]; then
        echo "fuzz: $target: ${runs:-?} inputs in ${seconds}s, corpus of $size, no finding"
    else
        failed=1
        echo "fuzz: $target: FINDING (exit status $status), see $log:"
        grep -E 'fuzz finding|ERROR|SUMMARY|Test unit written' "$log" | head -n 20
    fi
done
exit "$failed"
