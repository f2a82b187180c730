#!/usr/bin/env bash
# Installs what building (and, with --tests, testing) needs on a Debian 12 machine, as root:
# the Debian packages that are missing, and the pinned Mbed TLS release tarball.
# Idempotent and quiet: a second run finds everything in place and returns at once.
#
#   scripts/setup.sh            packages for building the library and the main job
#   scripts/setup.sh --tests    also the packages the tests need, the Arm cross compilers and
#                               qemu-user among them, and OpenSSL for the Arm test programs
#   scripts/setup.sh --bench    also the packages the benchmarks need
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
test_packages=(libgtest-dev libgmock-dev googletest libssl-dev junit5 clang libclang-rt-14-dev
               g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user)
bench_packages=(libbenchmark-dev libssl-dev openssl gnuplot-nox python3)
# Debian architectures of the cross-built test programs; OpenSSL for them goes to
# $cache_dir/sysroots/ARCH, outside the machine's own package set.
cross_architectures=(armhf arm64)

want_tests=0
want_bench=0
for arg in "$@"; do
  case "$arg" in
    --tests) want_tests=1 ;;
    --bench) want_bench=1 ;;
    *) echo "setup.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

packages=("${build_packages[@]}")
[ "$want_tests" = 1 ] && packages+=("${test_packages[@]}")
[ "$want_bench" = 1 ] && packages+=("${bench_packages[@]}")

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

# private_apt STATE_DIR SOURCES_LINE [-o OPTION]... -- COMMAND... runs apt-get COMMAND in
# STATE_DIR/download with an apt state of our own (sources, lists, cache, an empty package
# status), after an update, so that the machine's apt configuration and package set stay
# untouched.
private_apt() {
  local state=$1 sources_line=$2
  shift 2
  local extra_opts=()
  while [ "$1" != "--" ]; do extra_opts+=("$1"); shift; done
  shift
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/download"
  echo "$sources_line" >"$state/sources.list"
  : >"$state/status"
  local apt_opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
                  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
                  -o "Dir::State::status=$state/status" -o Dir::Etc::Preferences=/dev/null
                  -o Dir::Etc::PreferencesParts=/dev/null -o APT::Sandbox::User=root
                  "${extra_opts[@]}")
  apt-get -qq "${apt_opts[@]}" update >/dev/null
  (cd "$state/download" && apt-get -qq "${apt_opts[@]}" "$@" >/dev/null)
}

keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# The tarball comes from the Debian source package, by apt-get source.
fetch_mbedtls() {
  tarball_ok && return 0
  local state=$cache_dir/apt-source
  echo "setup: fetching Mbed TLS $mbedtls_version source" >&2
  private_apt "$state" "deb-src [signed-by=$keyring] $(debian_mirror) $mbedtls_suite main" -- \
    source --download-only "mbedtls=$mbedtls_debian_version"
  mv "$state/download/mbedtls_${mbedtls_version}.orig.tar.bz2" "$mbedtls_tarball"
  rm -rf "$state"
  tarball_ok || { echo "setup: $mbedtls_tarball does not have the pinned SHA-256" >&2; return 1; }
}

# OpenSSL's headers and static libcrypto for each cross architecture, unpacked into a folder.
fetch_cross_openssl() {
  local arch missing=()
  for arch in "${cross_architectures[@]}"; do
    [ -f "$cache_dir/sysroots/$arch/.complete" ] || missing+=("$arch")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local state=$cache_dir/apt-cross suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "setup: fetching OpenSSL for ${missing[*]}" >&2
  local arch_opts=(-o "APT::Architecture=${missing[0]}")
  for arch in "${missing[@]}"; do arch_opts+=(-o "APT::Architectures::=$arch"); done
  private_apt "$state" "deb [signed-by=$keyring] $(debian_mirror) $suite main" \
    "${arch_opts[@]}" -- download "${missing[@]/#/libssl-dev:}"
  for arch in "${missing[@]}"; do
    rm -rf "$cache_dir/sysroots/$arch" && mkdir -p "$cache_dir/sysroots/$arch"
    dpkg-deb -x "$state"/download/libssl-dev_*_"$arch".deb "$cache_dir/sysroots/$arch"
    touch "$cache_dir/sysroots/$arch/.complete"
  done
  rm -rf "$state"
}

install_packages "${packages[@]}"
mkdir -p "$cache_dir"
fetch_mbedtls
[ "$want_tests" = 1 ] && fetch_cross_openssl
echo "$mbedtls_tarball"
