#!/bin/sh
# The html page of a busy K-line recording: its size beside the csv's, how
# long `taprec --from` takes to make it, how long Debian's chromium
# (headless, driven through its DevTools protocol) takes to open it beside
# the same browser opening an empty page in the same run, how long one
# drawing of the timeline takes, and the frames while panning it.
#   bench/html_report.sh [BUILD]     (default build)
set -eu
BUILD=${1:-build}
TAPREC=$BUILD/bin/taprec
DRIVER=$(dirname "$0")/../tests/support/page_driver.py
[ -x /usr/bin/chromium ] || { echo "html_report: chromium is not installed"; exit 0; }
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# A tester asking for a long block again and again at 10400 baud: its
# request, the unit's 255-byte answer 25-30 ms later, the next request
# 55-60 ms after that (P2 and P3 near their minimums), bytes back to back.
# Ten minutes of it, and the 600 000 bytes a busy line's recording holds.
gen() {
python3 - "$1" "$2" <<'PY'
import sys, random
random.seed(29)
bt = 961538  # ns, 10400 8N1
rows, t = [], 0
def frame(b):
    return b + [sum(b) & 0xFF]
limit = int(sys.argv[2])
while len(rows) < limit if limit > 1000 else t < limit * 10**9:
    t += random.randint(55, 60) * 10**6
    for b in frame([0x82, 0x10, 0xF1, 0x21, 0x01]):
        t += bt; rows.append((t, 1, b))
    t += random.randint(25, 30) * 10**6
    data = [0x61, 0x01] + [random.randrange(256) for _ in range(252)]
    for b in frame([0x80, 0xF1, 0x10, len(data)] + data):
        t += bt; rows.append((t, 2, b))
with open(sys.argv[1], "w") as f:
    f.write("time,port,dir,value,hex\n")
    for t, p, b in rows:
        f.write("%d.%06d,COM%d,%s,%d,0x%02X\n" % (t // 10**9, t // 1000 % 10**6, p, "RT"[p - 1], b, b))
PY
}
now() { date +%s.%N; }
echo > "$T/empty.html"
for what in "600 10min" "600000 600kB"; do
    set -- $what
    name=$2
    gen "$T/$name.csv" "$1"
    start=$(now)
    "$TAPREC" --from "$T/$name.csv" -o "$T/$name.html" 2>"$T/taprec.err"
    made=$(now)
    "$TAPREC" --from "$T/$name.csv" -o "$T/$name.frames" 2>/dev/null
    bytes=$(($(wc -l <"$T/$name.csv") - 1))
    last=$(tail -n 1 "$T/$name.csv" | cut -d, -f1)
    frames=$(grep -vc '^#' "$T/$name.frames")
    echo "html_report: $name: $bytes bytes over $last s, $frames frame lines"
    echo "html_report: $name: csv $(stat -c %s "$T/$name.csv") bytes, html $(stat -c %s "$T/$name.html") bytes," \
         "made by taprec --from in $(echo "$start $made" | awk '{printf "%.2f", $2 - $1}') s"
    # Each try: an empty page, then the report, in one browser; the time
    # from asking for the page to its load (its script has drawn by then).
    # Then the timeline drawn 20 times at the whole recording and at 10 s,
    # and a drag across it at each, every frame's interval and every long
    # task (over 50 ms) the browser saw.
    draw='(function(){const v=taprec.view();const out=[];for(const s of [v[1]-v[0],1e7]){const d=[];for(let k=0;k<20;k++){const t=performance.now();taprec.view(v[0]+k*1000,v[0]+k*1000+s);d.push(performance.now()-t);}d.sort(function(a,b){return a-b;});out.push((s/1e6).toFixed(0)+" s view: median "+d[10].toFixed(1)+" ms, max "+d[19].toFixed(1)+" ms");}taprec.view(v[0],v[1]);return out.join("; ");})()'
    watch='(function(){window.benchStop=0;window.benchFrames=[];window.benchLong=[];new PerformanceObserver(function(l){for(const e of l.getEntries())benchLong.push(e.duration);}).observe({entryTypes:["longtask"]});let last=performance.now();function f(t){benchFrames.push(t-last);last=t;if(!window.benchStop)requestAnimationFrame(f);}requestAnimationFrame(f);return 1;})()'
    report='(function(){window.benchStop=1;const d=benchFrames.slice(1).sort(function(a,b){return a-b;});const n=d.length;return n+" frames, median "+d[n>>1].toFixed(1)+" ms, 95th "+d[Math.floor(n*0.95)].toFixed(1)+" ms, longest "+d[n-1].toFixed(1)+" ms; long tasks: "+benchLong.length+(benchLong.length?" (longest "+Math.max.apply(null,benchLong).toFixed(0)+" ms)":"");})()'
    # A browser started for the page alone, as a click on the file starts
    # one: until its DOM is dumped, beside the same for an empty page.
    sandbox=""; [ "$(id -u)" = 0 ] && sandbox=--no-sandbox
    cold() {
        a=$(now)
        chromium $sandbox --headless --disable-gpu --disable-quic --no-first-run \
            --disable-background-networking --disable-component-update \
            --disable-sync --user-data-dir="$T/profile" --dump-dom "file://$1" \
            >"$T/dom" 2>/dev/null
        b=$(now)
        echo "$a $b" | awk '{printf "%.2f", $2 - $1}'
    }
    e=$(cold "$T/empty.html")
    p=$(cold "$T/$name.html")
    echo "html_report: $name: a browser started for it: an empty page in $e s, the report in $p s" \
         "($(grep -o 'data-ready="[0-9]*"' "$T/dom" || echo "not drawn"))"
    for k in 1 2 3; do
        printf '%s\n' "opentime file://$T/empty.html" "opentime file://$T/$name.html" \
            "eval document.body.dataset.ready" "eval $draw" \
            "key 0" "eval $watch" "drag 100 350 1100 350 60" "drag 1100 350 100 350 60" "eval $report" \
            "eval taprec.view(0,1e7).join()" "eval $watch" "drag 100 350 1100 350 60" "drag 1100 350 100 350 60" "eval $report" \
            | python3 "$DRIVER" about:blank 1200 700 >"$T/out" 2>&1 || true
        if grep -q '^! ' "$T/out"; then echo "html_report: $name: try $k: $(grep '^! ' "$T/out" | head -n 1)"; continue; fi
        v() { sed -n "$1p" "$T/out" | cut -c3-; }
        echo "html_report: $name: try $k: chromium opens an empty page in $(v 1) s, the report in $(v 2) s (data-ready $(v 3))"
        echo "html_report: $name: try $k: drawing the timeline: $(v 4)"
        echo "html_report: $name: try $k: panning the whole recording: $(v 6)"
        echo "html_report: $name: try $k: panning a 10 s view: $(v 9)"
    done
done
