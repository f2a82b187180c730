#!/usr/bin/env python3
"""Writes docs/benchmarks.md and its plots from one run of scripts/bench.sh.

Usage: bench_report.py INSTRUCTIONS_TSV CODEC_JSON JAVA_TSV MACHINE_TXT RECORDS_TSV DOCS_DIR
                       LOAD_TSV PLACEMENT_DIR TEXT_CHECK_TSV

Ours over bare Mbed TLS is judged on instruction counts, which repeat exactly. Every wall-clock
figure is a median with the spread of its repetitions (least to greatest); a ratio of two such
figures spans the ratios their spreads allow, and a verdict is given only when all of that span
lies on one side of the target ("within noise" otherwise, or where an untargeted ratio's span
holds 1).
"""
import csv
import json
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

SIZES = [15, 64, 1024, 65536, 1048576]
JAVA_SIZES = [15, 64, 1024, 16384]
# The JVM benchmark's texts, as JavaBench names them, and as the page does.
JAVA_TEXTS = {"ascii": "ASCII", "mixed": "mixed", "dense": "dense non-ASCII"}
# The record sets of bench/record_bench.sh, as it names them, and what each holds.
RECORD_SETS = {
    "page": "15 to 64 characters, one record in eight with letters beyond ASCII",
    "chat": "two to nine words of non-Latin chat messages (Cyrillic, Greek, Arabic, Hebrew, Devanagari, "
            "Thai, Chinese, Japanese, Korean), half of the records ending with a character beyond U+FFFF",
}
# The SQLite extension over the tool on the same records: the limit.
SQLITE_LIMIT = 1.2
# The native methods over the design's floor: the limit at every size.
FLOOR_LIMIT = 1.05
# The counters of /proc/stat's cpu line, in their order.
CPU_FIELDS = ("user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal")
PARTS = ("key set-up", "context set-up and wipe", "blocks", "caller's code", "driver loop")
MBEDTLS_PARTS = PARTS[:3]
# Ours over bare Mbed TLS in instructions: the limit at each counted size.
INSTRUCTION_LIMITS = {15: 1.10, 1024: 1.01, 65536: 1.01}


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


class Figure:
    """A median with the least and greatest value of its repetitions."""

    def __init__(self, median, least, greatest):
        self.median, self.least, self.greatest = median, least, greatest

    def __truediv__(self, other):
        return Figure(self.median / other.median, self.least / other.greatest, self.greatest / other.least)

    def __sub__(self, other):
        return Figure(self.median - other.median, self.least - other.greatest, self.greatest - other.least)

    def rate(self, count):
        """count per second, for a figure in seconds."""
        return Figure(count / self.median, count / self.greatest, count / self.least)

    def shown(self, unit=duration):
        return f"{unit(self.median)} ({unit(self.least)}–{unit(self.greatest)})"


def verdict(lowest, highest, limit, at_most=True):
    if (highest <= limit) if at_most else (lowest >= limit):
        return "met"
    if (lowest > limit) if at_most else (highest < limit):
        return "missed"
    return "within noise"


def ratio(figure, limit=None, at_most=True):
    """A ratio of figures: its median and span, judged against limit, or marked when its span holds 1."""
    text = f"{figure.median:.2f} ({figure.least:.2f}–{figure.greatest:.2f})"
    if limit is not None:
        return f"{text} **{verdict(figure.least, figure.greatest, limit, at_most)}**"
    return f"{text} within noise" if figure.least <= 1 <= figure.greatest else text


def load_instructions(path):
    """(build, cpu, aes code) -> {(variant, direction, bytes): {part: instructions per call}}"""
    runs = defaultdict(lambda: defaultdict(dict))
    with open(path) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            key = (row["variant"], row["direction"], int(row["bytes"]))
            runs[(row["build"], row["cpu"], row["aes_code"])][key][row["part"]] = int(row["instructions"])
    return runs


def load_codec(path):
    """run name -> Figure of ns per call (items per second for the threads)."""
    values = defaultdict(dict)
    for entry in json.loads(Path(path).read_text())["benchmarks"]:
        statistic = entry.get("aggregate_name")
        if statistic not in ("median", "min", "max"):
            continue
        name = entry["run_name"]
        if name.startswith("Threads_"):
            values[name][statistic] = entry["items_per_second"]
        else:
            assert entry["time_unit"] == "ns", entry
            values[name][statistic] = entry["real_time"]
    figures = {}
    for name, by_statistic in values.items():
        low, high = sorted((by_statistic["min"], by_statistic["max"]))
        figures[name] = Figure(by_statistic["median"], low, high)
    return figures


