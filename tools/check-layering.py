#!/usr/bin/env python3
"""Checks that no source folder includes from a folder above it.

The layer order is the list SKRQ_SOURCE_FOLDERS in the top CMakeLists.txt, lowest first. Each
file belongs to the longest listed folder that holds it; a project include ("folder/file.h")
names the longest listed folder holding that header. A file may include from its own folder
and from folders listed before it. Runtime areas (runtime/base, runtime/memory, ...) are
ordered by RUNTIME_AREAS below, since they form one library.

  tools/check-layering.py [--root DIR]    prints every offending include; exit 1 if any
"""

import argparse
import pathlib
import re
import sys

# The areas of the runtime library, lowest first. The runtime's own root folder comes after
# the areas it builds on and before the dispatch loop.
RUNTIME_AREAS = [
    "runtime/base",
    "runtime/memory",
    "runtime/cpu",
    "runtime/loader",
    "runtime",
    "runtime/dispatch",
]

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_folder_list(root: pathlib.Path) -> list[str]:
    text = (root / "CMakeLists.txt").read_text()
    match = re.search(r"set\(SKRQ_SOURCE_FOLDERS(.*?)\)", text, re.S)
    if not match:
        raise SystemExit("check-layering: no SKRQ_SOURCE_FOLDERS list in CMakeLists.txt")
    folders = []
    for line in match.group(1).splitlines():
        line = line.split("#", 1)[0]
        folders.extend(line.split())
    return folders


def layer_order(folders: list[str]) -> list[str]:
    order = []
    for folder in folders:
        if folder == "runtime":
            order.extend(RUNTIME_AREAS)
        else:
            order.append(folder)
    return order


def owner(path: str, order: list[str]) -> str | None:
    best = None
    for folder in order:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check(root: pathlib.Path) -> list[str]:
    order = layer_order(read_folder_list(root))
    rank = {folder: index for index, folder in enumerate(order)}
    problems = []
    for folder in order:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            if owner(relative, order) != folder:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = owner(match.group(1), order)
                if target is None or target == folder:
                    continue
                if rank[target] > rank[folder]:
                    problems.append(
                        f"{relative}:{number}: {folder} includes {match.group(1)} "
                        f"from {target}, a layer above it")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path)
    arguments = parser.parse_args()
    problems = check(arguments.root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layering: {len(problems)} include(s) reach up a layer")
        return 1
    print("check-layering: every include reaches only its own layer or those below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
