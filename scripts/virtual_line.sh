# Sourced by the scripts and tests that run a program on a virtual line.
#
# start_line LINESIM DIR LOG: linesim's kline scenario at 10400 baud (a
# tester and a control unit) on the line DIR, in the background, its pid in
# $sim for the caller's clean-up and its output in LOG.  Returns once both
# ports, DIR/com1 and DIR/com2, are there; 1 when linesim ended first or the
# ports did not come within 10 s (LOG then says why).
start_line() {
    local linesim=$1 dir=$2 log=$3
    "$linesim" --dir "$dir" --baud 10400 kline >"$log" 2>&1 &
    sim=$!
    for _ in $(seq 100); do
        [ -e "$dir/com1" ] && [ -e "$dir/com2" ] && return 0
        kill -0 "$sim" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
