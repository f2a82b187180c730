# Sourced by the scripts: the set-up step and one configure-and-build helper.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Runs setup.sh with the given arguments and remembers the Mbed TLS tarball it provides.
run_setup() {
  mbedtls_tarball=$("$repo/scripts/setup.sh" "$@" | tail -n 1)
}

# configure_and_build BUILD_DIR [CMAKE_ARGS...]
configure_and_build() {
  local build_dir=$1
  shift
  cmake -S "$repo" -B "$build_dir" -DTAVO_MBEDTLS_TARBALL="$mbedtls_tarball" "$@" >/dev/null
  cmake --build "$build_dir" --parallel "$jobs" >/dev/null
}
