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
         usr/share/man/man1/taprec.1 usr/share/man/man1/linesim.1 \
         usr/bin/linesim; do
    [ -e "$work/root/$f" ] || fail "not in the package: $f"
done

# The description reads as written: no line of it starts with the ";" a
# CMake list would put there, and its last words are in it.
description=$(dpkg-deb -f "$deb" Description)
! grep -q '^ *;' <<<"$description" || fail "the description has list separators: $description"
grep -q 'K-line frames or pcapng\.$' <<<"$description" || fail "the description is cut: $description"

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

# The dissector where Wireshark looks for Lua plugins on this system, and
# tshark with it showing a recording made by the unpacked taprec.
if command -v tshark >/dev/null; then
    lua_dir=$(tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
    [ -n "$lua_dir" ] || fail "tshark names no global Lua plugin folder"
    plugin="$work/root$lua_dir/taprec.lua"
    [ -f "$plugin" ] || fail "the dissector is not in $lua_dir: $(cd "$work/root" && find . -name '*.lua')"
fi
check_run "$work/root/usr" "$build/bin/linesim"
if [ -n "${plugin:-}" ]; then
    start_line "$build/bin/linesim" "$work/line2" "$work/linesim2.out" ||
        fail "linesim did not start: $(cat "$work/linesim2.out")"
    env HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
        timeout 60 "$work/root/usr/bin/taprec" --com1 "$work/line2/com1" \
        --com2 "$work/line2/com2" --seconds 1 -o "$work/home/rec.pcapng" \
        2>"$work/taprec2.err" || fail "taprec: $(cat "$work/taprec2.err")"
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    sim=
    shown=$(tshark -X "lua_script:$plugin" -r "$work/home/rec.pcapng" -T fields \
                -e taprec.port -e taprec.tag -e taprec.bytes 2>"$work/tshark.err") ||
        fail "tshark: $(cat "$work/tshark.err")"
    grep -qE '^COM1	R \(COM1\)	([0-9a-f]{2} ?)+$' <<<"$shown" ||
        fail "tshark shows no COM1 packet with the dissector: $shown"
    grep -qE '^COM2	T \(COM2\)	([0-9a-f]{2} ?)+$' <<<"$shown" ||
        fail "tshark shows no COM2 packet with the dissector: $shown"
fi
echo "package_run: ok ($(basename "$deb"); Depends: $depends)"
