#!/usr/bin/env python3
"""Writes docs/benchmarks.md and its plots from one run of the codec and JVM benchmarks.

Usage: bench_report.py CODEC_JSON JAVA_TSV MACHINE_TXT ARM_INSTRUCTIONS_TSV RECORDS_TSV DOCS_DIR
"""
import csv
import json
import subprocess
import sys
from pathlib import Path

SIZES = [15, 64, 1024, 65536, 1048576]
JAVA_SIZES = [15, 64, 1024, 65536]


def size_label(size):
    for unit, factor in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= factor and size % factor == 0:
            return f"{size // factor} {unit}"
    return f"{size} B"


def duration(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} µs"
    return f"{ns:.0f} ns"


def load_codec(path):
    """(benchmark, direction, size) -> median ns per call; threads -> median items per second."""
    per_call, threads = {}, {}
    for entry in json.loads(Path(path).read_text())["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        name = entry["run_name"]
        if name.startswith("Threads_"):
            threads[int(name.rsplit(":", 1)[1])] = entry["items_per_second"]
            continue
        assert entry["time_unit"] == "ns", entry
        bench, size = name.split("/")
        implementation, direction = bench.split("_")
        per_call[(implementation, direction.lower(), int(size))] = entry["real_time"]
    return per_call, threads


def load_java(path):
    with open(path) as f:
        return {(row["implementation"], row["direction"], int(row["characters"])): float(row["median_ns"])
                for row in csv.DictReader(f, delimiter="\t")}


def load_arm_instructions(path):
    """(target, cpu) -> (aes path, {(direction, bytes): instructions per call})"""
    runs = {}
    with open(path) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            run = runs.setdefault((row["target"], row["cpu"]), (row["aes_path"], {}))
            run[1][(row["direction"], int(row["bytes"]))] = int(row["instructions"])
    return runs


def load_records(path):
    """(method, direction) -> (records, median seconds) of the record-mode run."""
    with open(path) as f:
        return {(row["method"], row["direction"]): (int(row["records"]), float(row["median_s"]))
                for row in csv.DictReader(f, delimiter="\t")}


def mark(ratio, limit, at_most=True):
    met = ratio <= limit if at_most else ratio >= limit
    return f"{ratio:.2f} {'(met)' if met else '(missed)'}"


def plot(docs, name, title, series, sizes, xlabel):
    """series: [(label, {size: ns})] -> docs/name.svg, log-log per-call time against size."""
    data = docs / f"{name}.dat"
    with open(data, "w") as f:
        f.write("# size " + " ".join(f'"{label}"' for label, _ in series) + "\n")
        for size in sizes:
            f.write(f"{size} " + " ".join(f"{values[size]:.1f}" for _, values in series) + "\n")
    lines = ", ".join(
        f"'{data}' using 1:{i + 2} with linespoints title '{label}'" for i, (label, _) in enumerate(series))
    script = f"""
set terminal svg size 760,460 dynamic font 'sans,12'
set output '{docs / (name + ".svg")}'
set title '{title}'
set logscale xy
set xlabel '{xlabel}'
set ylabel 'median time per call (ns)'
set key top left
set grid
plot {lines}
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    data.unlink()


def record_mode(w, records):
    """The record-mode table: records per second of tavo-crypt --lines against an openssl loop."""
    rate = {key: count / seconds for key, (count, seconds) in records.items()}
    w("## Record mode\n")
    w(f"`tavo-crypt encrypt --lines` and `decrypt --lines` on {records[('jvm-start-excluded', 'encrypt')][0]:,} "
      "short texts (15 to 64 characters, one in eight with letters beyond ASCII, the same on every run), "
      "one record per line, from a file to a file:\n")
    w("- *JVM start excluded*: the tool's `TavoCrypt.run` inside one JVM after warm-up "
      "(`bench/java/…/RecordBench.java`), median of 11 runs.")
    w("- *JVM start included*: the whole `build/bench/tavo-crypt` process, median of 5 runs.")
    w(f"- *`openssl enc` per record*: a shell loop that runs `openssl enc -aes-256-cbc -K … -iv … -base64 -A` "
      f"once per record on the first {records[('openssl-per-record', 'encrypt')][0]:,} records, median of 3 "
      "runs, as a rate.\n")
    w("Every method's output is checked against the others'.\n")
    w("| Direction | JVM start excluded | JVM start included | `openssl enc` per record "
      "| excluded / openssl loop | included / openssl loop |")
    w("|---|---|---|---|---|---|")

    def met(value, limit):
        return "met" if value >= limit else "missed"

    for direction in ("encrypt", "decrypt"):
        excluded = rate[("jvm-start-excluded", direction)]
        included = rate[("jvm-start-included", direction)]
        loop = rate[("openssl-per-record", direction)]
        w(f"| {direction} | {excluded:,.0f}/s ({met(excluded, 200_000)}) | {included:,.0f}/s | {loop:,.0f}/s "
          f"| {excluded / loop:,.0f}× ({met(excluded / loop, 1000)}) "
          f"| {included / loop:,.0f}× ({met(included / loop, 1000)}) |")
    w("\nTargets: at least 200,000 records per second in each direction with JVM start excluded, "
      "and at least 1,000 times the per-record `openssl` loop.\n")


def main():
    codec_json, java_tsv, machine_txt, arm_tsv, records_tsv, docs = sys.argv[1:7]
    docs = Path(docs)
    codec, threads = load_codec(codec_json)
    java = load_java(java_tsv)
    arm = load_arm_instructions(arm_tsv)
    out = []
    w = out.append

    w("# Benchmarks\n")
    w("Made by `bash scripts/bench.sh`, which rewrites this page and its plots. All figures come from "
      "one run on the machine below; each is the median over repetitions (codec: Google Benchmark, "
      "9 repetitions in random interleaving; JVM: 21 interleaved rounds after warm-up). The machine is shared, so compare "
      "ratios within the page rather than absolute times across runs.\n")
    w("## Machine\n")
    w("```\n" + Path(machine_txt).read_text().strip() + "\n```\n")

    w("## Codec, per call (C)\n")
    w("- *ours*: what a caller does: size query, `malloc`, `aes_encrypt_cbc_256` or "
      "`aes_decrypt_cbc_256`, `free`.")
    w("- *ours, buffer made beforehand*: the same call into an output buffer allocated once, "
      "which separates the codec's cost from the allocator's.")
    w("- *bare Mbed TLS*: the same Mbed TLS build with no padding work: key set-up, a copy of the "
      "IV, CBC over the same blocks into a buffer made beforehand. The floor of this design.")
    w("- *OpenSSL EVP*: a context per call, as a caller encrypting one message would use it.\n")
    for direction in ("encrypt", "decrypt"):
        w(f"### {direction.capitalize()}\n")
        w("| Plaintext | ours | ours, buffer made beforehand | bare Mbed TLS | OpenSSL EVP | ours / bare | ours / OpenSSL |")
        w("|---|---|---|---|---|---|---|")
        for size in SIZES:
            ours = codec[("Ours", direction, size)]
            pre = codec[("OursPreallocated", direction, size)]
            bare = codec[("BareMbedTls", direction, size)]
            evp = codec[("OpenSslEvp", direction, size)]
            limit = 1.10 if size < 1024 else 1.03
            target = mark(ours / bare, limit) if size in (15, 1024, 65536, 1048576) else f"{ours / bare:.2f}"
            w(f"| {size_label(size)} | {duration(ours)} | {duration(pre)} | {duration(bare)} | {duration(evp)} "
              f"| {target} | {ours / evp:.2f} |")
        w("")
    w("Targets: ours / bare at most 1.10 at 15 B and at most 1.03 from 1 KiB up.\n")

    w("## Codec, threads\n")
    w("Encrypt then decrypt of 1 KiB, per thread in a loop; aggregate calls per second.\n")
    w("| Threads | calls/s | over 1 thread |")
    w("|---|---|---|")
    for count in sorted(threads):
        ratio = threads[count] / threads[1]
        shown = mark(ratio, 6.0, at_most=False) if count == 8 else f"{ratio:.2f}"
        w(f"| {count} | {threads[count]:,.0f} | {shown} |")
    w("\nTarget: at least 6 times one thread's throughput at 8 threads.\n")

    w("## Arm, instructions per call (C)\n")
    w("Instructions that one call of `aes_encrypt_cbc_256` or `aes_decrypt_cbc_256` executes, key set-up "
      "included, counted under qemu-user (`bench/count_instructions.sh`: one instruction per translation "
      "block, every execution logged; a run of 8 calls minus a run of none, over 8). The driver "
      "`bench/instruction_count.cpp` is linked statically with the library's own objects of the cross "
      "build. Counts are exact and repeatable; wall time under an emulator means nothing.\n")
    sizes = (15, 1024)
    w("| Build | CPU model | AES code | " + " | ".join(
        f"{d} {size_label(b)}" for b in sizes for d in ("encrypt", "decrypt", "both")) + " |")
    w("|---|---|---|" + "---|" * 3 * len(sizes))
    for (target, cpu), (path, counts) in arm.items():
        cells = []
        for b in sizes:
            enc, dec = counts[("encrypt", b)], counts[("decrypt", b)]
            cells += [f"{enc:,}", f"{dec:,}", f"{enc + dec:,}"]
        w(f"| {target} | {cpu} | {path} | " + " | ".join(cells) + " |")
    w("")
    by_path = {(target, path): counts for (target, _), (path, counts) in arm.items()}
    w("| Build | Plaintext | tables / AES instructions, encrypt plus decrypt | target |")
    w("|---|---|---|---|")
    for target in sorted({target for target, _ in by_path}):
        tables, instructions = by_path.get((target, "tables")), by_path.get((target, "armv8-crypto"))
        if not tables or not instructions:
            continue
        for b, limit in ((15, 2.5), (1024, 7.0)):
            both = lambda counts: counts[("encrypt", b)] + counts[("decrypt", b)]
            w(f"| {target} | {size_label(b)} | {mark(both(tables) / both(instructions), limit, at_most=False)} "
              f"| at least {limit:g} |")
    w("\nThe 32-bit build is one library: `cortex-a15` (ARMv7-A, no AES instructions) runs its table code, "
      "`max` (ARMv8-A in AArch32 state, HWCAP2_AES) its AES-instruction code. qemu 7.2 has no 64-bit "
      "CPU model without the AES instructions, so the 64-bit build is measured on `max` only.\n")

    w("## JVM, per call\n")
    w("`nativeEncrypt(key, text)` and `nativeDecrypt(key, data)` against `javax.crypto` "
      "`AES/CBC/PKCS5Padding` with the same key block and IV: a `Cipher` made and initialised per "
      "call (the common pattern in apps), and one made once and reused. The Java side includes "
      "`getBytes(UTF_8)` and `new String(…, UTF_8)`, so every case maps String to bytes and back. "
      "Texts are ASCII, so characters are bytes.\n")
    for direction in ("encrypt", "decrypt"):
        w(f"### {direction.capitalize()}\n")
        w("| Characters | native | Cipher per call | Cipher reused | native / per call | native / reused |")
        w("|---|---|---|---|---|---|")
        for size in JAVA_SIZES:
            native = java[("native", direction, size)]
            per_call = java[("cipher-per-call", direction, size)]
            reused = java[("cipher-reused", direction, size)]
            per_call_ratio = mark(native / per_call, 0.10) if size <= 64 else f"{native / per_call:.2f}"
            reused_ratio = mark(native / reused, 2.0) if size in (15, 65536) else f"{native / reused:.2f}"
            w(f"| {size} | {duration(native)} | {duration(per_call)} | {duration(reused)} "
              f"| {per_call_ratio} | {reused_ratio} |")
        w("")
    w("Targets: native / per call at most 0.10 up to 64 characters; native / reused reported, with "
      "at most 2.0 at 15 and 64 Ki characters as the aim.\n")

    record_mode(w, load_records(records_tsv))

    w("## Plots\n")
    plot(docs, "benchmarks-codec", "Codec: time per call against plaintext size",
         [(f"{impl} {direction}", {s: codec[(key, direction, s)] for s in SIZES})
          for key, impl in (("Ours", "ours"), ("BareMbedTls", "bare Mbed TLS"), ("OpenSslEvp", "OpenSSL EVP"))
          for direction in ("encrypt", "decrypt")],
         SIZES, "plaintext bytes")
    plot(docs, "benchmarks-jvm", "JVM: time per call against text length",
         [(f"{impl} {direction}", {s: java[(key, direction, s)] for s in JAVA_SIZES})
          for key, impl in (("native", "native"), ("cipher-per-call", "Cipher per call"),
                            ("cipher-reused", "Cipher reused"))
          for direction in ("encrypt", "decrypt")],
         JAVA_SIZES, "characters")
    w("![Codec per call](benchmarks-codec.svg)\n")
    w("![JVM per call](benchmarks-jvm.svg)\n")
    (docs / "benchmarks.md").write_text("\n".join(out))


if __name__ == "__main__":
    main()
