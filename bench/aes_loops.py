#!/usr/bin/env python3
"""Where the AES-instruction code of Mbed TLS lies in a binary, against 64-byte boundaries.

Usage: aes_loops.py LABEL BINARY...

Disassembles each binary (the objdump for its architecture) and writes one TSV row per loop of
each block function (a name with "crypt") that holds AES instructions (aesenc/aesdec on x86, aese/aesd on Arm): the label, the
binary's name, the function, the loop's first and last byte as offsets in their 64-byte block,
and whether the loop lies in one block. A function with AES instructions and no loop (unrolled
rounds) gets a row with the offset of its start, as does the codec's aes_decrypt_cbc_256, which
is not aligned: its offset shows where the rest of the code lies. Fails if a binary holds no AES instructions at all.
"""
import re
import subprocess
import sys
from pathlib import Path

# A function the alignment leaves alone, whose start shows how far the rest of the code moved.
UNALIGNED_REFERENCE = "aes_decrypt_cbc_256"
UNCONDITIONAL = {"jmp", "b", "b.n", "b.w", "call", "bl", "blx"}
OBJDUMP = {3: "objdump", 62: "objdump", 40: "arm-linux-gnueabihf-objdump", 183: "aarch64-linux-gnu-objdump"}
AES = re.compile(r"^(aesenc|aesdec|aese|aesd)(last)?\b")
FUNCTION = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
BRANCH_TARGET = re.compile(r"\b([0-9a-f]+) <([^>+]+)(\+0x[0-9a-f]+)?>")


def machine(path):
    header = path.read_bytes()[:20]
    if header[:4] != b"\x7fELF":
        sys.exit(f"aes_loops.py: {path} is not an ELF file")
    return int.from_bytes(header[18:20], "little")


def function_ends(path):
    """name -> the address after a function's last byte, from the symbol table (the padding after
    a function, which a linker may fill with any bytes, is no part of it)."""
    table = subprocess.run(["readelf", "-sW", str(path)], check=True, capture_output=True, text=True).stdout
    ends = {}
    for line in table.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[3] == "FUNC":
            start = int(fields[1], 16) & ~1  # the Thumb bit
            ends[fields[7].split("@")[0]] = start + int(fields[2], 0)
    return ends


def functions(path):
    """name -> [(address, mnemonic, operands)] from the binary's disassembly."""
    tool = OBJDUMP.get(machine(path))
    if tool is None:
        sys.exit(f"aes_loops.py: no disassembler known for {path}")
    listing = subprocess.run([tool, "-d", "--no-show-raw-insn", str(path)], check=True,
                             capture_output=True, text=True).stdout
    ends = function_ends(path)
    result, current, end = {}, None, 0
    for line in listing.splitlines():
        if match := FUNCTION.match(line):
            current = result.setdefault(match.group(2), [])
            end = ends.get(match.group(2), 1 << 64)
        elif current is not None and (match := INSTRUCTION.match(line)) and int(match.group(1), 16) < end:
            current.append((int(match.group(1), 16), match.group(2), match.group(3)))
    return result


def block_offsets(first, last):
    return first % 64, last % 64, "yes" if first // 64 == last // 64 else "no"


def rows(label, path):
    found = []
    for name, code in functions(path).items():
        if name == UNALIGNED_REFERENCE and code:
            found.append((label, path.name, name, "entry, not aligned", code[0][0] % 64, "-", "-"))
        if "crypt" not in name:
            continue  # the key expansion runs once per call, the block functions once per block
        aes = [address for address, mnemonic, _ in code if AES.match(mnemonic)]
        if not aes:
            continue
        # A loop: a conditional branch back to an address of the same function (a jump back
        # without a condition is a shared tail, not a loop); its last byte is the one before the
        # next instruction.
        ends = {address: following for (address, _, _), (following, _, _) in zip(code, code[1:])}
        loops = []
        for address, mnemonic, operands in code:
            target = BRANCH_TARGET.search(operands)
            if (mnemonic.startswith(("j", "b", "c")) and mnemonic not in UNCONDITIONAL
                    and target and target.group(2) == name
                    and int(target.group(1), 16) <= address and address in ends):
                first, last = int(target.group(1), 16), ends[address] - 1
                if any(first <= a <= last for a in aes):
                    loops.append((first, last))
        if not loops:
            found.append((label, path.name, name, "function", code[0][0] % 64, "-", "-"))
        for first, last in sorted(set(loops)):
            found.append((label, path.name, name, "loop", *block_offsets(first, last)))
    if not any(row[3] in ("loop", "function") for row in found):
        sys.exit(f"aes_loops.py: no AES instructions in {path}")
    return found


def main():
    label, binaries = sys.argv[1], sys.argv[2:]
    for binary in binaries:
        for row in rows(label, Path(binary)):
            print("\t".join(str(v) for v in row))


if __name__ == "__main__":
    main()
