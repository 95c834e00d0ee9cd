#!/bin/sh
# The html page of a busy ten-minute K-line recording: its size beside the
# csv's, how long `taprec --from` takes to make it, and how long Debian's
# chromium (headless) takes to open it until its script has drawn the
# lanes, beside the same browser opening an empty page in the same run.
#   bench/html_report.sh [BUILD]     (default build)
set -eu
BUILD=${1:-build}
TAPREC=$BUILD/bin/taprec
[ -x /usr/bin/chromium ] || { echo "html_report: chromium is not installed"; exit 0; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# A tester asking for a long block again and again at 10400 baud: its
# request, the unit's 255-byte answer 25-50 ms later, the next request
# 55-100 ms after that, bytes back to back.
python3 - "$T/busy.csv" <<'PY'
import sys, random
random.seed(29)
bt = 961538  # ns, 10400 8N1
rows, t = [], 0
def frame(b):
    return b + [sum(b) & 0xFF]
while t < 600 * 10**9:
    t += random.randint(55, 100) * 10**6
    for b in frame([0x82, 0x10, 0xF1, 0x21, 0x01]):
        t += bt; rows.append((t, 1, b))
    t += random.randint(25, 50) * 10**6
    data = [0x61, 0x01] + [random.randrange(256) for _ in range(252)]
    for b in frame([0x80, 0xF1, 0x10, len(data)] + data):
        t += bt; rows.append((t, 2, b))
with open(sys.argv[1], "w") as f:
    f.write("time,port,dir,value,hex\n")
    for t, p, b in rows:
        f.write("%d.%06d,COM%d,%s,%d,0x%02X\n" % (t // 10**9, t // 1000 % 10**6, p, "RT"[p - 1], b, b))
PY
now() { date +%s.%N; }
start=$(now)
"$TAPREC" --from "$T/busy.csv" -o "$T/busy.html" 2>"$T/taprec.err"
made=$(now)
"$TAPREC" --from "$T/busy.csv" -o "$T/busy.frames" 2>/dev/null
echo > "$T/empty.html"
open_page() {
    # as root chromium's sandbox does not start
    sandbox=""; [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
    a=$(now)
    chromium $sandbox --headless --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update \
        --disable-sync --user-data-dir="$T/profile" --dump-dom "file://$1" \
        >"$T/dom" 2>/dev/null
    b=$(now)
    echo "$a $b" | awk '{printf "%.2f", $2 - $1}'
}
bytes=$(($(wc -l <"$T/busy.csv") - 1))
frames=$(grep -vc '^#' "$T/busy.frames")
echo "html_report: $bytes bytes over 600 s, $frames frame lines"
echo "html_report: csv $(stat -c %s "$T/busy.csv") bytes, html $(stat -c %s "$T/busy.html") bytes," \
     "made by taprec --from in $(echo "$start $made" | awk '{printf "%.2f", $2 - $1}') s"
for k in 1 2 3; do
    e=$(open_page "$T/empty.html")
    p=$(open_page "$T/busy.html")
    drawn=$(grep -o 'data-ready="[0-9]*"' "$T/dom" || echo "not drawn")
    echo "html_report: try $k: chromium opens an empty page in $e s, the report in $p s ($drawn)"
done
