#!/usr/bin/env bash
# Installs what building (and, with --tests, testing) needs on a Debian 12 machine, as root:
# the Debian packages that are missing, and the pinned Mbed TLS release tarball
# (deps/mbedtls/release.txt), taken from whichever Debian suite carries it, else from its
# release URL.
# Idempotent and quiet: a second run finds everything in place and returns at once.
#
#   scripts/setup.sh            packages for building the library and the main job
#   scripts/setup.sh --tests    also the packages the tests need, clang and lld 19, the Arm and
#                               i686 cross compilers and qemu-user among them, and OpenSSL (and,
#                               for Arm, a JVM) for the cross-built tests, and Debian 11's CMake
#                               3.18, the oldest the project declares
#   scripts/setup.sh --bench    also the packages the benchmarks need
#
# Prints the path of the Mbed TLS tarball on its last line.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache_dir=${TAVO_CACHE_DIR:-$repo/.cache}

release_file=$repo/deps/mbedtls/release.txt
release_field() { sed -n "s/^$1=//p" "$release_file"; }
mbedtls_version=$(release_field version)
mbedtls_sha256=$(release_field sha256)
mbedtls_url=$(release_field url)
mbedtls_tarball=$cache_dir/mbedtls_${mbedtls_version}.orig.tar.bz2
# Debian suites to look in, in this order, as "ARCHIVE SUITE". A suite keeps only the current
# revision of a source package, so each is asked what it carries today.
mbedtls_suites=("main stable" "main stable-updates" "security stable-security" "main testing"
                "main unstable")

build_packages=(cmake g++ make openjdk-17-jdk-headless ca-certificates)
test_packages=(libgtest-dev libgmock-dev googletest libssl-dev junit5 clang lld libclang-rt-14-dev
               clang-19 lld-19 llvm-19 g++-arm-linux-gnueabihf g++-aarch64-linux-gnu g++-i686-linux-gnu
               qemu-user openssl sqlite3 libsqlite3-dev pandoc groff-base ninja-build python3)
bench_packages=(libbenchmark-dev libssl-dev openssl gnuplot-nox python3 time valgrind clang-19 lld-19
                g++-arm-linux-gnueabihf g++-aarch64-linux-gnu g++-i686-linux-gnu qemu-user)
# Debian architectures of the cross-built test programs. Their packages go to
# $cache_dir/sysroots/ARCH, outside the machine's own package set: OpenSSL for each, and for the
# architectures whose JVM runs the JVM tests, Debian's JVM with the libraries it loads (what its
# package depends on besides those is for graphics, sound, smart cards and NSS, which the tests
# do not touch).
cross_architectures=(armhf arm64 i386)
jvm_architectures=(armhf arm64)
jvm_packages=(openjdk-17-jre-headless libc6 libgcc-s1 libstdc++6 zlib1g)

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

# apt-get's own notes (debconf's among them) go to a log that is shown only on a failure.
install_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "setup: installing ${#missing[@]} Debian packages (${missing[*]});" \
       "a few minutes on a fresh machine" >&2
  export DEBIAN_FRONTEND=noninteractive
  local log=$cache_dir/apt-install.log
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
       >"$log" 2>&1; then
    cat "$log" >&2
    echo "setup: installing the packages failed (log: $log)" >&2
    return 1
  fi
}

# The Debian mirror that this machine's own apt sources name (deb822 or one-line format):
# `debian_mirror main`, or `debian_mirror security` for the security archive.
debian_mirror() {
  local pick='$0 !~ /-security/' uri
  [ "$1" = security ] && pick='$0 ~ /-security/'
  uri=$(awk "/^URIs:/ { uri = \$2 } /^Suites:/ && $pick && uri != \"\" { print uri; exit }" \
          /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(grep -h -E '^deb(-src)? ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null \
            | sed -E 's/\[[^]]*\]//' | awk "$pick { print \$2; exit }" || true)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian $1 mirror found in the apt sources" >&2; return 1; }
  echo "$uri"
}

tarball_ok() {
  [ -f "$mbedtls_tarball" ] && echo "$mbedtls_sha256  $mbedtls_tarball" | sha256sum --quiet -c - 2>/dev/null
}

# private_apt STATE_DIR SOURCES_LINE [-o OPTION]... -- COMMAND... runs apt-get COMMAND in
# STATE_DIR/download with an apt state of our own (sources, lists, cache, an empty package
# status), after an update, so that the machine's apt configuration and package set stay
# untouched. The command's standard output is passed on.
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
  (cd "$state/download" && apt-get -qq "${apt_opts[@]}" "$@")
}

