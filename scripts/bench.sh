#!/usr/bin/env bash
# Runs the codec, JVM and record-mode benchmarks once and writes docs/benchmarks.md with its plots.
# Installs what is missing first. Takes a few minutes.
set -euo pipefail
source "$(dirname "$0")/common.sh"

run_setup --bench
build_dir=$repo/build/bench
configure_and_build "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_BENCHMARKS=ON
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

{
  echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu:     $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
  echo "system:  $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
  echo "compiler: $(g++ --version | head -n 1)"
  echo "java:    $(java -version 2>&1 | head -n 1)"
  echo "openssl: $(openssl version 2>/dev/null || echo "libssl $(dpkg-query -W -f='${Version}' libssl-dev)")"
  echo "aes:     $(grep -qw aes /proc/cpuinfo && echo "AES-NI present" || echo "no AES-NI")"
} >"$results/machine.txt"

echo "Codec benchmarks..." >&2
"$build_dir/bench/codec_bench" --benchmark_min_time=0.2 --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/codec.json" \
  --benchmark_out_format=json >/dev/null
echo "JVM benchmarks..." >&2
java -Djava.library.path="$build_dir" \
  -cp "$build_dir/java/tavo-encryption.jar:$build_dir/bench/tavo-java-bench.jar" \
  com.zel.tavo.bench.JavaBench "$(sed -n 's/^TAVO_FIXED_IV:STRING=//p' "$build_dir/CMakeCache.txt")" \
  "$results/java.tsv" 2>/dev/null

echo "Arm instruction counts under qemu-user..." >&2
# The host JDK's jni.h serves the cross builds too.
jdk=$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")
printf 'target\tcpu\taes_path\tdirection\tbytes\tinstructions\n' >"$results/arm_instructions.tsv"
for run in arm-linux-gnueabihf:armhf:qemu-arm:cortex-a15:tables \
           arm-linux-gnueabihf:armhf:qemu-arm:max:armv8-crypto \
           aarch64-linux-gnu:arm64:qemu-aarch64:max:armv8-crypto; do
  IFS=: read -r triplet arch qemu cpu aes_path <<<"$run"
  configure_and_build "$repo/build/bench-$arch" -DCMAKE_BUILD_TYPE=Release -DTAVO_BUILD_BENCHMARKS=ON \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/$triplet.cmake" \
    -DJAVA_INCLUDE_PATH="$jdk/include" -DJAVA_INCLUDE_PATH2="$jdk/include/linux"
  "$repo/bench/count_instructions.sh" "$qemu" "$cpu" "$repo/build/bench-$arch/bench/instruction_count" \
    | while read -r direction bytes instructions; do
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$arch" "$cpu" "$aes_path" "$direction" "$bytes" "$instructions"
      done >>"$results/arm_instructions.tsv"
done

# Record mode of the tool, against a shell loop of openssl processes (about a minute).
echo "Record-mode benchmarks..." >&2
"$repo/bench/record_bench.sh" "$build_dir" "$results/records.tsv"

mkdir -p "$repo/docs"
python3 "$repo/bench/bench_report.py" "$results/codec.json" "$results/java.tsv" \
  "$results/machine.txt" "$results/arm_instructions.tsv" "$results/records.tsv" "$repo/docs"
echo "Wrote $repo/docs/benchmarks.md" >&2
