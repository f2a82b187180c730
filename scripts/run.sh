#!/usr/bin/env bash
# Builds the library and shows it: where it is and what it exports. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_setup
build_dir=$repo/build/release
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=Release
library=$build_dir/libTavoEncryption.so
echo "Built $library"
echo "It exports:"
nm -D --defined-only "$library" | awk '$2 == "T" { print "  " $3 }'