keyring=/usr/share/keyrings/debian-archive-keyring.gpg

# The orig tarball of Debian's mbedtls source package is the upstream release tarball byte for
# byte. The first suite whose current revision carries it with the pinned SHA-256 (as the
# suite's signed index says, and checked again on the file) provides it.
fetch_mbedtls() {
  tarball_ok && return 0
  local orig=mbedtls_${mbedtls_version}.orig.tar.bz2 state=$cache_dir/apt-source
  local entry archive suite uris line revision tried=()
  echo "setup: looking for the Mbed TLS $mbedtls_version release tarball in Debian's suites" \
       "(up to ${#mbedtls_suites[@]} source indexes of about 25 MB)" >&2
  for entry in "${mbedtls_suites[@]}"; do
    read -r archive suite <<<"$entry"
    tried+=("$suite")
    rm -rf "$state"
    uris=$(private_apt "$state" "deb-src [signed-by=$keyring] $(debian_mirror "$archive") $suite main" \
             -- source --print-uris mbedtls 2>/dev/null) || continue
    # Lines of the form: 'URI' FILE SIZE SHA256:HASH
    line=$(awk -v file="$orig" -v hash="SHA256:$mbedtls_sha256" '$2 == file && $4 == hash' <<<"$uris")
    [ -n "$line" ] || continue
    /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
      "$(awk '{ print $1 }' <<<"$line" | tr -d "'")" "$mbedtls_tarball.part" \
      "SHA256:$mbedtls_sha256" >/dev/null 2>&1 || continue
    mv "$mbedtls_tarball.part" "$mbedtls_tarball"
    tarball_ok || continue
    revision=$(awk '$2 ~ /\.dsc$/ { sub(/^mbedtls_/, "", $2); sub(/\.dsc$/, "", $2); print $2 }' <<<"$uris")
    echo "setup: Mbed TLS $mbedtls_version taken from Debian $suite (source package mbedtls $revision)" >&2
    rm -rf "$state"
    return 0
  done
  rm -rf "$state" "$mbedtls_tarball.part" "$mbedtls_tarball"
  # Last resort: the release URL, checked against the same pinned SHA-256.
  echo "setup: no Debian suite (${tried[*]}) carries it; downloading $mbedtls_url" >&2
  local reason
  if reason=$(cmake -DURL="$mbedtls_url" -DFILE="$mbedtls_tarball" -DSHA256="$mbedtls_sha256" \
                -P "$repo/cmake/download.cmake" 2>&1) && tarball_ok; then
    echo "setup: Mbed TLS $mbedtls_version taken from $mbedtls_url" >&2
    return 0
  fi
  rm -f "$mbedtls_tarball"
  echo "setup: could not get the Mbed TLS $mbedtls_version release tarball (SHA-256" \
       "$mbedtls_sha256): no Debian suite (${tried[*]}) carries it, and downloading" \
       "$mbedtls_url failed: $(sed -n 's/^ *//; /./p' <<<"$reason" | grep -v -e '^CMake Error' -e '^-- ' | head -n 3 | paste -sd ' ')." \
       "Offline, put a copy of that tarball at $mbedtls_tarball, or configure with" \
       "-DTAVO_MBEDTLS_TARBALL=PATH or URL (the build checks the SHA-256 either way)." >&2
  return 1
}

# sysroot_packages ARCH: the packages of ARCH's sysroot, one a line.
sysroot_packages() {
  echo libssl-dev
  [[ " ${jvm_architectures[*]} " != *" $1 "* ]] || printf '%s\n' "${jvm_packages[@]}"
}

