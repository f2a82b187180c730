#!/usr/bin/env bash
# The built extension exports its entry point alone and needs nothing but libc: no C++ runtime,
# no libsqlite3 (SQLite hands a loaded extension its functions), the codec's symbols hidden.
#   extension_check.sh EXTENSION NM READELF
set -euo pipefail
extension=$1 nm=$2 readelf=$3
exports=$("$nm" -D --defined-only "$extension" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }')
needed=$("$readelf" -d "$extension" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
status=0
[ "$exports" = sqlite3_tavosqlite_init ] ||
  { echo "FAILED: exports $(echo $exports), expected sqlite3_tavosqlite_init alone"; status=1; }
for library in $needed; do
  [[ "$library" =~ ^libc\.so(\.[0-9]+)?$ ]] || { echo "FAILED: needs $library"; status=1; }
done
[ "$status" != 0 ] || echo "extension_check: exports sqlite3_tavosqlite_init alone, needs $(echo $needed)"
exit "$status"
