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

# Set-up problems: exit status 2 and one line that names what is missing and what to do.
# setup NAME MESSAGE LAUNCHER ENV...: the launcher (another copy, say) started with only ENV.
setup() {
  local name=$1 message=$2 launcher=$3 status=0
  shift 3
  printf 'text' | env -i LC_ALL=C "${emulated[@]}" "$@" "$launcher" encrypt --key-file "$work/key" \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 2 ] || fail "$name: exit status $status, expected 2"
  [ "$(wc -l <"$work/err")" = 1 ] && grep -qF "tavo-crypt: $message" "$work/err" ||
    fail "$name: not one line that says '$message'"
  [ ! -s "$work/out" ] || fail "$name: output where there can be none"
}
setup "JAVA_HOME with no JVM" "JAVA_HOME is '$work/nothing', which has no bin/java: set JAVA_HOME to a Java runtime of version 17 or later, or unset it" \
  "$work/bin/tavo-crypt" JAVA_HOME="$work/nothing" PATH=/usr/bin:/bin
# A PATH with the commands the launcher calls, and no java.
mkdir -p "$work/no-java"
for command in dirname readlink sed; do ln -s "$(command -v "$command")" "$work/no-java/"; done
setup "no java on PATH" "no java on PATH: install a Java runtime of version 17 or later" "$work/bin/tavo-crypt" \
  PATH="$work/no-java"
# A runtime whose release file says 11: refused before it starts (its java would run).
mkdir -p "$work/old/bin"
cp "$work/home/bin/java" "$work/old/bin/java"
printf 'JAVA_VERSION="11.0.22"\n' >"$work/old/release"
rm -f "$work/ran"
setup "Java 11" "JAVA_HOME is '$work/old', a Java runtime of version 11.0.22, and the tool needs 17 or later" \
  "$work/bin/tavo-crypt" JAVA_HOME="$work/old"
mkdir -p "$work/old-path" && ln -s "$work/old/bin/java" "$work/old-path/java"
setup "Java 11 on PATH" "'$work/old-path/java' is a Java runtime of version 11.0.22, and the tool needs 17 or later" \
  "$work/bin/tavo-crypt" PATH="$work/old-path:/usr/bin:/bin"
[ ! -e "$work/ran" ] || fail "a Java runtime below 17 was started"
# The launcher copied without its prefix, and prefixes that miss one of its files.
mkdir -p "$work/alone"
cp "$copy/bin/tavo-crypt" "$work/alone/"
setup "the launcher alone" "the tool's files are not where its launcher '$work/alone/tavo-crypt' looks for them" \
  "$work/alone/tavo-crypt" JAVA_HOME="$JAVA_HOME"
for file in "$jar_dir/tavo-crypt.jar" "$jar_dir/tavo-encryption.jar" "$libdir/libTavoEncryption.so"; do
  mv "$copy/$file" "$work/aside"
  setup "no $file" "missing beside the launcher: '$copy/$file'; install or copy the tool again" "$work/bin/tavo-crypt" \
    JAVA_HOME="$JAVA_HOME"
  mv "$work/aside" "$copy/$file"
done
mkdir -p "$work/with:colon"
cp -r "$copy" "$work/with:colon/"
setup "a folder with a colon" "the tool's folder '$work/with:colon/tavo/bin' has a ':' in its path" \
  "$work/with:colon/tavo/bin/tavo-crypt" JAVA_HOME="$JAVA_HOME"

# java -jar finds the Java class in the jar beside it, and the library where it is told.
mv "$copy/$jar_dir/tavo-encryption.jar" "$work/aside"
status=0
printf 'text' | env -i LC_ALL=C "${emulated[@]}" "$JAVA_HOME/bin/java" -Djava.library.path="$copy/$libdir" -jar "$copy/$jar_dir/tavo-crypt.jar" \
  encrypt --key-file "$work/key" >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "java -jar without tavo-encryption.jar: exit status $status, expected 2"
[ "$(wc -l <"$work/err")" = 1 ] && grep -qF "tavo-crypt: cannot find the Java class com.zel.tavo.dialer.common.TavoEncryption: tavo-encryption.jar is missing from '$copy/$jar_dir'" "$work/err" ||
  fail "java -jar without tavo-encryption.jar: not one line that says so"
mv "$work/aside" "$copy/$jar_dir/tavo-encryption.jar"
# Without the library's folder (the prefix keeps it apart from the jars).
status=0
printf 'text' | env -i LC_ALL=C "${emulated[@]}" "$JAVA_HOME/bin/java" -jar "$copy/$jar_dir/tavo-crypt.jar" encrypt --key-file "$work/key" \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "java -jar without the library's folder: exit status $status, expected 2"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q '^tavo-crypt: cannot load libTavoEncryption: ' "$work/err" ||
  fail "java -jar without the library's folder: not one line that says so"

# Class-data sharing: the build's launcher gives the JVM that made the archive of the tool's
# classes that archive; one that the JVM would refuse (the copy's, whose jars are elsewhere) or
# that is damaged (cut short, which can crash the JVM) changes nothing a user sees.
archive=$build_dir/java/tavo-crypt.jsa
if [ -f "$archive" ]; then
  release=$(sed -n 's/^\(JAVA_RUNTIME_VERSION\|OS_ARCH\)="\(.*\)"$/\1=\2/p' "$JAVA_HOME/release" 2>/dev/null | sort | tr '\n' ' ')
  printf 'text' | env -i LC_ALL=C "${emulated[@]}" JAVA_HOME="$JAVA_HOME" \
    JDK_JAVA_OPTIONS="-Xlog:class+load=info:file=$work/classes" "$build_dir/tavo-crypt" encrypt --key-file "$work/key" \
    >"$work/shared" 2>"$work/err" || fail "the build's launcher with its class archive failed"
  if [ "$release" = "$(sed 's/SIZE=.*//' "$archive.jvm")" ]; then
    grep -q "com.zel.tavo.tool.TavoCrypt source: shared objects file (top)" "$work/classes" ||
      fail "the build's launcher did not give its JVM the class archive"
  else
    ! grep -q "source: shared objects file (top)" "$work/classes" || fail "another JVM than the archive's was given it"
  fi
  cp "$archive.jvm" "$copy/$jar_dir/"
  for cut in "" 8192; do
    if [ -z "$cut" ]; then cp "$archive" "$copy/$jar_dir/"; else head -c "$cut" "$archive" >"$copy/$jar_dir/tavo-crypt.jsa"; fi
    copied JAVA_HOME="$JAVA_HOME"
    [ "$status" = 0 ] && cmp -s "$work/out" "$work/shared" || fail "the copy's class archive (${cut:-whole}): exit status $status, or other output"
    [ "$(grep -cv '^NOTE: Picked up JDK_JAVA_OPTIONS' "$work/err")" = 0 ] || fail "the copy's class archive (${cut:-whole}): messages"
    rm -f "$copy/$jar_dir/tavo-crypt.jsa"
  done
  rm "$copy/$jar_dir/tavo-crypt.jsa.jvm"
fi

env -u JAVA_HOME PATH="$work/path:$PATH" "$(dirname "$0")/tool_check.sh" "$work/bin/tavo-crypt"
echo "copied tool check: passed ($copy, on $JAVA_HOME)"
