# Sourced by the scripts and tests that run a program on a virtual line.
#
# start_line LINESIM DIR LOG: linesim's kline scenario at 10400 baud (a
# tester and a control unit) on the line DIR, in the background, its pid in
# $sim for the caller's clean-up and its output in LOG.  Returns once both
# ports, DIR/com1 and DIR/com2, are there; 1 when linesim ended first or did
# not name them within 10 s (LOG then says why).
start_line() {
    local linesim=$1 dir=$2 log=$3 tmp fd line named=0
    # linesim names both ports once their links are made: its first two
    # lines are read as they come, and its end (it failed) ends the read.
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/linesim-start.XXXXXX") || return 1
    mkfifo "$tmp/lines" || { rm -rf "$tmp"; return 1; }
    "$linesim" --dir "$dir" --baud 10400 kline >"$tmp/lines" 2>"$log" &
    sim=$!
    exec {fd}<"$tmp/lines"
    rm -rf "$tmp"
    while [ "$named" -lt 2 ] && IFS= read -r -t 10 line <&"$fd"; do
        printf '%s\n' "$line" >>"$log"
        named=$((named + 1))
    done
    exec {fd}<&-
    [ "$named" -eq 2 ] && [ -e "$dir/com1" ] && [ -e "$dir/com2" ]
}
