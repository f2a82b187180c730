#!/usr/bin/env bash
# Checks a built libTavoEncryption.so: what it exports, what it needs, how it is linked and laid
# out for the loader; then the same of it stripped as the Android Gradle plugin strips what it
# packages (--strip-unneeded), which is what a device loads.
#   tests/library/check_library.sh [--android-shaped] [--iv IV] LIBRARY "EXPORTED SYMBOLS" [NM READELF STRIP OBJDUMP [MBEDTLS_ARCHIVE]]
# MBEDTLS_ARCHIVE: the static Mbed TLS the library links, for 32-bit Arm, whose aesce.c object
# names the functions of the AES-instruction code.
# --android-shaped: the build follows the NDK for minSdk 21, so both hash tables are required,
# and the debug info that the NDK's toolchain file asks for in every build type.
# --iv IV: the library was built with the IV IV (32 hex digits), whose fingerprint it must carry
# where the loader never reads it, as docs/android.md shows it.
set -euo pipefail
android_shaped=0
iv=
while [ $# -gt 0 ]; do
  case "$1" in
    --android-shaped) android_shaped=1; shift ;;
    --iv) iv=$2; shift 2 ;;
    *) break ;;
  esac
done
lib=$1
expected_exports=$(tr ' ;' '\n\n' <<<"$2" | sed '/^$/d' | sort)
nm=${3:-nm}
readelf=${4:-readelf}
strip=${5:-strip}
objdump=${6:-objdump}
mbedtls_archive=${7:-}

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "  ok    $what"; else echo "  FAIL  $what"; failures=$((failures + 1)); fi
}

