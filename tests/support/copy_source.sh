#!/usr/bin/env bash
# Copies the source tree's files, as a checkout holds them (no build folders, no .cache/), to DEST.
#   copy_source.sh SOURCE_DIR DEST
set -euo pipefail
source=$1 dest=$2
mkdir -p "$dest"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard) |
    tar -C "$source" --null -T - -cf - | tar -C "$dest" -xf -
else
  tar -C "$source" --exclude=./build --exclude=./.cache -cf - . | tar -C "$dest" -xf -
fi
