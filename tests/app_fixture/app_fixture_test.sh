#!/usr/bin/env bash
# Builds the app fixture (this folder) in a new build folder, offline with the tarball given, the
# settings passed one way (WAY: set, for set() before add_subdirectory(), or command-line, for
# -D), and checks that the library it built encrypts with the IV the app gave: its ciphertext is
# OpenSSL's under that IV. Each way has an IV of its own, unlike the test presets' IV.
#   app_fixture_test.sh WAY CMAKE SOURCE_DIR TARBALL SCRATCH
set -euo pipefail
way=$1 cmake=$2 source=$3 tarball=$4 scratch=$5
fail() { echo "FAILED ($way): $*" >&2; exit 1; }
case "$way" in
  set) iv=00112233445566778899aabbccddeeff
       settings=("-DAPP_IV=$iv" "-DAPP_TARBALL=$tarball") ;;
  command-line) iv=f0e1d2c3b4a5968778695a4b3c2d1e0f
                settings=("-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$tarball") ;;
  *) fail "no way '$way'" ;;
esac
key=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
text='The app fixture encrypts this text: more than one block of it.'

rm -rf "$scratch" && mkdir -p "$scratch/cache"
# An empty set-up cache, so that a dropped tarball setting could only be a download.
echo "configuring the app fixture ($way)"
TAVO_CACHE_DIR=$scratch/cache "$cmake" -S "$(dirname "$0")" -B "$scratch/build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTAVO_SOURCE_DIR=$source" "${settings[@]}" \
    >"$scratch/configure.log" 2>&1 || { sed 's/^/  /' "$scratch/configure.log" >&2; fail "configuring"; }
grep -qF "tarball: $tarball" "$scratch/configure.log" ||
  fail "the configure did not take the tarball given: $(grep 'tarball:' "$scratch/configure.log")"
echo "building the library and the app's caller"
"$cmake" --build "$scratch/build" --target app_encrypt --parallel 4 >"$scratch/build.log" 2>&1 ||
  { tail -n 30 "$scratch/build.log" >&2; fail "building"; }

built=$("$scratch/build/app_encrypt" "$key" "$text")
expected=$(printf '%s' "$text" | openssl enc -aes-256-cbc -K "$key" -iv "$iv" | od -An -v -tx1 | tr -d ' \n')
[ "$built" = "$expected" ] || fail "ciphertext $built, expected $expected under IV $iv"
echo "the app's library encrypts with the app's IV $iv"
