#!/usr/bin/env bash
# Makes docs/screenshots/taprec-html-whole.png and taprec-html-exchange.png:
# the html page of an 8 s linesim K-line session, as Debian's chromium
# (headless, through its DevTools protocol) shows it: the whole recording,
# and one exchange zoomed in until the bytes and the gaps are written.
#
#   scripts/html_screenshots.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: scripts/html_screenshots.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x /usr/bin/chromium ] || { echo "html_screenshots: chromium is missing (package chromium)" >&2; exit 1; }
. "$root/scripts/virtual_line.sh"
bin=$(cd "$build/bin" && pwd)
out=$root/docs/screenshots
work=$(mktemp -d "${TMPDIR:-/tmp}/html-screenshots.XXXXXX")
sim=
cleanup() {
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
start_line "$bin/linesim" "$work/line" "$work/linesim.out" ||
    { echo "html_screenshots: linesim did not start:" >&2; cat "$work/linesim.out" >&2; exit 1; }
"$bin/taprec" --com1 "$work/line/com1" --com2 "$work/line/com2" --seconds 8 -o "$work/session.csv"
"$bin/taprec" --from "$work/session.csv" -o "$work/session.html" 2>/dev/null
mkdir -p "$out"
# The exchange: the first ReadDataByLocalIdentifier answered, from its
# request to the end of its answer, picked as a click on its row picks it
# (1600 pixels wide: room for the hex of every byte of it).
printf '%s\n' \
    "key 0" "shot $out/taprec-html-whole.png" \
    "eval (function(){for(let i=0;i<taprec.rows;i++){const r=taprec.row(i);if(r.s=='ReadDataByLocalIdentifier'&&r.p==2&&r.v=='ok'){const q=taprec.row(i-1);taprec.view(q.a-taprec.byteTime-1000,r.z+1000);window.shot=i;document.getElementById('d').scrollTop=(i-3)*16;return i;}}return -1;})()" \
    "clickat new Promise(function(r){requestAnimationFrame(function(){const e=document.querySelector('#d .r[data-i=\"'+window.shot+'\"]');const b=e.getBoundingClientRect();r([b.left+40,b.top+8]);});})" \
    "shot $out/taprec-html-exchange.png" |
    python3 "$root/tests/support/page_driver.py" "file://$work/session.html" 1600 900
ls -1 "$out"/taprec-html-*.png
