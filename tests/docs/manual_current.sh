#!/usr/bin/env bash
# Checks that the committed manual page, docs/tavo-crypt.1, is what cmake/manual.cmake makes of
# its source, docs/tavo-crypt.md, and of the CHANGELOG's newest version today.
#   manual_current.sh CMAKE SOURCE_DIR WORK_DIR
set -euo pipefail
cmake=$1 source_dir=$2 work=$3

mkdir -p "$work"
"$cmake" -D "output=$work/tavo-crypt.1" -P "$source_dir/cmake/manual.cmake"
if ! cmp -s "$work/tavo-crypt.1" "$source_dir/docs/tavo-crypt.1"; then
  diff -u "$source_dir/docs/tavo-crypt.1" "$work/tavo-crypt.1" | head -n 40 >&2 || true
  echo "FAIL: docs/tavo-crypt.1 is not what docs/tavo-crypt.md makes; run: cmake -P cmake/manual.cmake" >&2
  exit 1
fi
echo "docs/tavo-crypt.1 is made from docs/tavo-crypt.md"
