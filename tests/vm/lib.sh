# What every case's /case.sh may use (sourced from it): the ports, the
# driver's counts, the programs run headless with a script, and waits on
# what the guest can see.  Every wait is bounded; one that runs out says
# so in a mark and fails the case.

# /proc/tty/driver/serial's count NAME (tx, rx, brk, fe, pe, oe) of UART
# line LINE (0 = ttyS0); empty when the driver shows none.
count() {
    awk -v l="$1:" -v k="$2:" '$1 == l {
        for (i = 2; i <= NF; i++) if (index($i, k) == 1) print substr($i, length(k) + 1)
    }' /proc/tty/driver/serial
}

# The marks the host reads: both COM UARTs' transmit and receive counts.
counts() {
    for l in 0 1; do
        echo "@@tx$l $(count $l tx)"
        echo "@@rx$l $(count $l rx)"
    done
}

# until_true WHAT COMMAND...: runs COMMAND every 10 ms until it succeeds,
# for at most 30 s.
until_true() {
    what=$1
    shift
    n=0
    until "$@"; do
        n=$((n + 1))
        if [ "$n" -gt 3000 ]; then
            echo "@@timeout $what"
            return 1
        fi
        sleep 0.01
    done
}

rx_at_least() { [ "$(count "$1" rx)" -ge "$2" ]; }
# has_open PID FILE: whether process PID holds FILE open (its redirections
# are there from the fork on, the files it opens itself only once it has).
has_open() {
    for f in /proc/"$1"/fd/*; do
        [ "$(readlink "$f")" = "$2" ] && return 0
    done
    return 1
}
holds() { grep -q -F -- "$2" "$1" 2>/dev/null; }

# start PROGRAM SCRIPT [VAR=VALUE...] [ARG...]: the program, headless,
# its script from the file SCRIPT (none when -), its trace in
# /tmp/PROGRAM.trace, with those variables and arguments, in the
# background ($pid).  Its transcript goes to the console as it is written.
start() {
    prog=$1 script=$2
    shift 2
    : >"/tmp/$prog.trace"
    set -- RTE_TRACE="/tmp/$prog.trace" "$@"
    [ "$script" = - ] || set -- RTE_SCRIPT="$script" "$@"
    # env takes the leading VAR=VALUE words; the program goes in front of
    # the first word that is none.
    n=$#
    i=0
    placed=0
    for a in "$@"; do
        i=$((i + 1))
        if [ "$placed" = 0 ] && ! case "$a" in *=*) true ;; *) false ;; esac; then
            set -- "$@" "/rte/$prog"
            placed=1
        fi
        set -- "$@" "$a"
    done
    [ "$placed" = 1 ] || set -- "$@" "/rte/$prog"
    shift "$n"
    env "$@" </dev/null 2>"/tmp/$prog.err" &
    pid=$!
}

# finish: waits for the program started last and marks its exit status
# and each line of its stderr.
finish() {
    wait "$pid"
    echo "@@status $?"
    sed 's/^/@@err /' "/tmp/$prog.err"
}
