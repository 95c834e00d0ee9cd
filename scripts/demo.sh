#!/usr/bin/env bash
# The monitor on a virtual line: starts `linesim kline`, points COM1 and COM2
# at it and runs duotap.  With a display the window opens and you drive it;
# without one a built-in script configures 10400 baud 8N1, captures 2 s,
# prints the table and saves it to BUILD_DIR/demo-capture.txt.
#
#   scripts/demo.sh BUILD_DIR
set -u

build=${1:-build}
if [ ! -d "$build" ]; then
    echo "demo: $build: no such build directory (run make build first)" >&2
    exit 2
fi
build=$(cd "$build" && pwd)
bin=$build/bin
for prog in linesim duotap; do
    if [ ! -x "$bin/$prog" ]; then
        echo "demo: $bin/$prog: not built" >&2
        exit 2
    fi
done

work=$(mktemp -d /tmp/duotap-demo-XXXXXX) || exit 1
sim=
cleanup() {
    if [ -n "$sim" ] && kill -0 "$sim" 2>/dev/null; then
        kill -TERM "$sim" 2>/dev/null
        wait "$sim" 2>/dev/null
    fi
    exec 3<&- 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulator prints its two ports first; read them as they come.
mkfifo "$work/ports" || exit 1
"$bin/linesim" --dir "$work/line" kline > "$work/ports" &
sim=$!
exec 3< "$work/ports"
com1= com2=
for _ in 1 2; do
    if ! IFS=' ' read -r -t 10 -u 3 name path; then
        echo "demo: linesim did not report its ports" >&2
        exit 1
    fi
    case $name in
        COM1) com1=$path ;;
        COM2) com2=$path ;;
    esac
done
if [ -z "$com1" ] || [ -z "$com2" ]; then
    echo "demo: linesim reported no COM1/COM2 paths" >&2
    exit 1
fi
echo "Virtual line: COM1 $com1, COM2 $com2 (a K-line tester and control unit at 10400 baud)"
export RTE_COM1=$com1 RTE_COM2=$com2

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening duotap: configure 10400 baud, 8 data bits, no parity, 1 stop bit, then capture."
    unset RTE_UI RTE_SCRIPT
    "$bin/duotap"
    rc=$?
    [ $rc -eq 0 ] || echo "demo: duotap ended with exit code $rc" >&2
    exit $rc
fi

capture=$build/demo-capture.txt
rm -f "$capture"
script=$work/demo.script
cat > "$script" <<EOF
# Configure both ports: 10400 baud, 8 data bits, no parity, 1 stop bit.
commit CONFIG
set 1 8 10400
set 1 3 8
set 1 4 0
set 1 2 1
commit SCONFI
# Capture for 2 seconds, show the table, save it.
set 2 10 1
set 2 11 2
commit REBRE
print 2 2
answer $capture
commit GUARDAR
commit SORTIR
EOF

echo "No display: running duotap headless with the demo script."
RTE_UI=headless RTE_SCRIPT=$script "$bin/duotap"
rc=$?
if [ $rc -ne 0 ]; then
    echo "demo: duotap ended with exit code $rc" >&2
    exit $rc
fi
if [ ! -s "$capture" ]; then
    echo "demo: $capture: no capture was saved" >&2
    exit 1
fi
echo "Capture saved to $capture ($(wc -c < "$capture") characters)."
