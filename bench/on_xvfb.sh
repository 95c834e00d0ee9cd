# Sourced by the window benchmarks: "on_xvfb NAME "$0" "$@"" runs the
# calling script again under a private Xvfb (xvfb-run picks a free
# display) and returns only inside that second run; the first run ends
# with it.
on_xvfb() {
    local name=$1
    shift
    [ -n "${RTE_BENCH_ON_XVFB:-}" ] && return 0
    command -v xvfb-run >/dev/null || { echo "$name: xvfb-run is missing (package xvfb)" >&2; exit 1; }
    exec env RTE_BENCH_ON_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}
