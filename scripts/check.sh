#!/usr/bin/env bash
# make check's steps, one after the other, each shown as it runs; the
# last line printed is the verdict: what ran and passed (the format check,
# each build, each build's tests, the fuzzers), or the first step that
# failed and what had passed before it.  The exit status is the failed
# step's (0 when all passed), so make check fails as it always did.
#
#   scripts/check.sh MAKE BUILD ASAN FUZZ NOQT JOBS
#
# MAKE is the make to run the Makefile's own targets with (format-check,
# the builds, fuzz); BUILD, ASAN, FUZZ and NOQT its build folders.
set -uo pipefail

make=${1:?usage: scripts/check.sh MAKE BUILD ASAN FUZZ NOQT JOBS}
build=${2:?} asan=${3:?} fuzz=${4:?} noqt=${5:?} jobs=${6:?}

logs=$(mktemp -d "${TMPDIR:-/tmp}/check.XXXXXX")
trap 'rm -rf "$logs"' EXIT

passed=()  # what passed so far, in words, in order
step=0

# run NAME COMMAND...: runs the step with its output shown and kept in
# $logs/NAME; on a failure prints the verdict and ends with its status.
run() {
    local name=$1 status
    shift
    step=$((step + 1))
    "$@" 2>&1 | tee "$logs/$name"
    status=${PIPESTATUS[0]}
    if [ "$status" -ne 0 ]; then
        local before="nothing"
        [ ${#passed[@]} -gt 0 ] && before=$(IFS=';'; echo "${passed[*]}" | sed 's/;/; /g')
        echo "make check FAILED at step $step, $name (exit status $status); passed before it: $before"
        exit "$status"
    fi
}

# The tests of a build as its ctest summed them up: "711/711" when all
# passed, "711 (708 passed, 3 skipped)" when some were skipped (ctest
# counts a skipped test among the passed).
tests_of() {
    local log=$logs/$1 line total failed skipped
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    skipped=$(grep -cE '\(Skipped\)$' "$log")
    if [ -z "$total" ]; then
        echo "(no count)"
    elif [ "$skipped" -gt 0 ]; then
        echo "$total ($((total - failed - skipped)) passed, $skipped skipped)"
    else
        echo "$((total - failed))/$total"
    fi
}

run format-check "$make" --no-print-directory format-check
passed+=("format clean")
for b in build build-asan build-fuzz build-noqt; do
    run "$b" "$make" --no-print-directory "$b"
done
passed+=("4 builds ($build, $asan, $fuzz, $noqt)")

run "tests-$build" sh -c "cd '$build' && ctest --output-on-failure -j $jobs"
passed+=("tests $build $(tests_of "tests-$build")")
run "tests-$asan" sh -c "cd '$asan' && ctest --output-on-failure -j $jobs"
passed+=("tests $asan $(tests_of "tests-$asan")")
run "no-qt-link" sh -c "if ldd '$noqt/bin/duotap' | grep -q libQt6; then
    echo '$noqt/bin/duotap links Qt'; exit 1; fi"
passed+=("$noqt/bin/duotap without Qt")
run "tests-$noqt" sh -c "cd '$noqt' && ctest --output-on-failure -j $jobs"
passed+=("tests $noqt $(tests_of "tests-$noqt")")

run fuzz "$make" --no-print-directory fuzz
fuzzers=$(grep -cE '^fuzz_[a-z]+: [0-9]+ s$' "$logs/fuzz")
runs=$(awk -F': *' '/^stat::number_of_executed_units/ { n += $NF } END { print n + 0 }' "$logs/fuzz")
passed+=("$fuzzers fuzzers ($runs runs)")

echo "make check passed: $(IFS=';'; echo "${passed[*]}" | sed 's/;/; /g')"
