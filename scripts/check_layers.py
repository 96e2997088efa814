#!/usr/bin/env python3
"""Checks that every arrow between the source folders points down.

Each source folder sits on one layer of LAYERS below. A file may include
headers of its own folder and of folders on lower layers only; folders on the
same layer know nothing of each other. The same holds for the build: a
folder's CMakeLists.txt may name only its own targets and those of lower
folders, and the link graph of the targets has no cycle.

Usage: check_layers.py [SOURCE_DIR]   (exit 1 and one line per fault)
"""

import os
import re
import sys

# Bottom first. Folders on one line are peers.
LAYERS = [
    ["base"],                                   # byte order, receive buffer, clock, thread, queue, wake descriptor
    ["net"],                                    # addresses, sockets, text helpers
    ["packet"],                                 # raw frames, adapters, routes, ARP
    ["trace"],                                  # probes, the trace run, its thread, the sinks
    ["catalogue", "results", "probeprotocol"],  # port catalogue; cell rules; helper line protocol
    ["probe", "probeclient", "settings", "servers", "servers/porttest"],  # helper program; its client; settings store;
                                                # server lists; the port-test runner
    ["shell"],                                  # command ids, command targets, the document-view interface
    ["traceview"],                              # trace windows
    ["servers/view"],                           # the server list window and the port-test runner
    ["app", "cli"],                             # the window program, the command line
]

# Folders that may use everything and that no source folder may use.
OUTSIDE = {"tests", "fuzz", "bench", "docs", "data", "lab", "packaging", "scripts", "cmake", ".ci", ".git"}

SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)
ADD_TARGET = re.compile(r"\badd_(?:library|executable)\s*\(\s*([\w-]+)")
LINK = re.compile(r"\btarget_link_libraries\s*\(\s*([\w-]+)([^)]*)\)", re.DOTALL)
# A target name, not part of a path or a file name (doc/tolvane, tolvane.1).
PROJECT_TARGET = re.compile(r"(?<![\w/.-])tolvane[\w-]*(?![\w.-])")

RANK = {folder: rank for rank, line in enumerate(LAYERS) for folder in line}


def folder_of(path):
    """The layer folder a repository path belongs to (longest match), or None."""
    best = None
    for folder in RANK:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def may_use(user, used):
    return user == used or RANK[used] < RANK[user]


def source_files(root):
    for top in sorted(os.listdir(root)):
        if top in OUTSIDE or top.startswith("build") or not os.path.isdir(os.path.join(root, top)):
            continue
        for directory, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES) or name == "CMakeLists.txt":
                    yield os.path.relpath(os.path.join(directory, name), root)


def check_includes(root, path, folder, faults):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for match in INCLUDE.finditer(text):
        header = match.group(1)
        if "/" not in header:
            continue  # generated (moc, ui) or a system header in quotes
        line = text.count("\n", 0, match.start()) + 1
        used = folder_of(header)
        if used is None:
            faults.append(f"{path}:{line}: includes {header} from a folder that is not in the layer table")
        elif not may_use(folder, used):
            faults.append(f"{path}:{line}: {folder}/ includes {header}, which is not on a lower layer")


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def check_build(root, cmake_files, faults):
    owner = {}  # target -> folder
    texts = {}
    for path in cmake_files:
        folder = folder_of(os.path.dirname(path))
        with open(os.path.join(root, path), encoding="utf-8") as f:
            texts[path] = (folder, strip_comments(f.read()))
        for target in ADD_TARGET.findall(texts[path][1]):
            owner[target] = folder

    links = {}
    for path, (folder, text) in texts.items():
        # Every project target the file names (links, loops, TARGET tests).
        for name in sorted(set(PROJECT_TARGET.findall(text))):
            used = owner.get(name)
            if used is not None and not may_use(folder, used):
                faults.append(f"{path}: {folder}/ names {name} of {used}/, which is not on a lower layer")
        for target, rest in LINK.findall(text):
            links.setdefault(target, set()).update(n for n in PROJECT_TARGET.findall(rest) if n in owner)

    # Depth-first search for a cycle in the link graph.
    state = {}
    def visit(target, path):
        state[target] = "open"
        for dep in sorted(links.get(target, ())):
            if state.get(dep) == "open":
                cycle = path[path.index(dep):] + [dep] if dep in path else [target, dep]
                faults.append("link cycle: " + " -> ".join(cycle))
            elif dep not in state:
                visit(dep, path + [dep])
        state[target] = "done"
    for target in sorted(links):
        if target not in state:
            visit(target, [target])


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    cmake_files = []
    for path in source_files(root):
        folder = folder_of(os.path.dirname(path))
        if folder is None:
            faults.append(f"{path}: its folder is not in the layer table")
            continue
        if path.endswith("CMakeLists.txt"):
            cmake_files.append(path)
        else:
            check_includes(root, path, folder, faults)
    check_build(root, cmake_files, faults)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} upward or circular arrows")
        return 1
    print("check_layers: every include and link points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
