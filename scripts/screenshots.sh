#!/usr/bin/env bash
# Makes docs/screenshots/*.png, a picture of every panel of both programs as
# the window backend shows it, with some traffic in the text boxes: duotap
# captures from a virtual line (linesim), divport dumps its input queues.
#
#   scripts/screenshots.sh BUILD_DIR
#
# Runs on a private X server (xvfb-run) with openbox managing it, so the
# pictures show the windows with a window manager's frame, as users get
# them; no display of one's own is needed.
set -euo pipefail

build=${1:?usage: scripts/screenshots.sh BUILD_DIR}
if [ -z "${SCREENSHOTS_INNER:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "screenshots: xvfb-run is missing (package xvfb)" >&2; exit 1; }
    command -v openbox >/dev/null || { echo "screenshots: openbox is missing (package openbox)" >&2; exit 1; }
    exec env SCREENSHOTS_INNER=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/virtual_line.sh"
bin=$(cd "$build/bin" && pwd)
out=$root/docs/screenshots
work=$(mktemp -d "${TMPDIR:-/tmp}/screenshots.XXXXXX")
sim=

wm=
cleanup() {
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
    if [ -n "$wm" ]; then kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# openbox with a home of its own (its default theme, no one's settings);
# it is ready once it answers for the desktops it manages.
HOME=$work XDG_CONFIG_HOME=$work/config openbox --sm-disable >"$work/openbox.out" 2>&1 &
wm=$!
for _ in $(seq 100); do
    xdotool get_num_desktops >/dev/null 2>&1 && break
    sleep 0.05
done
xdotool get_num_desktops >/dev/null 2>&1 || { echo "screenshots: openbox did not start:" >&2; cat "$work/openbox.out" >&2; exit 1; }

mkdir -p "$out"
start_line "$bin/linesim" "$work/line" "$work/linesim.out" ||
    { echo "screenshots: linesim did not start:" >&2; cat "$work/linesim.out" >&2; exit 1; }

unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export RTE_UI=qt
export RTE_COM1=$work/line/com1 RTE_COM2=$work/line/com2 RTE_PORTIO=emulate
export XDG_RUNTIME_DIR=$work
# Settings of the run's own: the pictures never depend on what a user chose.
export XDG_CONFIG_HOME=$work/config
# The device choosers show what an engineer with two USB adapters sees;
# the line is chosen again before the settings are applied.
adapter1=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
adapter2=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0

run() {  # program script-file
    if ! "$bin/$1" >"$work/$1.out" 2>"$work/$1.err" <&-; then
        echo "screenshots: $1 failed:" >&2
        cat "$work/$1.err" >&2
        exit 1
    fi
}

cat >"$work/duotap.script" <<SCRIPT
commit CONFIG
set 1 8 10400
set 1 10 $adapter1
set 1 11 $adapter2
snap 1 $out/duotap-config.png
set 1 10 $RTE_COM1
set 1 11 $RTE_COM2
commit SCONFI
set 2 10 1
set 2 11 2
commit REBRE
snap 2 $out/duotap-main.png
commit SORTIR
SCRIPT
RTE_SCRIPT=$work/duotap.script run duotap

cat >"$work/divport.script" <<SCRIPT
commit CONFIG1
set 1 6 10400
set 1 10 $adapter1
set 1 11 $adapter2
snap 1 $out/divport-config.png
set 1 10 $RTE_COM1
set 1 11 $RTE_COM2
commit SCONFI
sleep 400
commit REBRE
sleep 400
commit REBRE
snap 2 $out/divport-main.png
commit SORTIR
SCRIPT
RTE_SCRIPT=$work/divport.script run divport

# The html page of a recording, in Debian's chromium.
"$root/scripts/html_screenshots.sh" "$build"

ls -1 "$out"/*.png
