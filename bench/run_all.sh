#!/usr/bin/env bash
# Every benchmark figure of bench/README.md, in one run on one machine:
# the machine and the build first, then rte_bench (all benchmarks, three
# repetitions, aggregates), the launch figures under Xvfb, a capture
# file loaded end to end through duotap in the Qt backend, and the two-port
# recorders beside each other (make bench-deps installs the peers).  Everything
# printed also goes to OUT.
#
#   bench/run_all.sh BUILD_DIR [OUT]      (make bench: BUILD_DIR=build)
set -euo pipefail

build=${1:?usage: bench/run_all.sh BUILD_DIR [OUT]}
out=${2:-$build/bench-results.txt}
bin=$(cd "$build/bin" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

exec > >(tee "$out") 2>&1

echo "== machine"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "commit:  $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "cpus:    $(nproc) x $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "kernel:  $(uname -r)"
echo "build:   $(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (before)"

echo
echo "== rte_bench"
"$bin/rte_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

echo
echo "== launch under Xvfb (bench/gui_launch.sh, 10 runs)"
"$here/gui_launch.sh" "$build" 10

echo
echo "== quitting, with and without a file dialog before (bench/quit_after_dialog.sh, 5 runs)"
"$here/quit_after_dialog.sh" "$build" 5

echo
echo "== a busy ten-minute K-line's html page (bench/html_report.sh)"
"$here/html_report.sh" "$build"

echo
echo "== capture file loaded through duotap, Qt backend, offscreen (3 runs)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Whole "Rxx " entries, 24 to a 96-character line: 10,923 lines for 1 MiB.
awk -v n=10923 'BEGIN { for (i = 0; i < n; i++) { l = ""; for (j = 0; j < 24; j++) l = l sprintf("R%02x ", (i * 24 + j) % 256); printf "%s", l } }' >"$work/1.txt"
for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$work/1.txt"; done >"$work/10.txt"
printf 'commit SORTIR\n' >"$work/none.script"
for size in 1 10; do
    printf 'answer %s\ncommit CARREGAR\ncommit SORTIR\n' "$work/$size.txt" >"$work/$size.script"
done
run_ms() {  # wall time of one duotap run with script $1, in ms
    local t0 t1
    t0=$(date +%s%N)
    env -u RTE_TRACE RTE_UI=qt QT_QPA_PLATFORM=offscreen RTE_SCRIPT="$1" \
        RTE_COM1="$work/none1" RTE_COM2="$work/none2" "$bin/duotap" >/dev/null 2>&1 </dev/null
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
}
for size in 1 10; do
    for run in 1 2 3; do
        base=$(run_ms "$work/none.script")
        load=$(run_ms "$work/$size.script")
        echo "${size} MiB run $run: with load ${load} ms, without ${base} ms, load adds $((load - base)) ms"
    done
done

echo
# The flood's length: 60 s by default, FLOOD_SECONDS=600 for the ten
# minutes of bench/README.md.
flood=${FLOOD_SECONDS:-60}
echo "== two-port recorders beside each other (bench/peers, load $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin/recorder_peers" flood --seconds "$flood" --baud 921600 || echo "recorder_peers: exit status $?"
"$bin/recorder_peers" flood --seconds "$flood" || echo "recorder_peers: exit status $?"
"$bin/recorder_peers" exchanges --rounds 200 || echo "recorder_peers: exit status $?"

echo
echo "load:    $(cut -d' ' -f1-3 /proc/loadavg) (after)"
