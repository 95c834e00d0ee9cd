# Sourced by the window benchmarks, whose command line is BUILD_DIR [RUNS].
#
# "bench_args NAME DEFAULT_RUNS "$@"" reads it into $build, $runs (DEFAULT_RUNS
# when not given) and $bin (BUILD_DIR/bin, absolute); a usage line and exit
# status 2 without a BUILD_DIR.
bench_args() {
    local name=$1 default_runs=$2
    shift 2
    [ -n "${1:-}" ] || { echo "usage: bench/$name.sh BUILD_DIR [RUNS]" >&2; exit 2; }
    build=$1
    runs=${2:-$default_runs}
    bin=$(cd "$build/bin" && pwd)
}

# "on_xvfb NAME "$0" "$@"" runs the calling script again under a private
# Xvfb (xvfb-run picks a free display) and returns only inside that second
# run; the first run ends with it.
on_xvfb() {
    local name=$1
    shift
    [ -n "${RTE_BENCH_ON_XVFB:-}" ] && return 0
    command -v xvfb-run >/dev/null || { echo "$name: xvfb-run is missing (package xvfb)" >&2; exit 1; }
    exec env RTE_BENCH_ON_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}