# check_file FILE: every rule of the loader's, on FILE.
check_file() {
  local lib=$1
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

  # Segments as "OFFSET ADDRESS MEMSIZE ALIGN" (readelf -lW: Type Offset VirtAddr PhysAddr FileSiz
  # MemSiz Flg Align, where the flags may hold spaces).
  loads=$(awk '$1 == "LOAD" { print $2, $3, $6, $NF }' <<<"$program_headers")
  # A loader maps each segment at an address congruent to its file offset modulo the page size:
  # an alignment that is a power of two of at least 16 KiB, with offset and address congruent
  # modulo it, makes that hold on 4 KiB and 16 KiB pages alike.
  loads_aligned() {
    local offset address size align
    [ -n "$loads" ] || return 1
    while read -r offset address size align; do
      (( align >= 16384 && (align & (align - 1)) == 0 && offset % align == address % align )) || return 1
    done <<<"$loads"
  }
  alignments=$(awk '{ print $4 }' <<<"$loads" | paste -sd' ')
  check "every LOAD segment aligned to a power of two >= 16 KiB, offset = address modulo it (aligns: $alignments)" \
    loads_aligned

  # Where RELRO ends, and where the segment that holds its start ends. Android's loader makes whole
  # pages read-only: on 16 KiB pages RELRO must end on a 16 KiB boundary or with its segment, else
  # the rest of the page it ends in, writable data included, becomes read-only too.
  read -r relro_start relro_size <<<"$(awk '$1 == "GNU_RELRO" { print $3, $6 }' <<<"$program_headers")"
  relro_end=$(( ${relro_start:-0} + ${relro_size:-0} ))
  relro_segment_end=0
  while read -r offset address size align; do
    if (( address <= ${relro_start:-0} && ${relro_start:-0} < address + size )); then
      relro_segment_end=$((address + size))
    fi
  done <<<"$loads"
  relro_end_ok() {
    [ -n "${relro_start:-}" ] && (( relro_end % 16384 == 0 || relro_end == relro_segment_end ))
  }
  relro_where=$(printf 'ends at %#x, its segment at %#x' "$relro_end" "$relro_segment_end")
  if $readelf -h "$lib" | grep -Eq 'Class:[[:space:]]+ELF64'; then
    check "RELRO ends on a 16 KiB boundary or with its segment ($relro_where)" relro_end_ok
  else
    echo "  note  RELRO $relro_where (32-bit: Android's 16 KiB pages are for 64-bit ABIs)"
  fi

  build_id=$($readelf -n "$lib" | sed -n 's/^[[:space:]]*Build ID: *//p')
  check "GNU build ID of 20 bytes (found: $(( ${#build_id} / 2 )) bytes)" test "${#build_id}" -eq 40

  if [ "$android_shaped" = 1 ]; then
    check "DT_HASH and DT_GNU_HASH (bionic reads DT_GNU_HASH only from API 23 on)" \
      bash -c 'grep -q "(HASH)" <<<"$1" && grep -q "(GNU_HASH)" <<<"$1"' _ "$dynamic"
  fi

  if [ -n "$iv" ]; then
    # The IV's fingerprint: the first 8 hex digits of the SHA-256 of its lower-case hex digits.
    fingerprint=$(printf %s "$iv" | tr A-F a-f | sha256sum | cut -c1-8)
    shown=$($readelf -p .tavo_iv_fingerprint "$lib" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')
    check "IV fingerprint $fingerprint in .tavo_iv_fingerprint (found: ${shown:-none})" \
      test "$shown" = "IV fingerprint $fingerprint"
    # In no segment: the loader neither maps nor reads it.
    check ".tavo_iv_fingerprint in no segment" \
      bash -c '! sed -n "/Section to Segment mapping/,\$p" <<<"$1" | grep -q "\.tavo_iv_fingerprint"' _ "$program_headers"
  fi

  writable_executable=$(awk '$2 ~ /^0x/ { flags = ""; for (i = 7; i < NF; i++) flags = flags $i
                                          if (flags ~ /W/ && flags ~ /E/) print $1 }' <<<"$program_headers" | paste -sd' ')
  check "no segment both writable and executable${writable_executable:+ (found: $writable_executable)}" \
    test -z "$writable_executable"

}

has_debug_info() { $readelf -SW "$1" | grep -q ' \.debug_info '; }

check_file "$lib"
# 32-bit Arm: the library runs on ARMv7-A CPUs, and only the AES-instruction code, which runs
# where the CPU reports those instructions, may hold instructions that ARMv7 lacks: the functions
# compiled from aesce.c, whichever of its helpers the build type left as functions (-O0 keeps
# them all), but its run-time check of the CPU, mbedtls_aesce_has_support_impl, which runs on
# every CPU. aesce.c's static helpers are called from its own functions only, and aes.c calls
# those only where the check found the instructions. (On the library as built: the check names
# functions by the local symbols that stripping removes, and stripping leaves the code as it is.)
armv8_only='(aes[ed]|aesi?mc|vmull\.p64|sha1[a-z0-9]*|sha256[a-z0-9]*|crc32[a-z]*|ld(a|aex)[bh]?|stl(ex)?[bh]?|vsel[a-z]*|vmaxnm|vminnm|vrint[anpmxz]|vcvt[anpm]|sevl|hlt)'
armv8_functions() {
  $objdump -d --no-show-raw-insn "$lib" | awk -v pattern="\t${armv8_only}[.\t ]" '
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3) }
    $0 ~ pattern { seen[name] = 1 }
    END { for (name in seen) print name }' | sort
}
if $readelf -h "$lib" | grep -Eq 'Machine:[[:space:]]+ARM$'; then
  [ -f "$mbedtls_archive" ] || { echo "check_library.sh: a 32-bit Arm library needs MBEDTLS_ARCHIVE" >&2; exit 2; }
  allowed=$($nm --defined-only "$mbedtls_archive" | awk '
      /^[^ ]*:$/ { member = $1 }
      member == "aesce.c.o:" && $2 ~ /^[Tt]$/ && $3 != "mbedtls_aesce_has_support_impl" { print $3 }' |
    sort -u | tr '\n' ' ')
  [ -n "$allowed" ] || { echo "check_library.sh: no functions of aesce.c in $mbedtls_archive" >&2; exit 2; }
  found=$(armv8_functions | tr '\n' ' ' | sed 's/ $//')
  check "ARMv8-only instructions only in the AES-instruction code (found in: ${found:-none})" \
    bash -c '[ -n "$1" ] && for f in $1; do [[ " $2 " == *" $f "* ]] || exit 1; done' _ "$found" "$allowed"
fi
# Absolute paths among the debug info's names: folders of this machine (the tree, the toolchain,
# the JDK) that -ffile-prefix-map left in, which make the library differ from machine to machine.
absolute_debug_paths() {
  $readelf -W -p .debug_str -p .debug_line_str "$1" 2>/dev/null |
    sed -n 's|^ *\[ *[0-9a-f]*\] *\(/.*\)|\1|p' | sort -u
}
if [ "$android_shaped" = 1 ]; then
  check "debug info (-g, as the NDK's toolchain file builds every build type)" has_debug_info "$lib"
  absolute=$(absolute_debug_paths "$lib" | head -n 3 | paste -sd' ')
  check "no absolute path in the debug info${absolute:+ (found: $absolute)}" test -z "$absolute"
fi
strip_dir=$(mktemp -d)
trap 'rm -rf "$strip_dir"' EXIT
stripped=$strip_dir/$(basename "$lib")
$strip --strip-unneeded -o "$stripped" "$lib"
echo "stripped with --strip-unneeded by $strip:"
check_file "$stripped"
check "no debug info left" bash -c '! "$1" -SW "$2" | grep -q " \.debug_"' _ "$readelf" "$stripped"
echo "  stripped size: $(stat -c %s "$stripped") bytes"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed for $lib"; exit 1; }
