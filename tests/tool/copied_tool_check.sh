#!/usr/bin/env bash
# Installs the tool into a prefix, moves the prefix elsewhere, and checks that the copy, reached
# through a symlink, names no path of the build, has its manual page, and passes the tool check.
#   copied_tool_check.sh CMAKE BUILD_DIR BINDIR MANDIR [RUNNER...]
# BINDIR and MANDIR are the prefix's folders; RUNNER, an emulator's command line, runs the tool.
set -euo pipefail
cmake=$1 build_dir=$2 bindir=$3 mandir=$4
shift 4
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

"$cmake" --install "$build_dir" --prefix "$work/installed" --component Tool >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
copy=$work/opt/tavo
mkdir -p "$work/opt" "$work/bin"
mv "$work/installed" "$copy"
[ -x "$copy/$bindir/tavo-crypt" ] || fail "no $bindir/tavo-crypt in the prefix"
[ -f "$copy/$mandir/man1/tavo-crypt.1" ] || fail "no manual page in $mandir/man1 of the prefix"
! grep -qF "$(cd "$build_dir" && pwd -P)" "$copy/$bindir/tavo-crypt" || fail "the tool names the build folder"
ln -s "$copy/$bindir/tavo-crypt" "$work/bin/tavo-crypt"
"$(dirname "$0")/tool_check.sh" "${runner[@]}" "$work/bin/tavo-crypt"
echo "copied tool check: passed ($copy)"
