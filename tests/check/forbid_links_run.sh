#!/usr/bin/env bash
# rte_forbid_links() (cmake/forbid_links.cmake), tried on small projects
# of its own: a program that reaches a forbidden library, directly, through
# a static library's private link, through an interface library or an
# alias, must fail the configuration naming it; one that keeps clear of it
# must configure.
#
#   tests/check/forbid_links_run.sh SOURCE_DIR
set -uo pipefail
src=$(cd "${1:?usage: forbid_links_run.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/forbid.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# project NAME LINKS: a program `tool` linking LINKS, beside a library
# `engine` (forbidden), a static `serial` that links `util` privately,
# and whatever each case adds before the program.
project() {
    local dir=$work/$1
    mkdir -p "$dir"
    echo 'int main() { return 0; }' >"$dir/main.cpp"
    echo 'int f() { return 0; }' >"$dir/lib.cpp"
    cat >"$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(forbid_case LANGUAGES CXX)
include($src/cmake/forbid_links.cmake)
add_library(engine STATIC lib.cpp)
add_library(util STATIC lib.cpp)
add_library(serial STATIC lib.cpp)
target_link_libraries(serial PRIVATE util)
$3
add_executable(tool main.cpp)
target_link_libraries(tool PRIVATE $2)
rte_forbid_links(TARGET tool FORBID engine)
CMAKE
    cmake -S "$dir" -B "$dir/build" >"$dir/log" 2>&1
}

# name | the program's links | what the case adds (commands parted by
# " / ") | 1: refused, 0: configures
cases=(
    "clear|serial||0"
    "direct|serial engine||1"
    "private|serial|target_link_libraries(util PRIVATE engine)|1"
    "interface|door|add_library(door INTERFACE) / target_link_libraries(door INTERFACE engine)|1"
    "alias|serial|add_library(rte::engine ALIAS engine) / target_link_libraries(util PUBLIC rte::engine)|1"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name links extra refused <<<"$c"
    extra=${extra// \/ /$'\n'}  # " / " parts the case's CMake commands
    project "$name" "$links" "$extra"
    status=$?
    if [ "$refused" = 1 ]; then
        [ $status -ne 0 ] || fail "$name: configured, though tool reaches engine"
        grep -q "tool links engine" "$work/$name/log" ||
            fail "$name: the refusal does not name the link: $(tail -5 "$work/$name/log")"
    else
        [ $status -eq 0 ] || fail "$name: refused: $(tail -5 "$work/$name/log")"
    fi
done

[ $failures -eq 0 ] && echo "forbid_links: ${#cases[@]} cases as expected"
exit $((failures > 0))
