#!/usr/bin/env bash
# The tool as users deploy it, installed with cmake --install and the prefix then moved to
# another folder, started through a symlink: it loads the moved prefix's library and jars and
# names no path of the build, runs $JAVA_HOME/bin/java when JAVA_HOME is set and java from PATH
# when not, gives one line when its library is missing (as java -jar does without the library's
# folder), and passes the tool check.
#   copied_tool_check.sh CMAKE BUILD_DIR LIBDIR JAR_DIR    (JAVA_HOME: the JDK to run it on)
# LIBDIR and JAR_DIR are the library's and the jars' folders in the prefix.
set -euo pipefail
cmake=$1 build_dir=$2 libdir=$3 jar_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; [ ! -s "$work/err" ] || sed 's/^/  stderr: /' "$work/err" >&2; exit 1; }

copy=$work/opt/tavo
mkdir -p "$work/opt" "$work/bin" "$work/home/bin" "$work/path"
"$cmake" --install "$build_dir" --prefix "$work/installed" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }
mv "$work/installed" "$copy"
library=$copy/$libdir/libTavoEncryption.so
ln -s ../opt/tavo/bin/tavo-crypt "$work/bin/tavo-crypt"
! grep -qF "$(cd "$build_dir" && pwd -P)" "$copy/bin/tavo-crypt" || fail "the launcher names the build folder"
printf 'a key\n' >"$work/key"

# Two javas that say which one ran: a JAVA_HOME, and one on PATH.
for java in "$work/home/bin/java" "$work/path/java"; do
  printf '#!/bin/sh\necho "%s" >>"%s/ran"\nexec "%s/bin/java" "$@"\n' "$java" "$work" "$JAVA_HOME" >"$java"
  chmod +x "$java"
done
# QEMU_CPU, where the VM runs under qemu-user, stays in every environment below.
emulated=(${QEMU_CPU+"QEMU_CPU=$QEMU_CPU"})
# copied ENV...: the copy through its symlink, encrypting, with only ENV (and the C locale); the
# VM logs where it found the classes, the dynamic linker the libraries it loaded.
copied() {
  rm -f "$work/ran" "$work/classes" "$work"/ld.*
  status=0
  printf 'text' | env -i LC_ALL=C "${emulated[@]}" "$@" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" \
    JDK_JAVA_OPTIONS="-Xlog:class+load=info:file=$work/classes" \
    "$work/bin/tavo-crypt" encrypt --key-file "$work/key" >"$work/out" 2>"$work/err" || status=$?
}

copied JAVA_HOME="$work/home" PATH="$work/path:/usr/bin:/bin"
[ "$status" = 0 ] || fail "the copy: exit status $status"
[ "$(cat "$work/ran")" = "$work/home/bin/java" ] || fail "JAVA_HOME set: the launcher ran $(cat "$work/ran")"
grep -q "com.zel.tavo.tool.TavoCrypt source: file:$copy/$jar_dir/tavo-crypt.jar" "$work/classes" ||
  fail "the tool's classes did not come from the copy"
grep -q "com.zel.tavo.dialer.common.TavoEncryption source: file:$copy/$jar_dir/tavo-encryption.jar" "$work/classes" ||
  fail "the Java class did not come from the copy"
grep -h 'file=.*libTavoEncryption\.so' "$work"/ld.* | grep -qF "file=$library" ||
  fail "the library did not come from the copy: $(grep -h 'file=.*libTavoEncryption' "$work"/ld.* || true)"

copied PATH="$work/path:/usr/bin:/bin"
[ "$status" = 0 ] || fail "the copy with java from PATH: exit status $status"
[ "$(cat "$work/ran")" = "$work/path/java" ] || fail "no JAVA_HOME: the launcher ran $(cat "$work/ran")"

mv "$library" "$work/library"
copied JAVA_HOME="$JAVA_HOME"
[ "$status" = 2 ] || fail "the copy without its library: exit status $status, expected 2"
[ "$(grep -cv '^NOTE: Picked up JDK_JAVA_OPTIONS' "$work/err")" = 1 ] &&
  grep -q '^tavo-crypt: cannot load libTavoEncryption: ' "$work/err" ||
  fail "the copy without its library: not one line that says so"
status=0
printf 'text' | env -i LC_ALL=C "${emulated[@]}" "$JAVA_HOME/bin/java" -jar "$copy/$jar_dir/tavo-crypt.jar" encrypt --key-file "$work/key" \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "java -jar without the library's folder: exit status $status, expected 2"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q '^tavo-crypt: cannot load libTavoEncryption: ' "$work/err" ||
  fail "java -jar without the library's folder: not one line that says so"
mv "$work/library" "$library"

env -u JAVA_HOME PATH="$work/path:$PATH" "$(dirname "$0")/tool_check.sh" "$work/bin/tavo-crypt"
echo "copied tool check: passed ($copy, on $JAVA_HOME)"
