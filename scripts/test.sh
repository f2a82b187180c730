#!/usr/bin/env bash
# Builds everything with its tests and runs every test. Installs what is missing first.
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_setup --tests
build_dir=$repo/build/test
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_TESTS=ON
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs"
