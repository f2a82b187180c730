#!/usr/bin/env bash
# Checks that the committed manual page, docs/tavo-crypt.1, is what cmake/manual.cmake makes of
# its source, docs/tavo-crypt.md, and of the CHANGELOG's newest version today; and that groff
# sets it on an 80-column terminal without a warning and without a line beyond 80 columns (the
# tool's messages quoted whole aside), naming no page of the repository as if it were installed.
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

# As man sets it for MANWIDTH=80: a line length of 78.
groff -t -man -Tutf8 -rLL=78n -ww -P-cbou "$source_dir/docs/tavo-crypt.1" >"$work/page.txt" 2>"$work/groff.txt"
if [ -s "$work/groff.txt" ]; then
  cat "$work/groff.txt" >&2
  echo "FAIL: groff warns about docs/tavo-crypt.1" >&2
  exit 1
fi
widest=$(grep -v '^ *tavo-crypt: ' "$work/page.txt" | LC_ALL=C.UTF-8 wc -L)
if [ "$widest" -gt 80 ]; then
  echo "FAIL: docs/tavo-crypt.1 has lines of $widest columns, more than 80" >&2
  exit 1
fi
# A page of the repository is named with its path in the source tree: none is installed.
unplaced=$(tr -s ' \n' '  ' <"$work/page.txt" | grep -oE '[A-Za-z0-9_./-]+\.md( in the source tree)?' |
           grep -v ' in the source tree$' || true)
if [ -n "$unplaced" ]; then
  echo "FAIL: docs/tavo-crypt.1 names pages that are not installed with it: $unplaced" >&2
  exit 1
fi
echo "docs/tavo-crypt.1 is made from docs/tavo-crypt.md and fits 80 columns"
