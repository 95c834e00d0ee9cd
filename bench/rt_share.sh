#!/bin/sh
# taprec at real-time priority on a flood, beside an ordinary busy loop on
# the same CPU: how much of that CPU the loop still gets, and how many
# bytes taprec took, for two taprec builds in turns (the one before the
# CPU bound and the one after), and the loop alone.  Needs root (or an
# rtprio limit) for the real-time priority, and taskset.
#   bench/rt_share.sh NEW_TAPREC OLD_TAPREC LINESIM [ROUNDS] [SECONDS]
set -eu
new=$1 old=$2 linesim=$3 rounds=${4:-3} secs=${5:-3}
cpu=$(( $(nproc) - 1 ))
hz=$(getconf CLK_TCK)
dir=$(mktemp -d /tmp/rt-share-XXXXXX)
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$dir"' EXIT
"$linesim" --dir "$dir/line" flood > "$dir/sim.out" &
sim=$!
while ! grep -q '^COM2 ' "$dir/sim.out" 2>/dev/null; do sleep 0.05; done

# CPU ticks (user + system) of a process from /proc/PID/stat.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

loop() {  # an ordinary busy loop on $cpu for $secs; prints its CPU share
    taskset -c "$cpu" sh -c 'while :; do :; done' &
    l=$!
    sleep "$secs"
    t=$(ticks $l)
    kill $l; wait $l 2>/dev/null || true
    echo "$t $hz $secs" | awk '{printf "%.1f", 100 * $1 / $2 / $3}'
}

run() {  # $1: taprec; prints the loop's share, taprec's share and bytes
    taskset -c "$cpu" "$1" --com1 "$dir/line/com1" --com2 "$dir/line/com2" \
        -o /dev/null --seconds "$((secs + 1))" 2> "$dir/rec.err" &
    r=$!
    # Its start line comes once the ports are open and the priority taken.
    n=0
    until grep -q ': recording COM1' "$dir/rec.err" 2>/dev/null; do
        kill -0 $r 2>/dev/null && [ "$n" -lt 500 ] || break
        sleep 0.01; n=$((n + 1))
    done
    t0=$(ticks $r)
    share=$(loop)
    t=$(( $(ticks $r) - t0 ))
    wait $r || true
    bytes=$(sed -n 's/.*COM[12] [^:]*: \([0-9]*\) bytes.*/\1/p' "$dir/rec.err" |
            awk '{s += $1} END {print s}')
    prio=$(grep -c 'real-time priority' "$dir/rec.err" || true)
    echo "$share $(echo "$t $hz $secs" | awk '{printf "%.1f", 100 * $1 / $2 / $3}') $bytes $prio"
}

echo "CPU $cpu, $secs s a run, $rounds rounds; loop % = the ordinary loop's share of the CPU"
for k in $(seq "$rounds"); do
    echo "round $k: alone: loop $(loop) %"
    set -- $(run "$old")
    echo "round $k: taprec before: loop $1 %, taprec $2 %, $3 bytes, real-time: $4"
    set -- $(run "$new")
    echo "round $k: taprec after:  loop $1 %, taprec $2 %, $3 bytes, real-time: $4"
done
