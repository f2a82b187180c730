#!/usr/bin/env bash
# Installs what building (and, with --tests, testing) needs on a Debian 12 machine, as root:
# the Debian packages that are missing, and the pinned Mbed TLS release tarball.
# Idempotent and quiet: a second run finds everything in place and returns at once.
#
#   scripts/setup.sh            packages for building the library and the main job
#   scripts/setup.sh --tests    also the packages the tests need
#
# Prints the path of the Mbed TLS tarball on its last line.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache_dir=${TAVO_CACHE_DIR:-$repo/.cache}

mbedtls_version=3.6.6
mbedtls_debian_version=3.6.6-0.1~deb13u1
mbedtls_sha256=8fb65fae8dcae5840f793c0a334860a411f884cc537ea290ce1c52bb64ca007a
mbedtls_tarball=$cache_dir/mbedtls_${mbedtls_version}.orig.tar.bz2
# The Debian suite whose source package carries the pinned tarball.
mbedtls_suite=trixie

build_packages=(cmake g++ make openjdk-17-jdk-headless)
test_packages=(libgtest-dev libgmock-dev libssl-dev junit5 clang libclang-rt-14-dev)

want_tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) want_tests=1 ;;
    *) echo "setup.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

packages=("${build_packages[@]}")
[ "$want_tests" = 1 ] && packages+=("${test_packages[@]}")

missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The Debian mirror named by this machine's own apt sources (deb822 or one-line format).
debian_mirror() {
  local uri
  uri=$(awk '/^URIs:/ { uri = $2 } /^Suites:/ && $0 !~ /-security/ && uri != "" { print uri; exit }' \
          /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(grep -h -E '^deb(-src)? ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | grep -v -- '-security' | sed -E 's/\[[^]]*\]//' | awk '{ print $2; exit }' || true)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian mirror found in the apt sources" >&2; return 1; }
  echo "$uri"
}

tarball_ok() {
  [ -f "$mbedtls_tarball" ] && echo "$mbedtls_sha256  $mbedtls_tarball" | sha256sum --quiet -c - 2>/dev/null
}

# Fetches the tarball with apt-get source from an apt state of our own, so that the machine's
# apt configuration stays untouched.
fetch_mbedtls() {
  tarball_ok && return 0
  local state=$cache_dir/apt-state mirror
  mirror=$(debian_mirror)
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/download"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $mbedtls_suite main" \
    > "$state/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
                  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
                  -o APT::Sandbox::User=root)
  echo "setup: fetching Mbed TLS $mbedtls_version source" >&2
  apt-get -qq "${apt_opts[@]}" update >/dev/null
  (cd "$state/download" &&
     apt-get -qq "${apt_opts[@]}" source --download-only "mbedtls=$mbedtls_debian_version" >/dev/null)
  mv "$state/download/mbedtls_${mbedtls_version}.orig.tar.bz2" "$mbedtls_tarball"
  rm -rf "$state"
  tarball_ok || { echo "setup: $mbedtls_tarball does not have the pinned SHA-256" >&2; return 1; }
}

install_packages "${packages[@]}"
mkdir -p "$cache_dir"
fetch_mbedtls
echo "$mbedtls_tarball"
