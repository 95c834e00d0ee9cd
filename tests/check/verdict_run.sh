#!/usr/bin/env bash
# make check's verdict (scripts/check.sh), tried on stand-ins: a make that
# only says what each of its targets would do, and four small build
# folders whose ctest runs real tests (true, false, a skip).  The last line
# printed must be the verdict and the status the failed step's; each case
# is a folder set up differently.
#
#   tests/check/verdict_run.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?usage: verdict_run.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/verdict.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A stand-in make: format-check and the builds say they ran; fuzz prints
# what the real target prints for two fuzzers.  FAIL_TARGET fails one.
cat >"$work/make" <<'EOF'
#!/bin/sh
target=$2
[ "$target" = "$FAIL_TARGET" ] && { echo "$target: broken"; exit 2; }
case $target in
format-check) echo "clang-format: clean" ;;
fuzz) printf 'fuzz_one: 1 s\nstat::number_of_executed_units: 120\nDone 120 runs in 1 second(s)\nfuzz_two: 1 s\nstat::number_of_executed_units: 80\nDone 80 runs in 1 second(s)\n' ;;
*) echo "built $target" ;;
esac
EOF
chmod +x "$work/make"

# folder DIR TEST...: a build folder whose ctest runs the tests named
# (pass, fail, skip), and a bin/duotap that links what /bin/true does.
folder() {
    local dir=$work/$1 t
    shift
    mkdir -p "$dir/bin"
    cp /bin/true "$dir/bin/duotap"
    : >"$dir/CTestTestfile.cmake"
    for t in "$@"; do
        case $t in
        pass*) echo "add_test($t /bin/true)" ;;
        fail*) echo "add_test($t /bin/false)" ;;
        skip*) echo "add_test($t /bin/sh -c \"exit 77\")"
               echo "set_tests_properties($t PROPERTIES SKIP_RETURN_CODE 77)" ;;
        esac >>"$dir/CTestTestfile.cmake"
    done
}

# verdict CASE STATUS PATTERN: runs the check in $work, wants STATUS and a
# last line matching PATTERN (an extended regular expression).
verdict() {
    local name=$1 want=$2 pattern=$3 out status last
    out=$(cd "$work" && "$src/scripts/check.sh" "$work/make" b a f n 2 2>&1)
    status=$?
    last=$(tail -n 1 <<<"$out")
    [ "$status" = "$want" ] || fail "$name: status $status, not $want"
    grep -qE "$pattern" <<<"$last" || fail "$name: last line '$last' is not /$pattern/"
}

rm -rf "${work:?}"/[bafn]
folder b pass1 pass2 pass3
folder a pass1 pass2 skip1
folder f
folder n pass1
verdict AllPass 0 '^make check passed: format clean; 4 builds \(b, a, f, n\); tests b 3/3; tests a 3 \(2 passed, 1 skipped\); n/bin/duotap without Qt; tests n 1/1; 2 fuzzers \(200 runs\)$'

FAIL_TARGET=build-asan verdict BuildFails 2 \
    '^make check FAILED at step 3, build-asan \(exit status 2\); passed before it: format clean$'
FAIL_TARGET=format-check verdict FormatFails 2 \
    '^make check FAILED at step 1, format-check \(exit status 2\); passed before it: nothing$'
FAIL_TARGET=fuzz verdict FuzzFails 2 \
    'FAILED at step 10, fuzz .*; tests n 1/1$'

folder a pass1 fail1
verdict AsanTestFails 8 \
    '^make check FAILED at step 7, tests-a \(exit status 8\); passed before it: format clean; 4 builds \(b, a, f, n\); tests b 3/3$'

# A headless build whose duotap links Qt fails its own step.
folder a pass1
mkdir -p "$work/fakeqt"
printf '#!/bin/sh\necho "\tlibQt6Core.so.6 => /usr/lib/libQt6Core.so.6"\n' >"$work/fakeqt/ldd"
chmod +x "$work/fakeqt/ldd"
PATH="$work/fakeqt:$PATH" verdict LinksQt 1 \
    '^make check FAILED at step 8, no-qt-link \(exit status 1\); .*tests a 1/1$'

[ "$failures" = 0 ] || exit 1
echo "verdict_run: ok"
