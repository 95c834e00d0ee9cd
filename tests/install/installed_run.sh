#!/usr/bin/env bash
# The installed programs run where they land: `cmake --install` into a
# scratch prefix, the tree then moved, and the installed duotap started
# headless from another working directory with a script that configures,
# captures from a virtual line and saves; installed, its file dialog
# starts in the user's home.
#
#   tests/install/installed_run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: installed_run.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/run_common.sh"

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
for f in bin/duotap bin/divport bin/taprec share/duotap/tapcore.uir share/duotap/divport.uir \
         share/applications/duotap.desktop share/applications/divport.desktop \
         share/icons/hicolor/scalable/apps/duotap.svg \
         share/icons/hicolor/scalable/apps/divport.svg \
         share/man/man1/duotap.1 share/man/man1/divport.1 \
         share/man/man1/taprec.1; do
    [ -e "$work/prefix/$f" ] || fail "not installed: $f"
done
# Nothing of the build tree is needed any more: the tree is moved.
mv "$work/prefix" "$work/moved"
check_run "$work/moved" "$build/bin/linesim"
echo "installed_run: ok"
