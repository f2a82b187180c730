#!/usr/bin/env bash
# Two build folders of one source tree, configured one after the other with the tarball at a URL
# and an empty set-up cache: the first downloads it into the cache, the second takes that copy,
# and neither keeps one of its own. The URL's file is gone before the second configure, so that
# a second download would fail it.
#   downloaded_once.sh CMAKE SOURCE_DIR TARBALL IV SCRATCH
set -euo pipefail
cmake=$1 source=$2 tarball=$3 iv=$4 scratch=$5
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$scratch" && mkdir -p "$scratch/origin"
origin=$scratch/origin/mbedtls.tar.bz2
cp "$tarball" "$origin"

configure() {  # configure BUILD: output in SCRATCH/BUILD.log
  TAVO_CACHE_DIR=$scratch/cache "$cmake" -S "$source" -B "$scratch/$1" -DTAVO_BUILD_JAVA=OFF \
      "-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=file://$origin" >"$scratch/$1.log" 2>&1 ||
    { sed 's/^/  /' "$scratch/$1.log" >&2; fail "configuring $1"; }
}
configure first
grep -q "Downloading file://$origin" "$scratch/first.log" || fail "the first configure downloaded nothing"
rm "$origin"
configure second
grep -q 'tarball: taking the copy in' "$scratch/second.log" || fail "the second configure took no copy"

mapfile -t cached < <(find "$scratch/cache" -type f ! -name '*.lock')
[ "${#cached[@]}" = 1 ] && [[ "${cached[0]}" == *.orig.tar.bz2 ]] ||
  fail "the cache holds ${cached[*]:-nothing}, not one tarball"
cmp -s "${cached[0]}" "$tarball" || fail "the cached copy differs from the tarball"
own=$(find "$scratch/first" "$scratch/second" -name '*.tar*')
[ -z "$own" ] || fail "a build folder keeps a copy: $own"
echo "one download, in $scratch/cache, for two build folders"
