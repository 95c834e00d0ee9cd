#!/usr/bin/env bash
# How long duotap takes to quit (Sortir by its access key, to the process
# gone), after a file dialog was opened and cancelled and without one, on a
# private Xvfb with openbox, driven by xdotool.  RUNS of each, median and
# range; the figure includes xdotool's own start (a few ms).
#
#   bench/quit_after_dialog.sh BUILD_DIR [RUNS]
set -euo pipefail

. "$(dirname "$0")/on_xvfb.sh"
bench_args quit_after_dialog 5 "$@"
on_xvfb quit_after_dialog "$0" "$@"

work=$(mktemp -d)
wm=
cleanup() {
    if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
HOME=$work XDG_CONFIG_HOME=$work/config openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do xdotool get_num_desktops >/dev/null 2>&1 && break; sleep 0.05; done

unset QT_QPA_PLATFORM WAYLAND_DISPLAY RTE_SCRIPT RTE_TRACE
export RTE_UI=qt RTE_COM1=$work/none1 RTE_COM2=$work/none2 XDG_CONFIG_HOME=$work/config

# A window that goes while xdotool looks makes it fail (BadWindow): again.
find_win() {  # NAME [TRIES of 50 ms]
    local id
    for _ in $(seq "${2:-200}"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.05
    done
    echo "quit_after_dialog: no window named $1" >&2
    return 1
}

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%s (%s..%s)", m, a[1], a[NR]}'; }

one() {  # dialog|none: prints the quit time in ms
    "$bin/duotap" >/dev/null 2>&1 </dev/null &
    local pid=$! w t0 t1
    w=$(find_win "duotap: monitor")
    xdotool windowactivate --sync "$w"
    if [ "$1" = dialog ]; then
        # Carregar: the main panel's last control, Shift+Tab then Enter.
        # A key sent before the window has the focus is lost: try again.
        local d=
        for _ in 1 2 3; do
            xdotool windowactivate --sync "$w" key --delay 30 shift+Tab Return
            d=$(find_win "Nom de l'arxiu a llegir" 40) && break
        done
        [ -n "$d" ] || { kill "$pid"; wait "$pid" || true; echo "quit_after_dialog: no dialog" >&2; exit 1; }
        xdotool windowactivate --sync "$d" key Escape
        while xdotool search --onlyvisible --name "Nom de l'arxiu a llegir" >/dev/null 2>&1; do sleep 0.02; done
        xdotool windowactivate --sync "$w"
    fi
    t0=$(date +%s%N)
    xdotool key alt+s
    wait "$pid"
    t1=$(date +%s%N)
    # The next run starts once this one's windows are all gone.
    while xdotool search --onlyvisible --name "duotap: monitor" >/dev/null 2>&1; do sleep 0.02; done
    echo $(((t1 - t0) / 1000000))
}

for mode in ${MODES:-none dialog}; do
    times=()
    for _ in $(seq "$runs"); do times+=("$(one "$mode")"); done
    printf 'quit, %-6s  ms %s\n' "$mode" "$(printf '%s\n' "${times[@]}" | median)"
done
