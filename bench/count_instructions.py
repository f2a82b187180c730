#!/usr/bin/env python3
"""Counts the instructions that one call of our routines, and of the same work done by bare
Mbed TLS, executes: the count of a run of the driver (instruction_count.cpp) with CALLS calls,
minus that of a run with none, over CALLS. Both runs make the same warm-up call first.

  count_instructions.py BUILD_DIR valgrind         callgrind's total (x86-64)
  count_instructions.py BUILD_DIR QEMU CPU         qemu-user, e.g. qemu-arm cortex-a15

With --text first, the same for one call of the check that decrypted text is well-formed
modified UTF-8 (variant "text", direction the width of the text's characters), whole calls only.

Under qemu every instruction is its own translation block (-singlestep), and each execution is
logged with its guest pc and the function of the driver's symbol table that holds it (-d
exec,nochain; the driver is static and keeps its symbols). Each instruction counts in the part
of the call it serves: the Mbed TLS call that the caller's code made (key set-up, context set-up
and wipe, blocks), the caller's own code (our codec, or the bare variant's few lines), or the
driver's loop. Whatever those call (Mbed TLS internals, libc's memset and memcpy) counts with
them.

Prints TSV rows: variant, direction, bytes, part, instructions per call; part "total" is the
whole call, the others (qemu only) add up to it, give or take rounding.
"""
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

VARIANTS = ("ours", "bare")
DIRECTIONS = ("encrypt", "decrypt")
# Texts counted, with the calls of a counted run. Past 1 KiB only blocks are added, the same in
# both variants, so the emulator (a minute a run for 64 KiB of table code) stops at 1 KiB.
CALLS = {15: 8, 1024: 8, 65536: 2}
EMULATED_SIZES = (15, 1024)
# The text check: texts of each width at two lengths, whose difference gives the cost of a byte
# without that of the call. Both are multiples of every width.
TEXT_WIDTHS = ("ascii", "two-byte", "three-byte")
TEXT_CALLS = {1032: 8, 4104: 8}

# The functions through which the caller's code enters Mbed TLS, and the part each serves.
ENTRY_PARTS = {
    "mbedtls_aes_setkey_enc": "key set-up",
    "mbedtls_aes_setkey_dec": "key set-up",
    "mbedtls_aes_init": "context set-up and wipe",
    "mbedtls_aes_free": "context set-up and wipe",
    "mbedtls_aes_crypt_cbc": "blocks",
}
PARTS = ("key set-up", "context set-up and wipe", "blocks", "caller's code", "driver loop")


def own_part(name):
    """The part of a function of the caller's own code, or None for any other function."""
    if name.startswith(("_ZN4tavo", "_ZN5bench")) or name in ("aes_encrypt_cbc_256", "aes_decrypt_cbc_256"):
        return "caller's code"
    if name == "main":
        return "driver loop"
    return None


class CountFailed(Exception):
    """A run of the driver that did not end well, with what it said."""


def qemu_parts(command):
    """Runs command under qemu with its exec log; instructions per part of the run."""
    part_of_function = {}
    counts = dict.fromkeys(PARTS, 0)
    counts["start-up and exit"] = 0
    part, caller_is_own = "start-up and exit", False
    # qemu writes its log to standard error, where the driver's own messages go too.
    process = subprocess.Popen([command[0], "-singlestep", "-d", "exec,nochain"] + command[1:],
                               stderr=subprocess.PIPE, text=True)
    messages = []
    for line in process.stderr:
        if not line.startswith("Trace "):
            messages.append(line)
            continue
        # Trace 0: HOST_POINTER [CS_BASE/PC/FLAGS/CFLAGS] FUNCTION
        name = line[line.index("]") + 2:-1]
        entry = part_of_function.get(name)
        if entry is None:
            entry = part_of_function[name] = (own_part(name), ENTRY_PARTS.get(name))
        own, entered = entry
        if own is not None:
            part, caller_is_own = own, True
        else:
            # Only a call made by the caller's own code changes the part: Mbed TLS's entry
            # points called inside Mbed TLS count with the call that made them.
            if caller_is_own and entered is not None:
                part = entered
            caller_is_own = False
        counts[part] += 1
    if process.wait() != 0:
        raise CountFailed(f"{' '.join(command)} failed under qemu: {''.join(messages).strip()}")
    return counts


def callgrind_total(command):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command,
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise CountFailed(f"{' '.join(command)} failed under valgrind:\n{run.stderr.strip()}")
        for line in Path(out).read_text().splitlines():
            if line.startswith("totals:"):
                return {"total": int(line.split()[1])}
    raise CountFailed(f"no totals in callgrind's output for {' '.join(command)}")


def count(job):
    """Instructions of one whole run, by part."""
    counter, cpu, driver, variant, direction, size, calls = job
    arguments = [driver, variant, direction, str(size), str(calls)]
    if counter == "valgrind":
        return callgrind_total(arguments)
    counts = qemu_parts([counter, "-cpu", cpu] + arguments)
    counts["total"] = sum(counts.values())
    return counts


def main():
    arguments = sys.argv[1:]
    text = arguments[:1] == ["--text"]
    if text:
        arguments = arguments[1:]
    if len(arguments) not in (2, 3) or (arguments[1] == "valgrind") != (len(arguments) == 2):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    build_dir, counter = arguments[0], arguments[1]
    cpu = arguments[2] if len(arguments) == 3 else None
    driver = str(Path(build_dir) / "bench" / "instruction_count")
    if text:
        calls_of = TEXT_CALLS
        cases = [("text", width, size) for width in TEXT_WIDTHS for size in TEXT_CALLS]
    else:
        calls_of = CALLS
        sizes = CALLS if counter == "valgrind" else EMULATED_SIZES
        cases = [(v, d, s) for v in VARIANTS for d in DIRECTIONS for s in sizes]
    try:
        with tempfile.TemporaryDirectory() as work:
            if counter == "valgrind":
                # The same code without its debug info: valgrind 3.19 gives up on the DWARF 5
                # that clang 19 writes (the RelWithDebInfo Android-shaped builds).
                stripped = os.path.join(work, "instruction_count")
                run = subprocess.run(["objcopy", "--strip-debug", driver, stripped],
                                     capture_output=True, text=True)
                if run.returncode != 0:
                    raise CountFailed(f"objcopy --strip-debug {driver} failed: {run.stderr.strip()}")
                driver = stripped
            jobs = [(counter, cpu, driver, v, d, s, calls)
                    for v, d, s in cases for calls in (0, calls_of[s])]
            with ProcessPoolExecutor(max_workers=4) as pool:
                runs = list(pool.map(count, jobs))
    except CountFailed as failure:
        print(f"count_instructions.py: {failure}", file=sys.stderr)
        sys.exit(1)
    for index, (variant, direction, size) in enumerate(cases):
        base, counted = runs[2 * index], runs[2 * index + 1]
        for part in counted:
            if part == "start-up and exit" or (text and part != "total"):
                continue
            per_call = (counted[part] - base[part]) / calls_of[size]
            print(f"{variant}\t{direction}\t{size}\t{part}\t{per_call:.0f}")


if __name__ == "__main__":
    main()
