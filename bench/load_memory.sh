#!/bin/bash
# What a large capture file costs in memory once loaded: duotap's peak
# resident set (/usr/bin/time -v) for `answer FILE`, `commit CARREGAR`,
# with the window backend on a private Xvfb beside the headless backend
# (the model's lines alone) and beside the same window run without a load,
# for files of 6 and 60 MiB of saved capture text.
#
#   bench/load_memory.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/on_xvfb.sh"
bench_args load_memory 1 "$@"
on_xvfb load_memory "$0" "$@"
command -v /usr/bin/time >/dev/null || { echo "load_memory: /usr/bin/time is missing (package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line=$(for i in $(seq 0 23); do printf 'R%02x ' "$i"; done)
peak() {  # UI SCRIPT: the run's peak resident set in MiB
    RTE_UI=$1 RTE_SCRIPT=$2 XDG_CONFIG_HOME=$work/config \
        RTE_COM1=$work/no-com1 RTE_COM2=$work/no-com2 \
        /usr/bin/time -f '%M' -o "$work/rss" "$bin/duotap" >/dev/null 2>&1
    awk '{ printf "%.0f", $1 / 1024 }' "$work/rss"
}
printf 'commit SORTIR\n' >"$work/none.txt"
printf '%-8s %10s %10s %10s %12s\n' file headless window no-load window/file
for mib in 6 60; do
    f=$work/cap$mib.txt
    # yes and tr end on SIGPIPE once head has its bytes.
    (set +o pipefail; yes "$line" | tr -d '\n' | head -c $((mib << 20)) >"$f")
    printf 'answer %s\ncommit CARREGAR\n' "$f" >"$work/load.txt"
    h=$(peak headless "$work/load.txt")
    q=$(peak qt "$work/load.txt")
    n=$(peak qt "$work/none.txt")
    printf '%-8s %10s %10s %10s %12s\n' "$mib MiB" "$h MiB" "$q MiB" "$n MiB" \
        "$(awk -v q="$q" -v m="$mib" 'BEGIN { printf "%.1fx", q / m }')"
done
