# Sourced by the scripts: the set-up step.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# Runs setup.sh with the given arguments and remembers the Mbed TLS tarball it provides.
run_setup() {
  mbedtls_tarball=$("$repo/scripts/setup.sh" "$@" | tail -n 1)
}

