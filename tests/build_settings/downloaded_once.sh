#!/usr/bin/env bash
# Configures at the same moment on an empty cache, as an app's ABIs are configured, with the
# tarball at a loopback URL whose server pauses each download halfway:
# - two configures: the first downloads, the second says it waits and takes the first's copy;
#   one download, and nothing at the tarball's name in the cache until it is whole;
# - two configures, the downloading one killed halfway: the other downloads it again, and no
#   partial file is left in the cache;
# - then, the server gone, a configure of another build folder takes the cached copy.
# No build folder keeps a copy of its own.
#   downloaded_once.sh CMAKE SOURCE_DIR TARBALL IV SCRATCH
set -euo pipefail
cmake=$1 source=$2 tarball=$3 iv=$4 scratch=$5
fail() { echo "FAILED: $*" >&2; exit 1; }
rm -rf "$scratch" && mkdir -p "$scratch/server"
server=$scratch/server
"$(dirname "$0")/pausing_server.py" "$tarball" "$server" & server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT

# until DESCRIPTION COMMAND...: waits up to 60 s for COMMAND to succeed.
until_true() {
  local what=$1 tries=0
  shift
  until "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 600 ] || fail "no $what within 60 s"
    sleep 0.1
  done
}
logged() { grep -q "^$1\$" "$server/log" 2>/dev/null; }
until_true "port from the server" test -s "$server/port"
url=http://127.0.0.1:$(cat "$server/port")/mbedtls.tar.bz2

# configure BUILD CACHE: in the background, output in SCRATCH/BUILD.log; its PID in $!.
configure() {
  TAVO_CACHE_DIR=$scratch/$2 "$cmake" -S "$source" -B "$scratch/$1" -DTAVO_BUILD_JAVA=OFF \
    "-DTAVO_FIXED_IV=$iv" "-DTAVO_MBEDTLS_TARBALL=$url" >"$scratch/$1.log" 2>&1 &
}
# waiting BUILD PID: BUILD's configure says it waits for the lock; fails once it has ended
# without saying so, or once the server has a second request.
waiting() {
  grep -q 'Waiting up to [0-9]* s for another build' "$scratch/$1.log" && return 0
  kill -0 "$2" 2>/dev/null || { sed 's/^/  /' "$scratch/$1.log" >&2; fail "$1 ended without waiting"; }
  ! logged "request $3" || fail "$1 downloads too, while the first download is under way"
  return 1
}
finishes() {  # finishes BUILD PID: BUILD's configure succeeds.
  wait "$2" || { sed 's/^/  /' "$scratch/$1.log" >&2; fail "configuring $1"; }
}
# cache_holds_the_tarball CACHE: the tarball alone (beside its lock), whole.
cache_holds_the_tarball() {
  local cached
  mapfile -t cached < <(find "$scratch/$1" -type f ! -name '*.lock')
  [ "${#cached[@]}" = 1 ] && [[ "${cached[0]}" == *.orig.tar.bz2 ]] ||
    fail "the cache $1 holds ${cached[*]:-nothing}, not one tarball"
  cmp -s "${cached[0]}" "$tarball" || fail "the copy in the cache $1 differs from the tarball"
}

echo "two configures at once"
configure first cache; first=$!
until_true "paused first download" logged "paused 1"
[ -z "$(find "$scratch/cache" -name '*.orig.tar.bz2')" ] ||
  fail "a half-downloaded file has the tarball's name in the cache"
configure second cache; second=$!
until_true "wait of the second configure" waiting second "$second" 2
touch "$server/go-1"
finishes first "$first"
finishes second "$second"
[ "$(grep -c '^request' "$server/log")" = 1 ] || fail "$(grep -c '^request' "$server/log") downloads, not one"
cache_holds_the_tarball cache

echo "two configures at once, the downloading one killed halfway"
configure killed cache-after-kill; killed=$!
until_true "paused download" logged "paused 2"
configure survivor cache-after-kill; survivor=$!
until_true "wait of the other configure" waiting survivor "$survivor" 3
kill -KILL "$killed"
wait "$killed" 2>/dev/null || true
until_true "download by the other configure" logged "paused 3"
touch "$server/go-3"
finishes survivor "$survivor"
cache_holds_the_tarball cache-after-kill

echo "a later configure, the server gone"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
configure later cache; later=$!
finishes later "$later"
grep -q 'tarball: taking the copy in' "$scratch/later.log" || fail "the later configure took no copy"

own=$(find "$scratch"/{first,second,survivor,later} -name '*.tar*')
[ -z "$own" ] || fail "a build folder keeps a copy: $own"
echo "one download for two configures at once; none left half-written by a killed one"
