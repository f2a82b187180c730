#!/usr/bin/env bash
# Configures the project in a new build folder, as a first configure does, with the set-up cache
# CACHE (SCRATCH-cache, when named, starts empty too); then names the files that the cache
# folder holds at its top ("none" for none).
#   configure_fresh.sh SCRATCH CACHE CMAKE ARGS...
set -euo pipefail
scratch=$1 cache=$2 cmake=$3
shift 3
rm -rf "$scratch" "$scratch-cache"
status=0
TAVO_CACHE_DIR=$cache "$cmake" -B "$scratch" "$@" || status=$?
held=$(find "$cache" -maxdepth 1 -type f ! -name '*.lock' -printf '%f ' 2>/dev/null || true)
echo "in the cache: ${held:-none}"
exit "$status"
