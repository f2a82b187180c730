#!/usr/bin/env bash
# Checks a built libTavoEncryption.so: what it exports, what it needs, how it is linked.
#   tests/library/check_library.sh LIBRARY "EXPORTED SYMBOLS" [NM READELF STRIP OBJDUMP]
set -euo pipefail
lib=$1
expected_exports=$(tr ' ;' '\n\n' <<<"$2" | sed '/^$/d' | sort)
nm=${3:-nm}
readelf=${4:-readelf}
strip=${5:-strip}
objdump=${6:-objdump}

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "  ok    $what"; else echo "  FAIL  $what"; failures=$((failures + 1)); fi
}

exports=$($nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ { print $3 }' | sort)
needed=$($readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
soname=$($readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
dynamic=$($readelf -d "$lib")
program_headers=$($readelf -lW "$lib")

echo "$lib"
check "exports exactly: $(echo $expected_exports)" test "$exports" = "$expected_exports"
# On glibc for Arm, the stack protector's canary lives in the dynamic loader, glibc's ld.so;
# Android's bionic keeps it in libc.so or in thread-local storage.
only_libc() {
  local entry
  [ -n "$needed" ] || return 1
  for entry in $needed; do
    [[ "$entry" =~ ^(libc\.so(\.[0-9]+)?|ld-linux-[a-z0-9_-]+\.so\.[0-9]+)$ ]] || return 1
  done
}
check "needs only libc (needs: $(echo $needed))" only_libc
check "SONAME libTavoEncryption.so" test "$soname" = "libTavoEncryption.so"
check "no text relocations" bash -c '! grep -q TEXTREL <<<"$1"' _ "$dynamic"
check "immediate binding" bash -c 'grep -Eq "BIND_NOW|FLAGS_1.*NOW" <<<"$1"' _ "$dynamic"
check "RELRO" bash -c 'grep -q GNU_RELRO <<<"$1"' _ "$program_headers"
aligned_16k() {
  local align
  for align in $(awk '$1 == "LOAD" { print $NF }' <<<"$program_headers"); do
    (( align >= 16384 )) || return 1
  done
}
check "every LOAD segment aligned to 16 KiB or more" aligned_16k

# 32-bit Arm: the library runs on ARMv7-A CPUs, and only the AES-instruction code, which runs
# where the CPU reports those instructions, may hold instructions that ARMv7 lacks.
armv8_only='(aes[ed]|aesi?mc|vmull\.p64|sha1[a-z0-9]*|sha256[a-z0-9]*|crc32[a-z]*|ld(a|aex)[bh]?|stl(ex)?[bh]?|vsel[a-z]*|vmaxnm|vminnm|vrint[anpmxz]|vcvt[anpm]|sevl|hlt)'
armv8_functions() {
  $objdump -d --no-show-raw-insn "$lib" | awk -v pattern="\t${armv8_only}[.\t ]" '
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
    $0 ~ pattern { seen[name] = 1 }
    END { for (name in seen) print name }' | sort
}
if $readelf -h "$lib" | grep -Eq 'Machine:[[:space:]]+ARM$'; then
  allowed="mbedtls_aesce_crypt_ecb mbedtls_aesce_inverse_key mbedtls_aesce_setkey_enc"
  found=$(armv8_functions | tr '\n' ' ' | sed 's/ $//')
  check "ARMv8-only instructions only in the AES-instruction code (found in: ${found:-none})" \
    bash -c '[ -n "$1" ] && for f in $1; do [[ " $2 " == *" $f "* ]] || exit 1; done' _ "$found" "$allowed"
fi

stripped=$(mktemp)
$strip -o "$stripped" "$lib"
echo "  stripped size: $(stat -c %s "$stripped") bytes"
rm -f "$stripped"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed for $lib"; exit 1; }
