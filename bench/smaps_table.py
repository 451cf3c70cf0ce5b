#!/usr/bin/env python3
"""Resident memory of a process by component, from copies of its /proc/PID/smaps (bench_e2e --smaps).

    bench/smaps_table.py NAME=FILE [NAME=FILE ...]

Prints one Markdown table, a column per file, in MB. Mapped files are grouped by what they belong
to; anonymous memory (the allocator's arenas and heap, graphics buffers, thread stacks) is one row,
as the maps cannot tell it apart (heaptrack can).
"""
import re
import sys

GROUPS = [
    ("Mesa software GL (libLLVM, swrast_dri)", re.compile(r"libLLVM|_dri\.so|libgallium")),
    ("Qt 6 libraries and QML plugins", re.compile(r"libQt6|/qt6/")),
    ("speech model files (mapped)", re.compile(r"pocketsphinx")),
    ("the parlune program", re.compile(r"/parlune$")),
    ("other libraries, fonts, caches", re.compile(r"^/")),
    ("anonymous: allocator arenas and heap, buffers", re.compile(r"^$|^\[heap\]$|^\[anon")),
    ("thread stacks, kernel pages", re.compile(r"^\[")),
]


def by_group(path):
    sums = {name: 0 for name, _ in GROUPS}
    mapping = ""
    with open(path) as smaps:
        for line in smaps:
            header = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if header:
                mapping = header.group(1).strip()
                if mapping.startswith("/memfd:"):
                    mapping = "[anon:memfd]"
                continue
            if line.startswith("Rss:"):
                kilobytes = int(line.split()[1])
                for name, pattern in GROUPS:
                    if pattern.search(mapping):
                        sums[name] += kilobytes
                        break
    return sums


def main(arguments):
    if not arguments or any("=" not in argument for argument in arguments):
        sys.exit(__doc__)
    columns = [(argument.split("=", 1)[0], by_group(argument.split("=", 1)[1])) for argument in arguments]
    print("| component | " + " | ".join(name for name, _ in columns) + " |")
    print("|---|" + "---:|" * len(columns))
    for group, _ in GROUPS:
        print(f"| {group} | " + " | ".join(f"{sums[group] / 1024:.1f}" for _, sums in columns) + " |")
    print("| **resident in all** | " + " | ".join(f"**{sum(sums.values()) / 1024:.1f}**" for _, sums in columns) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
