#!/usr/bin/env bash
# Runs the benchmarks once and writes docs/benchmarks.md with its plots: the instructions that
# one call executes, ours against the same work done by bare Mbed TLS, on every build that the
# tests make (the targets are judged on these counts, which repeat exactly); and the wall-clock
# figures of the codec, the JVM and the record mode, for what only time can compare.
# Installs what is missing first. Takes a few minutes.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo"  # where CMakePresets.json is

# The builds whose instructions are counted, one line each: the name on the page, the benchmark
# configure preset (build/PRESET, benchmarks on), what counts (valgrind, or the qemu-user command),
# the CPU model for qemu ("-" for valgrind, on this machine), and the AES code that the build
# runs there: a model of each AES code the build has.
counted_builds=(
  "x86-64 GCC|bench|valgrind|-|aes-ni"
  "armhf GCC|bench-armhf|qemu-arm|cortex-a15|tables"
  "armhf GCC|bench-armhf|qemu-arm|max|armv8-crypto"
  "arm64 GCC|bench-arm64|qemu-aarch64|max|armv8-crypto"
  "Android armeabi-v7a|bench-android-armeabi-v7a|qemu-arm|cortex-a9|tables"
  "Android armeabi-v7a|bench-android-armeabi-v7a|qemu-arm|max|armv8-crypto"
  "Android arm64-v8a|bench-android-arm64-v8a|qemu-aarch64|max|armv8-crypto"
  "Android x86|bench-android-x86|qemu-i386|n270|tables"
  "Android x86|bench-android-x86|qemu-i386|max|aes-ni"
  "Android x86_64|bench-android-x86_64|valgrind|-|aes-ni"
)

built=" "
build() {  # build PRESET: configures and builds build/PRESET once per run
  [[ "$built" == *" $1 "* ]] && return 0
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" --parallel "$jobs" >/dev/null
  built+="$1 "
}

# The machine's load as each phase ends: the load averages and the CPU time counters of
# /proc/stat, from whose differences the page gives each phase's busy and steal time.
note_load() {  # note_load PHASE
  printf '%s\t%s\t%s\n' "$1" "$(cut -d' ' -f1-4 /proc/loadavg)" "$(sed -n 's/^cpu  *//p' /proc/stat)" \
    >>"$results/load.tsv"
}

# Code placement: where the AES loops lie in every build made, and the codec at 1 KiB in the
# bench build against one whose code is moved by 48 bytes (bench-shifted), in alternating runs.
placement_rounds=11
code_placement() {
  local preset round order
  build bench-shifted
  mkdir "$results/placement"
  for preset in $built; do
    if [ "$preset" = bench ] || [ "$preset" = bench-shifted ]; then
      python3 "$repo/bench/aes_loops.py" "$preset" "$repo/build/$preset/libTavoEncryption.so" \
        "$repo/build/$preset/bench/libTavoBenchFloor.so" "$repo/build/$preset/bench/codec_bench"
    else
      python3 "$repo/bench/aes_loops.py" "$preset" "$repo/build/$preset/bench/instruction_count"
    fi
  done >"$results/placement/aes_loops.tsv"
  for round in $(seq "$placement_rounds"); do
    order=(bench bench-shifted)
    (( round % 2 )) || order=(bench-shifted bench)
    for preset in "${order[@]}"; do
      "$repo/build/$preset/bench/codec_bench" --benchmark_filter='^(Ours|BareMbedTls)_(Encrypt|Decrypt)/1024$' \
        --benchmark_min_time=0.1 --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true --benchmark_format=json \
        >"$results/placement/$round-$preset.json" 2>"$results/placement/codec.log" \
        || { cat "$results/placement/codec.log" >&2; exit 1; }
    done
  done
}

run_setup --bench
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
printf 'phase\tload\tcpu\n' >"$results/load.tsv"
note_load start
echo "Building the benchmarks..." >&2
build bench
build_dir=$repo/build/bench

{
  echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu:     $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(nproc) cores"
  echo "system:  $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
  echo "compiler: $(g++ --version | head -n 1)"
  echo "java:    $(java -version 2>&1 | head -n 1)"
  echo "openssl: $(openssl version 2>/dev/null || echo "libssl $(dpkg-query -W -f='${Version}' libssl-dev)")"
  echo "aes:     $(grep -qw aes /proc/cpuinfo && echo "AES-NI present" || echo "no AES-NI")"
  echo "counted: $(valgrind --version), $(qemu-arm --version | head -n 1)"
} >"$results/machine.txt"

echo "Instruction counts: ${#counted_builds[@]} builds and CPU models..." >&2
printf 'build\tcpu\taes_code\tvariant\tdirection\tbytes\tpart\tinstructions\n' >"$results/instructions.tsv"
cp "$results/instructions.tsv" "$results/text_check.tsv"
text_counted=" "
for entry in "${counted_builds[@]}"; do
  IFS='|' read -r name preset counter cpu aes_code <<<"$entry"
  build "$preset"
  cpu_argument=()
  if [ "$counter" = valgrind ]; then
    echo "  $name under valgrind on this machine ($aes_code)" >&2
  else
    echo "  $name under $counter on $cpu ($aes_code)" >&2
    cpu_argument=("$cpu")
  fi
  python3 "$repo/bench/count_instructions.py" "$repo/build/$preset" "$counter" "${cpu_argument[@]}" \
    | sed "s/^/$name\t$cpu\t$aes_code\t/" >>"$results/instructions.tsv"
  # The text check runs no AES code: one CPU model per build.
  if [[ "$text_counted" != *" $preset "* ]]; then
    python3 "$repo/bench/count_instructions.py" --text "$repo/build/$preset" "$counter" "${cpu_argument[@]}" \
      | sed "s/^/$name\t$cpu\t-\t/" >>"$results/text_check.tsv"
    text_counted+="$preset "
  fi
done

note_load "builds and instruction counts"
echo "Codec benchmarks (about 2 minutes)..." >&2
"$build_dir/bench/codec_bench" --benchmark_min_time=0.1 --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/codec.json" --benchmark_out_format=json >/dev/null 2>"$results/codec.log" \
  || { cat "$results/codec.log" >&2; exit 1; }
note_load "codec benchmarks"
echo "Code placement: the codec moved by 48 bytes, $placement_rounds alternating rounds (about a minute)..." >&2
code_placement
note_load "code placement"
echo "JVM benchmarks (about a minute, on one core)..." >&2
# One core for the whole JVM, so that the cases of a round meet the same core and caches.
taskset -c "$(( $(nproc) - 1 ))" java -Djava.library.path="$build_dir:$build_dir/bench" \
  -cp "$build_dir/java/tavo-encryption.jar:$build_dir/bench/tavo-java-bench.jar" \
  com.zel.tavo.bench.JavaBench "$(sed -n 's/^TAVO_FIXED_IV:STRING=//p' "$build_dir/CMakeCache.txt")" \
  "$results/java.tsv" 2>/dev/null

note_load "JVM benchmarks"

# The tool: record mode against a C loop on libcrypto, its peak memory, one invocation against
# openssl enc (about a minute).
echo "Record-mode benchmarks..." >&2
"$repo/bench/record_bench.sh" "$build_dir" "$results/records.tsv"
note_load "record mode"

mkdir -p "$repo/docs"
python3 "$repo/bench/bench_report.py" "$results/instructions.tsv" "$results/codec.json" "$results/java.tsv" \
  "$results/machine.txt" "$results/records.tsv" "$repo/docs" "$results/load.tsv" "$results/placement" \
  "$results/text_check.tsv"
echo "Wrote $repo/docs/benchmarks.md" >&2
