#!/usr/bin/env bash
# Launch figures of the window backend under Xvfb: time from exec to the
# main panel mapped on the X server, and resident memory one second later.
# bench/map_probe.cpp takes both from outside (it starts the program,
# watches the display, reads /proc, then ends the program with SIGTERM), so
# the programs carry no measuring code; ten runs of each program and of
# bench/bare_window.cpp (a bare Qt6 window, the anchor), median and range
# printed.
#
#   bench/gui_launch.sh BUILD_DIR [RUNS]
set -euo pipefail

. "$(dirname "$0")/on_xvfb.sh"
bench_args gui_launch 10 "$@"
on_xvfb gui_launch "$0" "$@"

unset QT_QPA_PLATFORM WAYLAND_DISPLAY RTE_SCRIPT RTE_TRACE
export RTE_UI=qt
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%s (%s..%s)", m, a[1], a[NR]}'; }

for program in duotap divport bare_window; do
    mapped=() rss=()
    for _ in $(seq "$runs"); do
        out=$("$bin/map_probe" "$bin/$program" 2>&1 </dev/null || true)
        m=$(sed -n 's/^mapped_ms=//p' <<<"$out")
        r=$(sed -n 's/^rss_kib=//p' <<<"$out")
        [ -n "$m" ] && [ -n "$r" ] || { echo "gui_launch: $program gave no figures: $out" >&2; exit 1; }
        mapped+=("$m") rss+=("$r")
    done
    printf '%-11s mapped_ms %s   rss_mib %s\n' "$program" \
        "$(printf '%s\n' "${mapped[@]}" | median)" \
        "$(printf '%s\n' "${rss[@]}" | awk '{printf "%.1f\n", $1/1024}' | median)"
done
