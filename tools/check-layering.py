#!/usr/bin/env python3
"""Checks that no source folder includes from or links a folder above it.

The layer order is the list SKRQ_SOURCE_FOLDERS in the top CMakeLists.txt, lowest first. Each
file belongs to the longest listed folder that holds it; a project include ("folder/file.h")
names the longest listed folder holding that header. A file may include from its own folder
and from folders listed before it. Runtime areas (runtime/base, runtime/memory, ...) are
ordered by RUNTIME_AREAS below, since they form one library.

The same holds for the link lines of the CMake files in those folders: a target declared there
(skrq_add_library, add_library, add_executable) belongs to the folder of its CMake file, and its
DEPS, PRIVATE_DEPS and target_link_libraries may name only targets of its own folder or of
folders listed before it. Names that no listed folder declares (imported packages, helpers of
cmake/) are not layers.

Each folder is one layer: a folder and the listed folders inside it (listed itself or not, as
gpu/ holds gpu/ge and gpu/vulkan) are neighbours in the list, so no other layer sits between
them. And the Layout table of README.md names the listed folders in the list's order, each once,
in the first column of its rows; any other folder named there exists and holds no layers.

  tools/check-layering.py [--root DIR]    prints every offending include, link, split folder and
                                          table row; exit 1 if any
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

DECLARING_COMMANDS = {"skrq_add_library", "add_library", "add_executable"}
CMAKE_COMMAND = re.compile(
    r"\b(skrq_add_library|add_library|add_executable|target_link_libraries)\s*\(", re.I)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE",
                 "LINK_INTERFACE_LIBRARIES", "debug", "optimized", "general"}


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


def source_files(root: pathlib.Path, order: list[str], folder: str, wanted):
    """The files of `folder` itself (not of a listed folder inside it) that `wanted` accepts."""
    base = root / folder
    if not base.is_dir():
        return
    for path in sorted(base.rglob("*")):
        if not path.is_file() or not wanted(path):
            continue
        relative = path.relative_to(root).as_posix()
        if owner(relative, order) == folder:
            yield path, relative


def check_includes(root: pathlib.Path, order: list[str], rank: dict[str, int]) -> list[str]:
    problems = []
    for folder in order:
        for path, relative in source_files(root, order, folder,
                                           lambda path: path.suffix in SOURCE_SUFFIXES):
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


def is_cmake_file(path: pathlib.Path) -> bool:
    return path.name == "CMakeLists.txt" or path.suffix == ".cmake"


def cmake_commands(text: str):
    """Yields (line number, command name in lower case, argument words) of each command call."""
    # Comments out first; a "#" inside a quoted argument is rare enough in link lines to ignore.
    lines = [line.split("#", 1)[0] for line in text.splitlines()]
    text = "\n".join(lines)
    for match in CMAKE_COMMAND.finditer(text):
        depth = 1
        index = match.end()
        while index < len(text) and depth:
            if text[index] == "(":
                depth += 1
            elif text[index] == ")":
                depth -= 1
            index += 1
        arguments = text[match.end():index - 1]
        words = [word.strip('"') for word in re.findall(r'"[^"]*"|[^\s"]+', arguments)]
        yield text.count("\n", 0, match.start()) + 1, match.group(1).lower(), words


def is_target_name(word: str) -> bool:
    # Variables, generator expressions, imported targets and linker flags are not our targets.
    return bool(word) and not any(mark in word for mark in ("$", "::", "<", ">")) and \
        not word.startswith("-")


def check_links(root: pathlib.Path, order: list[str], rank: dict[str, int]) -> list[str]:
    calls = []
    declared = {}
    for folder in order:
        for path, relative in source_files(root, order, folder, is_cmake_file):
            for number, command, words in cmake_commands(path.read_text(errors="replace")):
                if not words or not is_target_name(words[0]):
                    continue
                if command in DECLARING_COMMANDS:
                    declared.setdefault(words[0], folder)
                calls.append((relative, number, folder, command, words))
    problems = []
    for relative, number, folder, command, words in calls:
        if command == "skrq_add_library":
            linked = []
            section = None
            for word in words[1:]:
                if word in ("SOURCES", "DEPS", "PRIVATE_DEPS"):
                    section = word
                elif section in ("DEPS", "PRIVATE_DEPS"):
                    linked.append(word)
        elif command == "target_link_libraries":
            linked = [word for word in words[1:] if word not in LINK_KEYWORDS]
        else:
            continue
        subject = words[0]
        subject_folder = declared.get(subject, folder)
        for library in linked:
            if not is_target_name(library) or library not in declared:
                continue
            target = declared[library]
            if rank[target] > rank[subject_folder]:
                problems.append(
                    f"{relative}:{number}: {subject} ({subject_folder}) links {library} "
                    f"from {target}, a layer above it")
    return problems


def family(folders: list[str], prefix: str) -> list[int]:
    """The places in the list of `prefix` and of the listed folders inside it."""
    return [index for index, folder in enumerate(folders)
            if folder == prefix or folder.startswith(prefix + "/")]


def check_split(folders: list[str]) -> list[str]:
    problems = []
    for folder in sorted(set(folder for folder in folders if folders.count(folder) > 1)):
        problems.append(f"CMakeLists.txt: SKRQ_SOURCE_FOLDERS lists {folder} more than once")
    prefixes = sorted({"/".join(folder.split("/")[:depth])
                       for folder in folders for depth in range(1, folder.count("/") + 2)})
    for prefix in prefixes:
        places = family(folders, prefix)
        between = [folders[index] for index in range(places[0], places[-1] + 1)
                   if index not in places]
        if between:
            problems.append(
                f"CMakeLists.txt: {prefix} is split across layers: "
                f"{' '.join(folders[index] for index in places)} are not neighbours in "
                f"SKRQ_SOURCE_FOLDERS ({' '.join(between)} between them)")
    return problems


def layout_rows(text: str):
    """Yields (line number, folders of the first column) of each row of the Layout table."""
    lines = text.splitlines()
    heading = next((number for number, line in enumerate(lines)
                    if re.fullmatch(r"#+\s+Layout\s*", line)), None)
    if heading is None:
        return
    rows = 0
    for number, line in enumerate(lines[heading + 1:], heading + 2):
        if not line.startswith("|"):
            if rows:
                return
            continue
        rows += 1
        if rows <= 2:  # the column names and the line under them
            continue
        cell = line.split("|")[1]
        yield number, [name.rstrip("/") for name in re.findall(r"`([^`]+)`", cell)]


def check_layout_table(root: pathlib.Path, folders: list[str]) -> list[str]:
    path = root / "README.md"
    rows = list(layout_rows(path.read_text(errors="replace"))) if path.is_file() else []
    if not rows:
        return ['README.md: no Layout table (a "Layout" heading with a table of folders under it)']
    problems = []
    place = {folder: index for index, folder in enumerate(folders)}
    named = {}
    previous = None
    for number, names in rows:
        for name in names:
            if name not in place:
                if family(folders, name):
                    problems.append(f"README.md:{number}: the Layout table names {name}/, which "
                                    "holds layers of SKRQ_SOURCE_FOLDERS but is none itself")
                elif not (root / name).is_dir():
                    problems.append(f"README.md:{number}: the Layout table names {name}/, "
                                    "which is not a folder")
                continue
            if name in named:
                problems.append(f"README.md:{number}: the Layout table names {name}/ again "
                                f"(first on line {named[name]})")
                continue
            named[name] = number
            if previous is not None and place[name] < place[previous]:
                problems.append(f"README.md:{number}: the Layout table names {name}/ after "
                                f"{previous}/, but SKRQ_SOURCE_FOLDERS lists {name} first")
            previous = name
    for folder in folders:
        if folder not in named:
            problems.append(f"README.md: the Layout table has no row for {folder}/")
    return problems


def check(root: pathlib.Path) -> tuple[list[str], list[str], list[str]]:
    folders = read_folder_list(root)
    order = layer_order(folders)
    rank = {folder: index for index, folder in enumerate(order)}
    return (check_includes(root, order, rank), check_links(root, order, rank),
            check_split(folders) + check_layout_table(root, folders))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent,
                        type=pathlib.Path)
    arguments = parser.parse_args()
    includes, links, layers = check(arguments.root)
    for problem in includes + links + layers:
        print(problem)
    if includes or links:
        print(f"check-layering: {len(includes)} include(s) and {len(links)} link(s) "
              "reach up a layer")
    if layers:
        print(f"check-layering: {len(layers)} problem(s) with the folder list's layers "
              "or the README's Layout table")
    if includes or links or layers:
        return 1
    print("check-layering: every include and link reaches only its own layer or those below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
