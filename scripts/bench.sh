#!/usr/bin/env bash
# Runs the benchmarks once and writes docs/benchmarks.md with its plots: the instructions that
# one call executes, ours against the same work done by bare Mbed TLS, on every build that the
# tests make (the targets are judged on these counts, which repeat exactly); and the wall-clock
# figures of the codec, the JVM and the record mode, for what only time can compare.
# Installs what is missing first. Takes a few minutes.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$repo"  # where CMakePresets.json is

# The builds whose instructions are counted, one line each, as their configure presets name them
# (scripts/presets.cmake): the name on the page, the configure preset (build/PRESET, benchmarks
# on), what counts (valgrind, or the qemu-user command), the CPU model for qemu, and the AES code
# that the build runs there.
counted=$(cmake -D list=counted -P "$repo/scripts/presets.cmake")
mapfile -t counted_builds <<<"$counted"

built=" "
build() {  # build PRESET: configures and builds build/PRESET once per run
  [[ "$built" == *" $1 "* ]] && return 0
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" --parallel "$jobs" >/dev/null
  built+="$1 "
}

run_setup --bench
echo "Building the benchmarks..." >&2
build bench
build_dir=$repo/build/bench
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
  echo "counted: $(valgrind --version), $(qemu-arm --version | head -n 1)"
} >"$results/machine.txt"

echo "Instruction counts: ${#counted_builds[@]} builds and CPU models..." >&2
printf 'build\tcpu\taes_code\tvariant\tdirection\tbytes\tpart\tinstructions\n' >"$results/instructions.tsv"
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
done

echo "Codec benchmarks (about 2 minutes)..." >&2
"$build_dir/bench/codec_bench" --benchmark_min_time=0.1 --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_out="$results/codec.json" --benchmark_out_format=json >/dev/null 2>"$results/codec.log" \
  || { cat "$results/codec.log" >&2; exit 1; }
echo "JVM benchmarks..." >&2
java -Djava.library.path="$build_dir" \
  -cp "$build_dir/java/tavo-encryption.jar:$build_dir/bench/tavo-java-bench.jar" \
  com.zel.tavo.bench.JavaBench "$(sed -n 's/^TAVO_FIXED_IV:STRING=//p' "$build_dir/CMakeCache.txt")" \
  "$results/java.tsv" 2>/dev/null

# Record mode of the tool, against a shell loop of openssl processes (about a minute).
echo "Record-mode benchmarks..." >&2
"$repo/bench/record_bench.sh" "$build_dir" "$results/records.tsv"

mkdir -p "$repo/docs"
python3 "$repo/bench/bench_report.py" "$results/instructions.tsv" "$results/codec.json" "$results/java.tsv" \
  "$results/machine.txt" "$results/records.tsv" "$repo/docs"
echo "Wrote $repo/docs/benchmarks.md" >&2
