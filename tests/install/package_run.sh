#!/usr/bin/env bash
# The Debian package: built by cpack into a scratch folder, unpacked there
# with dpkg -x (never installed on the machine), its files under /usr,
# the unpacked duotap run headless as an installed one is, and its
# declared dependencies holding every package whose libraries the
# programs link.
#
#   tests/install/package_run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package_run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/run_common.sh"

cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(tail -20 "$work/cpack.log")"
deb=$(ls "$work"/pkg/duotap_*.deb)
[ -f "$deb" ] || fail "no package made"
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/duotap usr/bin/divport usr/bin/taprec usr/share/duotap/tapcore.uir \
         usr/share/duotap/divport.uir usr/share/applications/duotap.desktop \
         usr/share/applications/divport.desktop \
         usr/share/icons/hicolor/scalable/apps/duotap.svg \
         usr/share/man/man1/duotap.1 usr/share/man/man1/divport.1 \
         usr/share/man/man1/taprec.1; do
    [ -e "$work/root/$f" ] || fail "not in the package: $f"
done

# What the programs link themselves (their NEEDED entries; what those
# libraries link in turn their own packages declare), by the package that
# holds each library.
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"
# One package name a line, versions and alternatives dropped.
declared=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/ //g' | grep -v '^$')
for exe in "$work"/root/usr/bin/*; do
    needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    [ -n "$needed" ] || fail "$(basename "$exe") links nothing?"
    for name in $needed; do
        # "NAME => PATH (...)", or "PATH (...)" for the dynamic loader.
        lib=$(ldd "$exe" | awk -v n="$name" '
            $1 == n && $3 ~ /^\// {print $3; exit}
            substr($1, length($1) - length(n)) == "/" n {print $1; exit}')
        [ -n "$lib" ] || fail "$(basename "$exe"): $name not found"
        real=$(readlink -f "$lib")
        owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$real" 2>/dev/null || true)
        owner=${owner%%:*}
        [ -n "$owner" ] || fail "$lib (linked by $(basename "$exe")) belongs to no package"
        grep -qxF "$owner" <<<"$declared" ||
            fail "$(basename "$exe") links $lib from $owner, not declared in: $depends"
    done
done

check_run "$work/root/usr" "$build/bin/linesim"
echo "package_run: ok ($(basename "$deb"); Depends: $depends)"
