# What the install and package tests share: a scratch folder, a virtual
# line, and the run of an installed duotap checked from the outside.
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/virtual_line.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/rte-install.XXXXXX")
sim=
cleanup() {
    if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# check_run TREE LINESIM: TREE holds bin/ and share/ as installed.
check_run() {
    local tree=$1 linesim=$2
    start_line "$linesim" "$work/line" "$work/linesim.out" ||
        fail "linesim did not start: $(cat "$work/linesim.out")"
    mkdir -p "$work/elsewhere" "$work/home"
    cat >"$work/script" <<SCRIPT
commit CONFIG
set 1 8 10400
commit SCONFI
print 2 5
set 2 10 1
set 2 11 2
commit REBRE
print 2 2
answer captura.txt
commit GUARDAR
title 2
SCRIPT
    (cd "$work/elsewhere" &&
     env -u DISPLAY -u WAYLAND_DISPLAY RTE_UI=headless RTE_SCRIPT="$work/script" \
         RTE_COM1="$work/line/com1" RTE_COM2="$work/line/com2" \
         HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
         timeout 60 "$tree/bin/duotap" >"$work/out" 2>"$work/err") ||
        fail "duotap ended with $?: $(cat "$work/err")"
    grep -qx '|Configurat!|' "$work/out" || fail "not configured: $(cat "$work/out" "$work/err")"
    grep -qE '^\|[RT][0-9a-f]{2} ' "$work/out" || fail "nothing captured: $(cat "$work/out")"
    # Installed, the dialog starts in the home folder, where a user can write.
    grep -qx "dialog Nom de l'arxiu a guardar -> $work/home/captura.txt" "$work/out" ||
        fail "the dialog did not start in the home: $(grep dialog "$work/out")"
    [ -s "$work/home/captura.txt" ] || fail "no capture saved in the home"
    # The virtual line's links, named as they were chosen.
    grep -q '^title 2: duotap: .* — COM1: line/com1, COM2: line/com2$' "$work/out" ||
        fail "the title does not name the devices: $(grep title "$work/out")"
    # The recorder, installed beside it, records the same line.
    (cd "$work/elsewhere" &&
     env HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
         timeout 60 "$tree/bin/taprec" --com1 "$work/line/com1" \
         --com2 "$work/line/com2" --seconds 1 -o "$work/home/rec.csv" \
         >"$work/taprec.out" 2>"$work/taprec.err") ||
        fail "taprec ended with $?: $(cat "$work/taprec.err")"
    grep -qE '^[0-9]+\.[0-9]{6},COM[12],[RT],[0-9]{1,3},0x[0-9A-F]{2}$' "$work/home/rec.csv" ||
        fail "taprec recorded nothing: $(cat "$work/taprec.err")"
    grep -qx '# line 10400 8N1' "$work/home/rec.csv.info" ||
        fail "no details beside the recording: $(cat "$work/taprec.err")"
    [ -z "$(ls -A "$work/elsewhere")" ] || fail "files left in the working directory"
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    sim=
}
