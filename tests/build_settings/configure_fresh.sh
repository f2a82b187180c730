#!/usr/bin/env bash
# Configures the project in a new build folder, as a first configure does, with the set-up cache
# CACHE (SCRATCH-cache, when named, starts empty too).
#   configure_fresh.sh SCRATCH CACHE CMAKE ARGS...
set -euo pipefail
scratch=$1 cache=$2 cmake=$3
shift 3
rm -rf "$scratch" "$scratch-cache"
TAVO_CACHE_DIR=$cache exec "$cmake" -B "$scratch" "$@"
