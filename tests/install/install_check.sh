#!/usr/bin/env bash
# Installs the build into a scratch prefix as a user would, and checks what is there: each
# component's files and nothing else (no build files), no path of the build machine in any of
# them, and the CMake package, from a copy of the prefix moved elsewhere, found by a C program's
# own project, which encrypts through the installed library as OpenSSL does.
#   install_check.sh CMAKE BUILD_DIR LIBRARY SOURCE_DIR IV JAVA CONFIG LIBDIR INCLUDEDIR BINDIR
#                    DATADIR DOCDIR MANDIR SQLITE [CMAKE_ARG...]
# CMAKE is the build's cmake; LIBRARY the built library; IV the build's IV; JAVA is ON where the
# tool is built, SQLITE where the SQLite extension is; CONFIG the build type; the *DIR are the build's GNUInstallDirs folders; the
# CMAKE_ARGs go to the consumer's configure (its compilers and toolchain file).
set -euo pipefail
cmake=$1 build_dir=$2 library=$3 source_dir=$4 iv=$5 java=$6 config=$7
libdir=$8 includedir=$9 bindir=${10} datadir=${11} docdir=${12} mandir=${13} sqlite=${14}
shift 14
consumer_args=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
checks=0

# install_into DEST [--component NAME]: the build installed into DEST; its files, relative, in
# DEST.files.
install_into() {
  local dest=$1
  shift
  "$cmake" --install "$build_dir" --prefix "$dest" "$@" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install $*"; }
  (cd "$dest" 2>/dev/null && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$dest.files" || : >"$dest.files"
}
# expect DEST FILE...: DEST holds exactly the FILEs.
expect() {
  local dest=$1
  shift
  if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi | sort >"$work/expected"
  if ! cmp -s "$work/expected" "$dest.files"; then
    diff "$work/expected" "$dest.files" | sed -n 's/^> /  unexpected: /p; s/^< /  missing: /p' >&2
    fail "$(basename "$dest"): not the files expected"
  fi
  checks=$((checks + 1))
}

# Each component alone, then everything: every installed file belongs to one component.
package=$libdir/cmake/TavoEncryption
runtime=("$libdir/libTavoEncryption.so" "$docdir/LICENSE" "$docdir/THIRD_PARTY_NOTICES.md")
development=("$includedir/aes_cbc_256.h" "$package/TavoEncryptionConfig.cmake"
             "$package/TavoEncryptionConfigVersion.cmake" "$package/TavoEncryptionReleaseVersion.cmake"
             "$package/TavoEncryptionTargets.cmake"
             "$package/TavoEncryptionTargets-$(printf %s "$config" | tr A-Z a-z).cmake")
tool=()
[ "$java" != ON ] ||
  tool=("$bindir/tavo-crypt" "$mandir/man1/tavo-crypt.1")
[ "$sqlite" != ON ] || tool+=("$libdir/TavoEncryption/tavo_sqlite.so")
install_into "$work/runtime" --component Runtime
expect "$work/runtime" "${runtime[@]}"
install_into "$work/development" --component Development
expect "$work/development" "${development[@]}"
install_into "$work/tool" --component Tool
expect "$work/tool" "${tool[@]}"
prefix=$work/prefix
install_into "$prefix"
expect "$prefix" "${runtime[@]}" "${development[@]}" "${tool[@]}"

# What is installed is what was built and what the source tree holds.
same() { cmp -s "$1" "$2" || fail "$3"; checks=$((checks + 1)); }
same "$library" "$prefix/$libdir/libTavoEncryption.so" "the installed library differs from the built one"
same "$source_dir/codec/include/aes_cbc_256.h" "$prefix/$includedir/aes_cbc_256.h" "the installed header differs"
same "$source_dir/LICENSE" "$prefix/$docdir/LICENSE" "the installed LICENSE differs"
same "$source_dir/THIRD_PARTY_NOTICES.md" "$prefix/$docdir/THIRD_PARTY_NOTICES.md" "the installed notices differ"
[ "$java" != ON ] || same "$source_dir/docs/tavo-crypt.1" "$prefix/$mandir/man1/tavo-crypt.1" "the installed manual page differs"

# Moved elsewhere, the prefix names neither the build machine's folders nor its first place.
moved=$work/elsewhere/tavo
mkdir -p "$(dirname "$moved")"
mv "$prefix" "$moved"
for path in "$(cd "$source_dir" && pwd -P)" "$(cd "$build_dir" && pwd -P)" "$prefix"; do
  named=$(grep -rlF -- "$path" "$moved" || true)
  [ -z "$named" ] || fail "installed files name $path: $named"
  checks=$((checks + 1))
done

# A C program's project finds the moved package, links its library and runs on it.
major=$(sed -n 's/^set(PACKAGE_VERSION "\([0-9]*\)\..*/\1/p' "$moved/$package/TavoEncryptionReleaseVersion.cmake")
[ -n "$major" ] || fail "no version in TavoEncryptionReleaseVersion.cmake"
consumer() {
  "$cmake" -S "$(dirname "$0")/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$moved" \
    -DTAVO_VERSION="$1" "${consumer_args[@]}" >"$work/consumer.log" 2>&1
}
consumer "$major.0" || { cat "$work/consumer.log" >&2; fail "the consumer's configure"; }
grep -qF "$moved/$package" "$work/consumer/CMakeCache.txt" || fail "the consumer found another TavoEncryption package"
"$cmake" --build "$work/consumer" >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; fail "the consumer's build"; }
linked=$(ldd "$work/consumer/consumer" | sed -n 's/.*libTavoEncryption\.so => \([^ ]*\).*/\1/p')
[ "$linked" = "$moved/$libdir/libTavoEncryption.so" ] || fail "the consumer loads '$linked', not the moved prefix's library"
"$work/consumer/consumer" "$iv" || fail "the consumer"
checks=$((checks + 3))
# The package serves callers of its major version only.
rm -rf "$work/consumer"
! consumer "$((major + 1))" || fail "find_package(TavoEncryption $((major + 1))) took version $major"
grep -q 'compatible with requested version' "$work/consumer.log" || { cat "$work/consumer.log" >&2; fail "no version refusal"; }
checks=$((checks + 1))

# The moved SQLite extension loads into Debian's shell and encrypts as OpenSSL does.
if [ "$sqlite" = ON ]; then
  key=0123456789abcdef0123456789abcdef
  got=$(sqlite3 :memory: ".load $moved/$libdir/TavoEncryption/tavo_sqlite" \
          "SELECT lower(hex(tavo_encrypt('$key', 'installed')))") || fail "the installed SQLite extension"
  want=$(printf installed | openssl enc -aes-256-cbc -K "$(printf %s "$key" | od -An -v -tx1 | tr -d ' \n')" -iv "$iv" \
           | od -An -v -tx1 | tr -d ' \n')
  [ "$got" = "$want" ] || fail "the installed SQLite extension gives $got, OpenSSL $want"
  checks=$((checks + 1))
fi

echo "install check: $checks checks passed"
