#!/usr/bin/env python3
"""Draws the folder-to-folder structure of the application's own includes.

Usage: tools/include-graph.py [--upward] [--check] [--root <clone>]

Every #include "..." (and <Folder/...> of our own folders) in Classes/, Platform/, Frameworks/,
Services/ and code/ is resolved against the include folders the build gives, and counted as an
edge between the folders of the including and the included file. The widget files that the
build puts into the user interface's libraries (mq_widget_utilities in Classes/CMakeLists.txt,
mq_framework_widget_files in Frameworks/CMakeLists.txt) count as their own nodes, "(widgets)".
Folders are ranked in floors (FLOORS below); an edge from a lower floor to a higher one is an
import running back up. Tests and tools are left out: they stand above everything and may include
any floor. --upward prints only those imports; --check also fails when there is one.
"""
import os
import re
import sys
from collections import Counter, defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if "--root" in sys.argv:
    ROOT = os.path.abspath(sys.argv[sys.argv.index("--root") + 1])
SOURCES = ("Classes", "Platform", "Frameworks", "Services", "code")
INCLUDE_ROOTS = ("Classes", "Platform", "Frameworks", "code/src",
                 "Services/RepairServices/Core", "Services/RepairServices/Protocol",
                 "Services/AIEngine/webSocketsHelper", "Services/AIEngine/qezirozazev")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

# The floors, lowest first. A folder may include its own floor and those below it.
FLOORS = [
    ["code/src", "Services/RepairServices", "Services/AIEngine", "Platform"],
    ["Frameworks"],
    ["Classes/Utilities"],
    ["Classes/Model"],
    ["Classes/Interface"],
    ["Classes/Manager"],
    ["Frameworks(widgets)", "Classes/Utilities(widgets)", "Classes/CustomUI"],
    ["Classes/WindowController"],
    ["Classes/ViewController"],
    ["Classes/Shell"],
]


def cmake_list(path, name):
    """The entries of set(<name> ...) in a CMakeLists.txt, or none."""
    try:
        text = open(os.path.join(ROOT, path), encoding="utf-8").read()
    except OSError:
        return []
    match = re.search(r"set\(%s\s+([^)]*)\)" % name, text)
    return match.group(1).split() if match else []


WIDGET_FILES = {"Classes/" + stem: "Classes/Utilities(widgets)"
                for stem in cmake_list("Classes/CMakeLists.txt", "mq_widget_utilities")}
WIDGET_FILES.update({"Frameworks/" + stem: "Frameworks(widgets)"
                     for stem in cmake_list("Frameworks/CMakeLists.txt", "mq_framework_widget_files")})


def node(path):
    stem = os.path.splitext(path)[0]
    if stem in WIDGET_FILES:
        return WIDGET_FILES[stem]
    parts = path.split("/")
    if parts[0] == "Classes":
        return "Classes/Shell" if len(parts) == 2 else "Classes/" + parts[1]
    if parts[0] == "Frameworks" and len(parts) > 2:
        return "Frameworks/" + parts[1]
    if parts[0] == "Services" and len(parts) > 2:
        return "Services/%s/%s" % (parts[1], parts[2]) if len(parts) > 3 else "Services/" + parts[1]
    if parts[0] == "code":
        return "code/" + parts[1]
    return parts[0]


def floor(name):
    for index, members in enumerate(FLOORS):
        for member in members:
            if name == member or (name.startswith(member + "/") and not name.endswith("(widgets)")):
                return index
    return None


def resolve(including, name):
    candidates = [os.path.join(os.path.dirname(including), name)]
    candidates += [os.path.join(ROOT, base, name) for base in INCLUDE_ROOTS]
    for candidate in candidates:
        if os.path.isfile(candidate):
            return os.path.relpath(os.path.realpath(candidate), ROOT)
    return None


def main():
    edges = Counter()
    examples = defaultdict(list)
    for top in SOURCES:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for file in files:
                if not file.endswith((".h", ".cpp", ".hpp", ".cc", ".c")):
                    continue
                path = os.path.join(folder, file)
                relative = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    for line in handle:
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = resolve(path, match.group(1))
                        if not target:
                            continue
                        source, sink = node(relative), node(target)
                        if source != sink:
                            edges[(source, sink)] += 1
                            examples[(source, sink)].append("%s -> %s" % (relative, target))
    upward = [(edge, count) for edge, count in sorted(edges.items())
              if floor(edge[0]) is not None and floor(edge[1]) is not None
              and floor(edge[1]) > floor(edge[0])]
    if "--upward" not in sys.argv:
        for (source, sink), count in sorted(edges.items()):
            print("%-32s -> %-32s %4d" % (source, sink, count))
        print()
    print("imports running back up a floor: %d" % sum(len(examples[edge]) for edge, _ in upward))
    for edge, count in upward:
        print("  %s -> %s (%d)" % (edge[0], edge[1], count))
        for example in examples[edge]:
            print("      " + example)
    return 1 if upward and "--check" in sys.argv else 0


if __name__ == "__main__":
    sys.exit(main())
