#!/usr/bin/env bash
# Instructions duotap spends loading a capture file, beside the floor it
# cannot go under: the platform calls the load makes (the file read, the
# text box emptied, one line inserted per 96 characters).  callgrind counts
# only inside CARREGAR; what is left after the platform calls is the load's
# own work (finding the line ends, cutting the lines).  Instruction counts
# do not move with the machine's load, so two builds can be set side by
# side on a shared machine.
#
#   bench/load_instructions.sh BUILD_DIR [MIB]      (default 1 MiB)
#
# Prints: total (CARREGAR, inclusive), floor (its platform calls), own
# (total - floor) and total / floor.
set -euo pipefail

build=${1:?usage: bench/load_instructions.sh BUILD_DIR [MIB]}
mib=${2:-1}
command -v valgrind >/dev/null || { echo "load_instructions: valgrind is needed" >&2; exit 1; }

dir=$(mktemp -d /tmp/load_instructions.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# A saved capture: whole "Rxx "/"Txx " entries and no line end, as duotap
# writes it.
awk -v n=$((mib * 1048576)) 'BEGIN { for (k = 0; 4 * k < n; k++)
    printf "%s%02x ", (k % 3 ? "R" : "T"), (k * 37) % 256 }' >"$dir/in.txt"
printf 'answer %s\ncommit CARREGAR\ncommit SORTIR\n' "$dir/in.txt" >"$dir/script"

RTE_UI=headless RTE_SCRIPT="$dir/script" RTE_COM1="$dir/no-com1" \
    RTE_COM2="$dir/no-com2" XDG_CONFIG_HOME="$dir/config" \
    valgrind --tool=callgrind --callgrind-out-file="$dir/cg" \
    --toggle-collect='CARREGAR*' "$build/bin/duotap" >/dev/null 2>"$dir/log" ||
    { cat "$dir/log" >&2; exit 1; }

# Inclusive counts of CARREGAR and of the platform calls made from it.
callgrind_annotate --inclusive=yes --threshold=100 "$dir/cg" >"$dir/annotated" 2>/dev/null
count() {
    awk -v f="$1" 'index($0, f) && /\[/ { gsub(",", "", $1); print $1; exit }' \
        "$dir/annotated"
}
total=$(count ':CARREGAR(')
floor=0
for call in FileSelectPopup GetFileInfo FileToArray ResetTextBox InsertTextBoxLine; do
    n=$(count ":$call(")
    floor=$((floor + ${n:-0}))
done
[ -n "$total" ] && [ "$floor" -gt 0 ] || { echo "load_instructions: no counts" >&2; exit 1; }
awk -v t="$total" -v f="$floor" -v m="$mib" 'BEGIN {
    printf "load of %d MiB: total %d, floor %d, own %d, total/floor %.2f\n",
        m, t, f, t - f, t / f }'