class Rounds(Figure):
    """A figure that also keeps its value in each round, so that two of them divide round by round:
    the cases of one round ran moments apart, and a ratio of theirs is spared most of the noise
    that comes and goes on a shared machine."""

    def __init__(self, values):
        ordered = sorted(values)
        super().__init__(ordered[len(ordered) // 2], ordered[0], ordered[-1])
        self.values = values

    def __truediv__(self, other):
        ratios = sorted(a / b for a, b in zip(self.values, other.values))
        return Figure(ratios[len(ratios) // 2], ratios[0], ratios[-1])


def load_java(path):
    """(implementation, direction, text, characters) -> Rounds, and (text, characters) -> bytes."""
    java, text_bytes = {}, {}
    with open(path) as f:
        for row in csv.DictReader(f, delimiter="\t"):
            java[(row["implementation"], row["direction"], row["text"], int(row["characters"]))] = \
                Rounds([float(value) for value in row["rounds_ns"].split(",")])
            text_bytes[(row["text"], int(row["characters"]))] = int(row["bytes"])
    return java, text_bytes


def judged(figure, limit):
    """A JVM ratio judged by its rule, the median of the round-by-round ratios, with their span."""
    outcome = "met" if figure.median <= limit else "missed"
    return f"{figure.median:.3f} ({figure.least:.2f}–{figure.greatest:.2f}) **{outcome}**", outcome


def load_records(path):
    """(method, record set, direction, records) -> Figure (seconds, or KiB for a peak) of the runs."""
    with open(path) as f:
        return {(row["method"], row["set"], row["direction"], int(row["records"])):
                Figure(float(row["median"]), float(row["least"]), float(row["greatest"]))
                for row in csv.DictReader(f, delimiter="\t")}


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


def instruction_targets(w, runs, verdicts):
    w("## Instructions per call: ours against bare Mbed TLS\n")
    w("Instructions that one call of `aes_encrypt_cbc_256` or `aes_decrypt_cbc_256` executes (*ours*), "
      "and one call of the same work done by bare Mbed TLS (*bare*, `bench/bare_mbedtls.cpp`: key set-up, "
      "CBC from the fixed IV over the padded blocks, padding added or checked, with no checks of the "
      "arguments or of overlap; the driver first checks that both give the same bytes). Both run on the "
      "very Mbed TLS library target that libTavoEncryption links, compiled with the project's options, in "
      "the driver `bench/instruction_count.cpp`, linked statically with the build's objects. "
      "`bench/count_instructions.py` counts a run of N calls minus a run of none, over N: for the "
      "x86-64 builds, which run here, callgrind's total (valgrind); for the others qemu-user, logging "
      "every instruction. Counts repeat exactly "
      "from run to run, so they, not wall time, judge these targets. Past 1 KiB only more blocks are "
      "added, the same Mbed TLS code in both variants, so the emulated builds are counted up to 1 KiB.\n")
    counted = sorted({size for run in runs.values() for (_, _, size) in run})
    w("| Build | CPU model | AES code | Direction | " + " | ".join(
        f"{size_label(s)} ours | bare | ours / bare" for s in counted) + " |")
    w("|---|---|---|---|" + "---|---|---|" * len(counted))
    for (build, cpu, aes_code), run in runs.items():
        for direction in ("encrypt", "decrypt"):
            cells = []
            for size in counted:
                ours = run.get(("ours", direction, size), {}).get("total")
                bare = run.get(("bare", direction, size), {}).get("total")
                if ours is None or bare is None:
                    cells += ["—", "—", "—"]
                    continue
                outcome = verdict(ours / bare, ours / bare, INSTRUCTION_LIMITS[size])
                verdicts.append(outcome)
                cells += [f"{ours:,}", f"{bare:,}", f"{ours / bare:.3f} **{outcome}**"]
            w(f"| {build} | {cpu if cpu != '-' else 'host'} | {aes_code} | {direction} | " + " | ".join(cells) + " |")
    met = verdicts.count("met")
    w(f"\nTargets: ours / bare at most 1.10 at 15 B and at most 1.01 from 1 KiB up, on every build: "
      f"{met} of {len(verdicts)} met.\n")


def where_they_go(w, runs):
    """The parts of a 15-byte call on the emulated builds, where each instruction is attributed."""
    emulated = {key: run for key, run in runs.items()
                if any("key set-up" in parts for parts in run.values())}
    if not emulated:
        return
    w("### Where the instructions of a 15-byte call go\n")
    w("Under qemu every executed instruction is put to the part of the call it serves, by the function "
      "that holds it (the driver's symbol table): the Mbed TLS call that the caller's code made "
      "(`mbedtls_aes_setkey_enc`/`_dec`; `mbedtls_aes_init` and `mbedtls_aes_free`, which wipes the "
      "context; `mbedtls_aes_crypt_cbc`), with whatever those call, libc's `memset` and `memcpy` "
      "among them; the caller's own code (our codec, or the bare variant's few lines), with what it "
      "calls of libc; and the driver's loop.\n")
    w("| Build | CPU model | AES code | Direction | " + " | ".join(MBEDTLS_PARTS)
      + " | caller's code: ours | bare | total: ours | bare | key set-up / ours |")
    w("|---|---|---|---|" + "---|" * len(MBEDTLS_PARTS) + "---|---|---|---|---|")
    shares = []
    for (build, cpu, aes_code), run in emulated.items():
        for direction in ("encrypt", "decrypt"):
            ours, bare = run[("ours", direction, 15)], run[("bare", direction, 15)]
            same = [f"{ours[p]:,}" if ours[p] == bare[p] else f"{ours[p]:,} / {bare[p]:,}" for p in MBEDTLS_PARTS]
            share = ours["key set-up"] / ours["total"]
            shares.append(share)
            w(f"| {build} | {cpu} | {aes_code} | {direction} | " + " | ".join(same)
              + f" | {ours[PARTS[3]]:,} | {bare[PARTS[3]]:,} | {ours['total']:,} | {bare['total']:,} | {share:.0%} |")
    w(f"\nThe Mbed TLS parts are the same calls in both variants (where a cell shows two figures, ours "
      f"comes first). The key schedule alone is {min(shares):.0%} to {max(shares):.0%} of a 15-byte call, "
      "and with the context's set-up and wipe it sets the floor: what our code adds over the bare "
      "variant is the difference of the caller's code columns (the driver's loop, a few instructions, "
      "is the rest of the total).\n")


def aes_code_ratios(w, runs):
    """Table code over AES-instruction code on the one 32-bit library, on each compiler."""
    rows = []
    for (build, cpu, aes_code), run in runs.items():
        if aes_code != "tables":
            continue
        other = next((r for (b, _, a), r in runs.items() if b == build and a == "armv8-crypto"), None)
        if other is None:
            continue
        for size, limit in ((15, 2.5), (1024, 7.0)):
            both = lambda counts: counts[("ours", "encrypt", size)]["total"] + counts[("ours", "decrypt", size)]["total"]
            value = both(run) / both(other)
            rows.append(f"| {build} | {size_label(size)} | {value:.2f} **{verdict(value, value, limit, False)}** "
                        f"| at least {limit:g} |")
    if not rows:
        return
    w("### Table code against AES instructions (32-bit Arm)\n")
    w("Each 32-bit build is one library: an ARMv7-A model without AES instructions (`cortex-a15`, "
      "`cortex-a9`) runs its table code, `max` (ARMv8-A in AArch32 state, HWCAP2_AES) its AES-instruction "
      "code. qemu 7.2 has no 64-bit CPU model without the AES instructions, so the 64-bit builds are "
      "counted on `max` only. The ratio is what the AES instructions save: where clang's table code is "
      "leaner than GCC's (fewer instructions per call above), the ratio falls without anything getting "
      "slower, so a miss here on the clang build is no regression.\n")
    w("| Build | Plaintext | tables / AES instructions, ours, encrypt plus decrypt | target |")
    w("|---|---|---|---|")
    for row in rows:
        w(row)
    w("")


def text_check_counts(w, runs):
    """Instructions per byte of the check that decrypted text is well-formed modified UTF-8."""
    w("### Instructions per byte: the check of decrypted text\n")
    w("Before `nativeDecrypt` hands the decrypted text to `NewStringUTF`, it checks that the text is "
      "well-formed modified UTF-8 (and rewrites any 4-byte sequence as its surrogate pair). Its cost "
      "per byte, counted as above on each build (one CPU model each: the check runs no AES code) in "
      "the same driver (`instruction_count text …`): calls on a text of 4,104 bytes minus calls on "
      "one of 1,032, over the 3,072 bytes between, so that what a call costs besides its bytes drops "
      "out. Each text is all of one width: ASCII letters, 2-byte letters (Latin, Greek, Cyrillic, "
      "Hebrew, Arabic) or 3-byte ones (Devanagari, Thai, Chinese, Japanese, Korean). The x86-64 builds "
      "read the text in blocks of 32 bytes where the processor has AVX2, as this one has (and "
      "valgrind's), else of 16 (SSE2); Android x86 in blocks of 16 (SSE2); the Arm builds in blocks "
      "of 16 (NEON), but for the armhf GCC build, for ARMv7-A without NEON, which walks the text "
      "sequence by sequence and skips ASCII eight bytes at a time. In blocks, a run of ASCII at the "
      "start of a text is tested only for bytes beyond ASCII and zero bytes.\n")
    w("| Build | CPU model | ASCII | 2-byte | 3-byte |")
    w("|---|---|---|---|---|")
    for (build, cpu, _), run in runs.items():
        cells = []
        for width in ("ascii", "two-byte", "three-byte"):
            long, short = run[("text", width, 4104)]["total"], run[("text", width, 1032)]["total"]
            cells.append(f"{(long - short) / (4104 - 1032):.2f}")
        w(f"| {build} | {cpu if cpu != '-' else 'host'} | " + " | ".join(cells) + " |")
    w("")


def codec_tables(w, codec):
    w("## Codec, per call (C), wall clock\n")
    w("Every variant works on the same buffers: one page-aligned allocation, the input at its start and "
      "the output half a page (plus whole pages) after it. Google Benchmark, 9 repetitions in random "
      "interleaving; each figure is the median time per call with the least and greatest repetition.\n")
    w("- *ours*: `aes_encrypt_cbc_256` or `aes_decrypt_cbc_256`.")
    w("- *bare Mbed TLS*: the same work done by bare Mbed TLS, as counted above.")
    w("- *OpenSSL EVP*: a context per call, as a caller encrypting one message would use it.")
    w("- *ours with malloc*: what a caller does around the call: size query, `malloc`, the call, `free` "
      "(its output buffer is the allocator's, not the shared one).\n")
    for direction in ("Encrypt", "Decrypt"):
        w(f"### {direction}\n")
        w("| Plaintext | ours | bare Mbed TLS | OpenSSL EVP | ours with malloc | ours / bare | ours / OpenSSL |")
        w("|---|---|---|---|---|---|---|")
        for size in SIZES:
            ours = codec[f"Ours_{direction}/{size}"]
            bare = codec[f"BareMbedTls_{direction}/{size}"]
            evp = codec[f"OpenSslEvp_{direction}/{size}"]
            allocating = codec[f"OursAllocating_{direction}/{size}"]
            w(f"| {size_label(size)} | {ours.shown()} | {bare.shown()} | {evp.shown()} | {allocating.shown()} "
              f"| {ratio(ours / bare)} | {ratio(ours / evp)} |")
        w("")
    w("Ours over bare is judged on instructions (above); its wall-clock ratio is shown for reference.\n")


def placement(w, codec, runs):
    names = sorted(n for n in codec if n.startswith("Placed"))
    if not names:
        return
    distances = sorted({int(n.rsplit("/", 1)[1]) for n in names})
    w("## Where the wall-clock gap at 1 KiB comes from\n")
    w("Earlier runs put ours at up to 1.8 times bare Mbed TLS at 1 KiB by wall clock, while their "
      "instruction counts differ by well under 1 %. Two explanations were open: placement (the variants "
      "ran on different buffers, and where a load falls on the same 4 KiB offset as a recent store, x86 "
      "cores can make it wait on that store) or code alignment. The experiment: both variants at 1 KiB "
      "on the shared buffers, with the output at several distances after the input, modulo 4 KiB (at 0 "
      "every output block lies on its input block's 4 KiB offset; at 16 on the next one's, the block "
      "that the next step loads).\n")
    w("| Direction | Variant | " + " | ".join(f"distance {d}" for d in distances) + " | medians: greatest / least |")
    w("|---|---|" + "---|" * len(distances) + "---|")
    effects = []
    for direction in ("Encrypt", "Decrypt"):
        for variant, label in (("Ours", "ours"), ("Bare", "bare")):
            figures = [codec[f"Placed{variant}_{direction}/1024/{d}"] for d in distances]
            medians = [f.median for f in figures]
            effect = max(medians) / min(medians)
            effects.append(effect)
            w(f"| {direction.lower()} | {label} | " + " | ".join(f.shown() for f in figures) + f" | {effect:.2f} |")
    gaps = [codec[f"PlacedOurs_{d}/1024/{x}"] / codec[f"PlacedBare_{d}/1024/{x}"]
            for d in ("Encrypt", "Decrypt") for x in distances]
    within = sum(1 for g in gaps if g.least <= 1 <= g.greatest)
    # Placement matters where the spreads of two placements of one variant do not overlap.
    apart = [(variant, direction, near.median, far.median)
             for direction in ("Encrypt", "Decrypt") for variant in ("Ours", "Bare")
             for near in [codec[f"Placed{variant}_{direction}/1024/{d}"] for d in distances]
             for far in [codec[f"Placed{variant}_{direction}/1024/{d}"] for d in distances]
             if near.greatest < far.least]
    x86 = next((run for (build, cpu, _), run in runs.items() if cpu == "-"), None)
    if x86:
        extra = max(x86[("ours", d, 1024)]["total"] / x86[("bare", d, 1024)]["total"] - 1
                    for d in ("encrypt", "decrypt"))
        counted = f" (on this build the counts of ours exceed bare's by at most {extra:.1%} at 1 KiB)"
    else:
        counted = ""
    spread = {direction: max(f.greatest / f.least for variant in ("Ours", "Bare") for f in
                             [codec[f"Placed{variant}_{direction}/1024/{d}"] for d in distances])
              for direction in ("Encrypt", "Decrypt")}
    w(f"\nMoving the output changes a variant's median by at most {max(effects):.2f} times, while the "
      f"repetitions of one and the same placement spread by up to {spread['Encrypt']:.2f} times (greatest "
      f"over least) in encryption and {spread['Decrypt']:.2f} times in decryption. At the same distance, "
      f"ours and bare are within noise of each other in {within} of {len(gaps)} cases.")
    if apart:
        w(f"In {len(apart)} pairs of placements of one variant the spreads do not overlap (largest "
          f"step: {max(far / near for *_, near, far in apart):.2f} times), so placement does move the "
          "time here, and different buffers can part the variants.\n")
    else:
        w("No two placements of one variant have spreads apart, so placement, 4 KiB aliasing "
          "included, does not show above the noise. Nor can code alignment part the variants: nearly "
          f"all of either call is the same Mbed TLS code at the same addresses{counted}. The gap of "
          "earlier runs lies within the variation between repetitions of one and the same call. "
          "Decryption, whose blocks are independent and overlap in the core, varies most: it is the "
          "one that slows when other work of this shared virtual machine's host runs on the same "
          "physical core. That is why ours over bare is judged on instruction counts.\n")


def load_section(w, path):
    """The load averages as each phase ended, and each phase's busy and steal time."""
    with open(path) as f:
        notes = [(row["phase"], row["load"].split(), [int(v) for v in row["cpu"].split()[:len(CPU_FIELDS)]])
                 for row in csv.DictReader(f, delimiter="\t")]
    w("## Load during the run\n")
    w("What else ran on the machine: the load averages (1, 5 and 15 minutes, and running over all "
      "tasks) from `/proc/loadavg` at the start and as each phase ended, and from the counters of "
      "`/proc/stat` each phase's share of all cores' time that was busy, and that was *steal*, time "
      "this virtual machine's cores were ready to run but the host ran something else. A page taken "
      "with a high load or steal has noisy wall-clock figures; the instruction counts do not move.\n")
    w("| Phase | load average at its end | busy | steal |")
    w("|---|---|---|---|")
    phases = []
    for (_, _, before), (phase, load, after) in zip(notes, notes[1:]):
        delta = dict(zip(CPU_FIELDS, (b - a for a, b in zip(before, after))))
        total = sum(delta.values()) or 1
        busy = (total - delta["idle"] - delta["iowait"]) / total
        phases.append((phase, busy, delta["steal"] / total))
        w(f"| {phase} | {' '.join(load)} | {busy:.0%} | {delta['steal'] / total:.1%} |")
    first, last = notes[0], notes[-1]
    run = dict(zip(CPU_FIELDS, (b - a for a, b in zip(first[2], last[2]))))
    total = sum(run.values()) or 1
    w(f"\nAt the start the load average was {first[1][0]} (1 minute), at the end {last[1][0]}; over the "
      f"whole run {(total - run['idle'] - run['iowait']) / total:.0%} of the cores' time was busy and "
      f"{run['steal'] / total:.1%} was steal.\n")


def load_placement_runs(directory):
    """(build, run name) -> Rounds of the median ns per call of each alternating run."""
    medians = defaultdict(dict)
    for path in sorted(directory.glob("*.json")):
        round_number, build = path.stem.split("-", 1)
        for entry in json.loads(path.read_text())["benchmarks"]:
            if entry.get("aggregate_name") == "median":
                assert entry["time_unit"] == "ns", entry
                medians[(build, entry["run_name"])][int(round_number)] = entry["real_time"]
    return {key: Rounds([by_round[r] for r in sorted(by_round)]) for key, by_round in medians.items()}


def code_placement(w, directory):
    directory = Path(directory)
    with open(directory / "aes_loops.tsv") as f:
        loops = list(csv.reader(f, delimiter="\t"))
    runs = load_placement_runs(directory)
    rounds = len(next(iter(runs.values())).values)
    w("## Code placement\n")
    w("A loop of a few instructions that straddles a 64-byte boundary is fetched as two blocks on "
      "every pass, and on x86 cores the micro-op cache holds it in two windows: the same instructions, "
      "slower. Where the linker puts Mbed TLS's AES code depends on everything linked before it, so "
      "that speed could change with any edit elsewhere, in one build and not another. So `aes.c`, "
      "`aesni.c` and `aesce.c` are compiled with `-falign-functions=64` on every build, GCC and "
      "clang alike: each loop then keeps the offset that the compiler gave it in its function, "
      "wherever the linker puts the function (the x86-64 AES-NI rounds, Mbed TLS's inline assembly, "
      "included). The loops are not aligned themselves: the padding before a loop runs on every "
      "entry, and clang puts dozens of one-byte NOPs before each 32-bit x86 AES-NI loop, which ran "
      "once per block (14 % more instructions in a 1 KiB decryption).\n")
    w("Where the AES-instruction code lies in each build made for this page (`bench/aes_loops.py`, "
      "from the disassembly): every loop that holds AES instructions, as the offsets of its first "
      "and last byte in its 64-byte block, or, for rounds without a loop, the offset of the "
      "function's start. `bench-shifted` is the `bench` build with 48 bytes of padding linked "
      "before all of its code (`TAVO_BENCH_CODE_SHIFT`), which moves everything that is not aligned "
      "on its own.\n")
    w("| Build | binary | function | kind | first byte | last byte | in one block |")
    w("|---|---|---|---|---|---|---|")
    for row in loops:
        w("| " + " | ".join(row) + " |")
    crossing = sum(1 for row in loops if row[6] == "no")
    w(f"\n{crossing} of the loops above straddle a 64-byte boundary: the same in either placement, "
      "as their offsets show.\n" if crossing else
      "\nNo loop with AES instructions straddles a 64-byte boundary in any build, in either "
      "placement.\n")
    w(f"Instruction counts cannot show the effect: the same instructions execute wherever they lie. "
      f"So the codec at 1 KiB is timed in both builds, in {rounds} rounds that alternate between "
      "them (each run 3 repetitions in random interleaving; a round's figure is the median of its "
      "run), and every ratio is taken round by round.\n")
    w("| Direction | ours, bench | bare, bench | ours / bare, bench | ours, bench-shifted "
      "| bare, bench-shifted | ours / bare, bench-shifted | ours: shifted / bench |")
    w("|---|---|---|---|---|---|---|---|")
    for direction in ("Encrypt", "Decrypt"):
        ours, bare = (runs[("bench", f"{v}_{direction}/1024")] for v in ("Ours", "BareMbedTls"))
        ours_moved, bare_moved = (runs[("bench-shifted", f"{v}_{direction}/1024")] for v in ("Ours", "BareMbedTls"))
        w(f"| {direction.lower()} | {ours.shown()} | {bare.shown()} | {ratio(ours / bare)} "
          f"| {ours_moved.shown()} | {bare_moved.shown()} | {ratio(ours_moved / bare_moved)} "
          f"| {ratio(ours_moved / ours)} |")
    w("\nOurs over bare at 1 KiB decryption is *within noise* where its span holds 1, as is the moved "
      "build against the other.\n")


def threads_table(w, codec):
    w("## Codec, threads\n")
    w("Encrypt then decrypt of 1 KiB, per thread in a loop, each thread on buffers of its own; aggregate "
      "calls per second, median (least–greatest) of the repetitions.\n")
    w("| Threads | calls/s | over 1 thread |")
    w("|---|---|---|")
    threads = {int(name.rsplit(":", 1)[1]): figure for name, figure in codec.items() if name.startswith("Threads_")}
    for count in sorted(threads):
        over_one = threads[count] / threads[1]
        shown = ratio(over_one, 6.0, at_most=False) if count == 8 else ratio(over_one)
        w(f"| {count} | {threads[count].shown(lambda v: f'{v:,.0f}')} | {shown} |")
    w("\nTarget: at least 6 times one thread's throughput at 8 threads.\n")


def java_tables(w, java, text_bytes):
    w("## JVM, per call\n")
    w("`nativeEncrypt(key, text)` and `nativeDecrypt(key, data)` against `javax.crypto` "
      "`AES/CBC/PKCS5Padding` with the same key block and IV, in three ways an app may use it:\n")
    w("- *per call*: a `Cipher` made and initialised every call, the common pattern in apps;")
    w("- *same key*: one `Cipher` re-initialised every call with the same key, whose key schedule the "
      "JDK keeps, so it skips the key expansion;")
    w("- *two keys*: one `Cipher` re-initialised every call with one of two keys in turn, which makes it "
      "expand its key every call: the fair peer of the native methods, which set up their key schedule "
      "on every call.\n")
    w("The Java side includes `getBytes(UTF_8)` and `new String(…, UTF_8)`, so every case maps String "
      "to bytes and back. Two texts (`bench/java/…/JavaBench.java`), of the characters (code points) "
      "given: *ASCII*, letters; *mixed*, names and messages as a dialer stores them: ASCII, letters "
      "of 2 bytes in UTF-8 (Latin with diacritics, Greek, Cyrillic, Hebrew, Arabic) and of 3 bytes "
      "(Devanagari, Thai, Chinese, Japanese, Korean); and *dense non-ASCII*, messages with little ASCII "
      "(spaces and punctuation): Cyrillic and Greek of 2 bytes, Devanagari and Chinese of 3. In the "
      "middle of each non-ASCII text stands one character beyond U+FFFF (U+1F4DE); the bytes column is the length of its modified UTF-8, what the native "
      "methods encrypt and check after decryption. One JVM, pinned to one core (`taskset`); 21 "
      "interleaved rounds after warm-up; median "
      "(least–greatest) of the rounds. The cases of a round run moments apart, so a ratio is taken "
      "round by round, and a target is judged on the median of those ratios: met where it is within "
      "the limit, missed where it is not; the span after it is that of the 21 ratios.\n")
    outcomes = []
    for direction in ("encrypt", "decrypt"):
        for text, label in JAVA_TEXTS.items():
            w(f"### {direction.capitalize()}, {label} text\n")
            w("| Characters | bytes | native | Cipher per call | same key | two keys "
              "| native / per call | native / same key | native / two keys |")
            w("|---|---|---|---|---|---|---|---|---|")
            for size in JAVA_SIZES:
                native, per_call, same_key, two_keys = (
                    java[(case, direction, text, size)]
                    for case in ("native", "cipher-per-call", "cipher-same-key", "cipher-two-keys"))
                cells = []
                for baseline, limit in ((per_call, 0.10 if size <= 64 else None), (same_key, None),
                                        (two_keys, 2.0 if size in (15, 16384) else None)):
                    over = native / baseline
                    if limit is None:
                        cells.append(f"{over.median:.2f} ({over.least:.2f}–{over.greatest:.2f})")
                    else:
                        shown, outcome = judged(over, limit)
                        outcomes.append(outcome)
                        cells.append(shown)
                w(f"| {size:,} | {text_bytes[(text, size)]:,} | {native.shown()} | {per_call.shown()} "
                  f"| {same_key.shown()} | {two_keys.shown()} | " + " | ".join(cells) + " |")
            w("")
    w("Targets: native / per call at most 0.10 up to 64 characters; native / two keys at most 2.0 at "
      f"15 and 16,384 characters, the aim; on every text: {outcomes.count('met')} of {len(outcomes)} "
      "met.\n")
    floor_table(w, java)


def floor_table(w, java):
    """The native methods against the design's floor and its fixed JNI cost, in the same rounds."""
    w("### Against the design's floor\n")
    w("In the same rounds: the bridge's design done straight, step by step (*floor*: "
      "`bench/design_floor_jni.cpp`, a benchmark-only JNI library under the class "
      "`com.zel.tavo.bench.DesignFloor`, linked from the same codec objects as the library): "
      "`GetStringUTFChars` and `strdup` of each string, the key block, the size query, `malloc`, the "
      "codec, the strings released and the copies freed, `NewByteArray` and `SetByteArrayRegion`, "
      "`free`; for decryption `GetArrayLength`, `GetByteArrayElements`, a zeroed buffer, the codec, "
      "the releases (`JNI_ABORT`), `NewStringUTF` and `free`. And the same calls with a copy in "
      "place of the codec (*JNI only*): the design's fixed cost of the crossing, which no codec can "
      "save. The floor checks nothing the benchmark does not need and wipes nothing; the native "
      "methods keep every check, owner and wipe (key block, plaintext), among them the check that "
      "only well-formed modified UTF-8 reaches `NewStringUTF`, and skip the copies, which they do "
      "not need. The floor first gives the same results as the native methods.\n")
    limits = []
    for direction in ("encrypt", "decrypt"):
        for text, label in JAVA_TEXTS.items():
            w(f"#### {direction.capitalize()}, {label} text\n")
            w("| Characters | native | floor | JNI only | native / floor | JNI only / floor |")
            w("|---|---|---|---|---|---|")
            for size in JAVA_SIZES:
                native, floor, jni = (java[(case, direction, text, size)]
                                      for case in ("native", "floor", "jni-only"))
                shown, outcome = judged(native / floor, FLOOR_LIMIT)
                limits.append(outcome)
                share = jni / floor
                w(f"| {size:,} | {native.shown()} | {floor.shown()} | {jni.shown()} | {shown} "
                  f"| {share.median:.2f} ({share.least:.2f}–{share.greatest:.2f}) |")
            w("")
    w(f"Target: native / floor at most {FLOOR_LIMIT} at every size, in both directions, on every text: "
      f"{limits.count('met')} of {len(limits)} met. The JNI-only column is the part of a call that is "
      "the crossing itself.\n")


def record_mode(w, records):
    """tavo-crypt --lines against a C loop on libcrypto doing the same per record, and its peak memory."""
    count = next(n for method, _, _, n in records if method == "tool-lines")
    w("## Record mode\n")
    w(f"`tavo-crypt encrypt --lines` and `decrypt --lines` on {count:,} short texts, one record per line, "
      "from a file to a file, the whole process; against `bench/record_loop.c`, a C loop on OpenSSL's "
      "libcrypto that does the same per record (EVP AES-256-CBC, then Base64, or back) on the bytes the app "
      "stores (the texts' modified UTF-8), and so gives the same ciphertexts. Two record sets "
      "(`bench/record_bench.sh`), the same on every run:\n")
    w(";\n".join(f"- *{name}*: {holds}" for name, holds in RECORD_SETS.items()) + ".")
    w("\nThe two run in turn, 5 times each, so that the machine's load falls on each alike, and their "
      "outputs are checked against each other.\n")
    w("| Records | Direction | tavo-crypt | C loop on libcrypto | tavo-crypt / C loop |")
    w("|---|---|---|---|---|")
    per_second = lambda v: f"{v:,.0f}/s"
    outcomes = []
    for name in RECORD_SETS:
        for direction in ("encrypt", "decrypt"):
            tool = records[("tool-lines", name, direction, count)]
            loop = records[("libcrypto-loop", name, direction, count)]
            over = tool / loop
            outcomes.append(verdict(over.least, over.greatest, 1.0))
            w(f"| {name} | {direction} | {tool.rate(count).shown(per_second)} "
              f"| {loop.rate(count).shown(per_second)} | {ratio(over, 1.0)} |")
    w(f"\nTarget: at most 1.0 times the C loop's time in each direction, on each set: "
      f"{outcomes.count('met')} of {len(outcomes)} met, {outcomes.count('missed')} missed.\n")
    w("Peak memory of `--lines` (the largest resident set, by GNU time) on the page set, 3 runs:\n")
    w("| Records | encrypt | decrypt |")
    w("|---|---|---|")
    mebibytes = lambda kib: f"{kib / 1024:.1f} MiB"
    peaks = {(direction, n): figure for (method, _, direction, n), figure in records.items()
             if method == "tool-lines-peak-kib"}
    for n in sorted({n for _, n in peaks}):
        cells = []
        for direction in ("encrypt", "decrypt"):
            peak = peaks[(direction, n)]
            cells.append(f"{peak.shown(mebibytes)} **{verdict(peak.least, peak.greatest, 16 * 1024)}**")
        w(f"| {n:,} | " + " | ".join(cells) + " |")
    w("\nTarget: flat (the same at every count) and at most 16 MiB.\n")


def sqlite_rows(w, records):
    """The SQLite extension's tavo_decrypt over the record sets against the tool, beside SQLite's own cost."""
    count = next(n for method, _, _, n in records if method == "sqlite-decrypt-blob")
    seconds = lambda value: f"{value:.2f} s"
    w("## SQLite extension\n")
    w(f"`SELECT count(tavo_decrypt(key, column)) FROM records` in Debian's `sqlite3` shell over the "
      f"{count:,} records of each set, stored as BLOBs and as Base64 TEXT in a table of the two, the whole "
      "process; against `tavo-crypt decrypt --lines` on the same records (above). Beside it, SQLite's own "
      "cost of a function call that gives each value back as a copy, as `tavo_decrypt` gives its text: "
      "`count(substr(column, 1))`, the built-in `substr`, over the same rows (the scan, the call, the copy "
      "of its result). The queries run in turn, 5 times each; the extension's texts are checked against "
      "the records first.\n")
    w("| Records | Column | tavo_decrypt | SQLite's own: `substr` | tavo-crypt --lines | extension / tool "
      "| extension less SQLite's own / tool |")
    w("|---|---|---|---|---|---|---|")
    outcomes = []
    for name in RECORD_SETS:
        tool = records[("tool-lines", name, "decrypt", count)]
        for column in ("blob", "base64"):
            extension = records[(f"sqlite-decrypt-{column}", name, "decrypt", count)]
            own = records[(f"sqlite-copy-{column}", name, "decrypt", count)]
            over = extension / tool
            outcomes.append(verdict(over.least, over.greatest, SQLITE_LIMIT))
            w(f"| {name} | {'BLOB' if column == 'blob' else 'Base64'} | {extension.shown(seconds)} "
              f"| {own.shown(seconds)} | {tool.shown(seconds)} | {ratio(over, SQLITE_LIMIT)} "
              f"| {ratio((extension - own) / tool)} |")
    w(f"\nTarget: the extension at most {SQLITE_LIMIT} times the tool on the same records, BLOB and Base64: "
      f"{outcomes.count('met')} of {len(outcomes)} met, {outcomes.count('missed')} missed. Where it is "
      "not met, the last column shows where the rest goes: SQLite's own cost of each call and its copy, "
      "which the tool, reading lines, does not have.\n")


def start_up(w, records):
    """One invocation on one record: tavo-crypt against openssl enc."""
    tool = records[("start-tool", "page", "encrypt", 1)]
    openssl = records[("start-openssl", "page", "encrypt", 1)]
    w("## Start-up: one invocation\n")
    w("One record (`tavo-crypt encrypt --key-file KEY` on one short text), the whole invocation from the "
      "shell, against `openssl enc -aes-256-cbc -K … -iv … -base64 -A` on the same text. The two run in "
      "turn, 21 times each, so that the machine's load falls on each alike.\n")
    w("| Invocation | Time | Over `openssl enc` |")
    w("|---|---|---|")
    milliseconds = lambda seconds: f"{seconds * 1e3:.1f} ms"
    w(f"| tavo-crypt | {tool.shown(milliseconds)} | {ratio(tool / openssl, 1.5)} |")
    w(f"| `openssl enc` | {openssl.shown(milliseconds)} | |")
    w("\nTarget: at most 1.5 times `openssl enc`.\n")


def main():
    (instructions_tsv, codec_json, java_tsv, machine_txt, records_tsv, docs, load_tsv, placement_dir,
     text_check_tsv) = sys.argv[1:10]
    docs = Path(docs)
    runs = load_instructions(instructions_tsv)
    codec = load_codec(codec_json)
    java, text_bytes = load_java(java_tsv)
    out = []
    w = out.append

    w("# Benchmarks\n")
    w("Made by `bash scripts/bench.sh`, which rewrites this page and its plots from one run on the machine "
      "below. Ours over bare Mbed TLS is judged on executed instructions, which repeat exactly from run "
      "to run. Wall-clock figures, for what only time can compare (OpenSSL, `javax.crypto`, threads, the "
      "record mode), are medians with the spread of their repetitions (least–greatest). A ratio of two "
      "such figures is given with the span that their spreads allow, and judged only where that whole "
      "span lies on one side of the target; otherwise it is *within noise*, as is an untargeted ratio "
      "whose span holds 1. The machine is shared with other work, so compare within the page rather than "
      "absolute times across runs; and a wall-clock verdict whose span ends near its target can move "
      "between met (or missed) and within noise from one run to the next, where an instruction "
      "verdict cannot move at all.\n")
    w("## Machine\n")
    w("```\n" + Path(machine_txt).read_text().strip() + "\n```\n")
    load_section(w, load_tsv)

    instruction_targets(w, runs, [])
    where_they_go(w, runs)
    aes_code_ratios(w, runs)
    text_check_counts(w, load_instructions(text_check_tsv))
    codec_tables(w, codec)
    placement(w, codec, runs)
    code_placement(w, placement_dir)
    threads_table(w, codec)
    java_tables(w, java, text_bytes)
    records = load_records(records_tsv)
    record_mode(w, records)
    sqlite_rows(w, records)
    start_up(w, records)

    w("## Plots\n")
    plot(docs, "benchmarks-codec", "Codec: time per call against plaintext size",
         [(f"{label} {direction.lower()}", {s: codec[f"{key}_{direction}/{s}"].median for s in SIZES})
          for key, label in (("Ours", "ours"), ("BareMbedTls", "bare Mbed TLS"), ("OpenSslEvp", "OpenSSL EVP"))
          for direction in ("Encrypt", "Decrypt")],
         SIZES, "plaintext bytes")
    plot(docs, "benchmarks-jvm", "JVM, mixed text: time per call against text length",
         [(f"{label} {direction}", {s: java[(key, direction, "mixed", s)].median for s in JAVA_SIZES})
          for key, label in (("native", "native"), ("floor", "floor"), ("cipher-per-call", "Cipher per call"),
                             ("cipher-two-keys", "Cipher, two keys"))
          for direction in ("encrypt", "decrypt")],
         JAVA_SIZES, "characters")
    w("![Codec per call](benchmarks-codec.svg)\n")
    w("![JVM per call](benchmarks-jvm.svg)\n")
    (docs / "benchmarks.md").write_text("\n".join(out))


if __name__ == "__main__":
    main()
