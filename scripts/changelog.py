#!/usr/bin/env python3
"""The changelog's fragments: each change writes its entries into a file of its own in
changelog.d/, so that work done side by side never edits the same lines; a release gathers them
into the newest entry of CHANGELOG.md, whose heading stays the version's one source.

  python3 scripts/changelog.py check       the fragments are well formed (nothing is written)
  python3 scripts/changelog.py assemble    they go into the newest entry, and their files go

A fragment holds one or more sections, each a heading "### Added", "### Changed", "### Fixed" or
"### Security" followed by entries ("- " and lines indented by two spaces); blank lines between
them are free. The newest entry must be unreleased. Anything else stops the script with the file
and line, and changes nothing. --root DIR works on another copy of the tree.
"""
import argparse
import os
import re
import sys
import tempfile

KINDS = ("Added", "Changed", "Fixed", "Security")
FRAGMENTS = "changelog.d"
NEWEST = re.compile(r"^## (\d+\.\d+\.\d+) — (\d{4}-\d\d-\d\d|unreleased)$")


class Refused(Exception):
    pass


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="strict", newline="") as f:
            text = f.read()
    except UnicodeDecodeError as e:
        raise Refused(f"{path}: not UTF-8 (byte {e.start})")
    if "\r" in text:
        raise Refused(f"{path}: has CR line ends; write LF only")
    if text and not text.endswith("\n"):
        raise Refused(f"{path}: the last line has no line break")
    return text.splitlines()


def parse_fragment(path):
    """{kind: [entry lines]} of one fragment, in the fragment's order."""
    sections, kind, entries = {}, None, None
    for number, line in enumerate(read_lines(path), 1):
        where = f"{path}:{number}"
        heading = re.match(r"^### (.*)$", line)
        if heading:
            kind = heading.group(1)
            if kind not in KINDS:
                raise Refused(f"{where}: '### {kind}' is none of {', '.join(KINDS)}")
            if kind in sections:
                raise Refused(f"{where}: a second '### {kind}'")
            entries = sections[kind] = []
        elif line == "":
            continue
        elif kind is None:
            raise Refused(f"{where}: text before the first '### Added|Changed|Fixed|Security'")
        elif line.startswith("- ") or (line.startswith("  ") and entries):
            entries.append(line)
        else:
            raise Refused(f"{where}: neither an entry ('- ') nor its continuation (two spaces)")
    if not sections:
        raise Refused(f"{path}: no section")
    for kind, entries in sections.items():
        if not entries:
            raise Refused(f"{path}: '### {kind}' has no entry")
    return sections


def fragment_paths(root):
    folder = os.path.join(root, FRAGMENTS)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".md") and n != "README.md")
    return [os.path.join(folder, n) for n in names]


def newest_entry(lines, path):
    """(start, end) of the newest entry's lines: its heading and every line up to the next '## '."""
    starts = [i for i, line in enumerate(lines) if line.startswith("## ")]
    if not starts:
        raise Refused(f"{path}: no '## X.Y.Z — DATE' entry")
    start = starts[0]
    match = NEWEST.match(lines[start])
    if not match:
        raise Refused(f"{path}:{start + 1}: '{lines[start]}' is not '## X.Y.Z — DATE'")
    if match.group(2) != "unreleased":
        raise Refused(f"{path}:{start + 1}: {match.group(1)} is released; open the next entry "
                      f"('## X.Y.Z — unreleased', docs/versions.md) before gathering fragments")
    return start, starts[1] if len(starts) > 1 else len(lines)


def with_entries(entry, additions):
    """The entry's lines with each kind's additions at the end of its section; a section it lacks
    is put before the first one that follows it in KINDS, or at the entry's end."""
    entry = list(entry)
    while entry[-1] == "":
        entry.pop()
    for kind in KINDS:
        if kind not in additions:
            continue
        headings = {line[4:]: i for i, line in enumerate(entry) if line.startswith("### ")}
        if kind in headings:
            end = min([i for i in headings.values() if i > headings[kind]], default=len(entry))
            while entry[end - 1] == "":
                end -= 1
            entry[end:end] = additions[kind]
            continue
        later = [headings[k] for k in KINDS[KINDS.index(kind) + 1:] if k in headings]
        if later:
            entry[min(later):min(later)] = [f"### {kind}", ""] + additions[kind] + [""]
        else:
            entry += ["", f"### {kind}", ""] + additions[kind]
    return entry + [""]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=("check", "assemble"))
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    options = parser.parse_args()
    changelog = os.path.join(options.root, "CHANGELOG.md")
    paths = fragment_paths(options.root)
    fragments = [(path, parse_fragment(path)) for path in paths]
    lines = read_lines(changelog)
    start, end = newest_entry(lines, changelog)
    version = NEWEST.match(lines[start]).group(1)
    count = sum(len([l for l in e if l.startswith("- ")]) for _, s in fragments for e in s.values())
    if options.command == "check":
        print(f"changelog.d: {len(fragments)} fragment(s), {count} entr{'y' if count == 1 else 'ies'}"
              f" for {version}, well formed")
        return
    additions = {}
    for _, sections in fragments:
        for kind, entries in sections.items():
            additions.setdefault(kind, []).extend(entries)
    result = lines[:start] + with_entries(lines[start:end], additions) + lines[end:]
    if end == len(lines):
        while result and result[-1] == "":
            result.pop()
    handle, temporary = tempfile.mkstemp(dir=options.root, prefix=".CHANGELOG.")
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(result) + "\n")
        os.replace(temporary, changelog)
    except OSError:
        os.unlink(temporary)
        raise
    for path in paths:
        try:
            os.remove(path)
        except OSError as e:
            sys.exit(f"changelog.py: CHANGELOG.md is written, but {path} could not be removed "
                     f"({e.strerror}): remove it before the release commit")
    print(f"CHANGELOG.md: {count} entr{'y' if count == 1 else 'ies'} from {len(paths)} fragment(s)"
          f" gathered into {version}; the fragments are removed")


if __name__ == "__main__":
    try:
        main()
    except (Refused, OSError) as e:
        print(f"changelog.py: {e}; nothing changed", file=sys.stderr)
        sys.exit(1)