# The sysroot of each cross architecture: OpenSSL's headers and static libcrypto for the test
# programs, and where the JVM tests run, a JVM with the libraries it loads. Its .complete lists
# the packages it was made from, so that a sysroot made from another list (by an older set-up)
# is made again.
fetch_cross_sysroots() {
  local arch missing=() wanted=() pkg
  for arch in "${cross_architectures[@]}"; do
    [ "$(cat "$cache_dir/sysroots/$arch/.complete" 2>/dev/null)" = "$(sysroot_packages "$arch")" ] ||
      missing+=("$arch")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local state=$cache_dir/apt-cross suite
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "setup: fetching the test sysroots of ${missing[*]} (OpenSSL; for ${jvm_architectures[*]}" \
       "a JVM too, about 45 MB each)" >&2
  local arch_opts=(-o "APT::Architecture=${missing[0]}")
  for arch in "${missing[@]}"; do
    arch_opts+=(-o "APT::Architectures::=$arch")
    for pkg in $(sysroot_packages "$arch"); do wanted+=("$pkg:$arch"); done
  done
  private_apt "$state" "deb [signed-by=$keyring] $(debian_mirror main) $suite main" \
    "${arch_opts[@]}" -- download "${wanted[@]}" >/dev/null
  local root deb
  for arch in "${missing[@]}"; do
    root=$cache_dir/sysroots/$arch
    rm -rf "$root" && mkdir -p "$root"
    for pkg in $(sysroot_packages "$arch"); do
      for deb in "$state/download/${pkg}_"*"_$arch.deb"; do dpkg-deb -x "$deb" "$root"; done
    done
    relative_links "$root"
    # The target's dynamic loader reads this empty cache rather than the host's, and finds the
    # libraries in the sysroot's multiarch folders.
    mkdir -p "$root/etc" && : >"$root/etc/ld.so.cache"
    sysroot_packages "$arch" >"$root/.complete"
  done
  rm -rf "$state"
}

# relative_links ROOT: the packages' absolute symlinks (the JDK links its configuration into
# /etc/java-17-openjdk/) made relative inside ROOT. qemu-user resolves a link on the host, where
# an absolute one would reach the host's own files. A link whose target the packages lack stays
# dangling (the JDK's cacerts, which no test uses).
relative_links() {
  local root=$1 link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link"
  done < <(find "$root" -type l -lname '/*' -print0)
  link=$(find "$root" -type l -lname '/*' -print -quit)
  [ -z "$link" ] || { echo "setup: an absolute symlink remains in $root: $link" >&2; return 1; }
}

# The oldest CMake that CMakeLists.txt declares, 3.18, for the test that builds an app with it:
# Debian 11's, with the one library of its that Debian 12 lacks, unpacked to
# $cache_dir/cmake-3.18 outside the machine's own package set; bin/cmake runs it.
oldest_cmake_suite=bullseye
oldest_cmake_packages=(cmake cmake-data libjsoncpp24)
fetch_oldest_cmake() {
  local root=$cache_dir/cmake-3.18
  [ "$(cat "$root/.complete" 2>/dev/null)" = "$oldest_cmake_suite ${oldest_cmake_packages[*]}" ] && return 0
  local state=$cache_dir/apt-cmake deb
  echo "setup: fetching Debian $oldest_cmake_suite's CMake 3.18 (about 8 MB)" >&2
  private_apt "$state" "deb [signed-by=$keyring] $(debian_mirror main) $oldest_cmake_suite main" \
    -- download "${oldest_cmake_packages[@]}" >/dev/null
  rm -rf "$root" && mkdir -p "$root/bin"
  for deb in "$state/download/"*.deb; do dpkg-deb -x "$deb" "$root"; done
  # CMake finds its modules beside its real executable, usr/share/cmake-3.18.
  local libraries
  libraries=$(find "$root/usr/lib" -name 'libjsoncpp.so.24' -printf '%h\n' | head -n 1)
  printf '%s\n' '#!/bin/sh' \
    'root=$(cd "$(dirname "$0")/.." && pwd)' \
    "LD_LIBRARY_PATH=\$root/${libraries#"$root"/}\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH} exec \"\$root/usr/bin/cmake\" \"\$@\"" \
    >"$root/bin/cmake"
  chmod +x "$root/bin/cmake"
  "$root/bin/cmake" --version | grep -q '^cmake version 3\.18\.' ||
    { echo "setup: the CMake unpacked in $root does not run as CMake 3.18" >&2; return 1; }
  echo "$oldest_cmake_suite ${oldest_cmake_packages[*]}" >"$root/.complete"
  rm -rf "$state"
}

mkdir -p "$cache_dir"
install_packages "${packages[@]}"
fetch_mbedtls
[ "$want_tests" = 1 ] && fetch_cross_sysroots
[ "$want_tests" = 1 ] && fetch_oldest_cmake
echo "$mbedtls_tarball"
