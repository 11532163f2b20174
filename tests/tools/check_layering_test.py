"""The layering check over small trees: an include or a link from a folder above fails, and so do
a folder split across the layer list and a README Layout table out of the list's order; the rest
passes."""

import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check-layering.py"


FOLDERS = ["platform", "runtime", "hle/kernel", "app"]


def layout_table(*rows: str) -> str:
    return "# Tree\n\n## Layout\n\n| folder | what it holds |\n|---|---|\n" + \
        "".join(f"| {row} | its files |\n" for row in rows) + "\n## Next\n\n| `a/` | b |\n"


def make_tree(root: pathlib.Path, files: dict[str, str], folders=None) -> None:
    folders = folders or FOLDERS
    (root / "CMakeLists.txt").write_text(
        "set(SKRQ_SOURCE_FOLDERS\n  " + folders[0] + "\n  " + " ".join(folders[1:-1])
        + "  # a comment\n  " + folders[-1] + "\n)\n")
    files = {"README.md": layout_table(*(f"`{folder}/`" for folder in folders))} | files
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def run(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(TOOL), "--root", str(root)],
                          capture_output=True, text=True, check=False)


class CheckLayering(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("own folder and below", {
                "platform/a.h": "",
                "runtime/memory/m.cpp": '#include "runtime/memory/m.h"\n#include "platform/a.h"\n',
                "runtime/cpu/c.cpp": '#include "runtime/memory/m.h"\n',
                "app/main.cpp": '#include "hle/kernel/k.h"\n#include <vector>\n',
            }, 0, []),
            ("a lower folder reaching up", {
                "runtime/r.cpp": '#include "app/env.h"\n',
            }, 1, ["runtime/r.cpp:1: runtime includes app/env.h from app, a layer above it"]),
            ("a runtime area reaching into the runtime's root", {
                "runtime/cpu/i.cpp": '\n  #  include "runtime/runtime.h"\n',
            }, 1, ["runtime/cpu/i.cpp:2: runtime/cpu includes runtime/runtime.h from runtime, "
                   "a layer above it"]),
            ("unlisted folders and system headers are not layers", {
                "hle/kernel/k.cpp": '#include "tests/support/x.h"\n#include "gtest/gtest.h"\n',
            }, 0, []),
        ]
        for name, files, code, lines in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                make_tree(root, files)
                result = run(root)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                for line in lines:
                    self.assertIn(line, result.stdout.splitlines())

    def test_link_lines(self):
        below = {
            "platform/CMakeLists.txt": "skrq_add_library(p_lib DEPS Threads::Threads)\n",
            "runtime/CMakeLists.txt": textwrap.dedent("""\
                skrq_add_library(r_base SOURCES a.cpp)
                skrq_add_library(r_lib SOURCES ${sources} DEPS r_base p_lib
                  PRIVATE_DEPS SDL2::SDL2 ${SKRQ_EXTRA})
                """),
            "hle/kernel/CMakeLists.txt": "skrq_add_library(k_lib)\n",
            "app/CMakeLists.txt": textwrap.dedent("""\
                add_library(app_lib STATIC a.cpp)
                add_executable(app_main main.cpp)
                target_link_libraries(app_main PRIVATE app_lib k_lib $<TARGET_OBJECTS:r_lib>)
                """),
        }
        cases = [
            ("own folder and below, imported targets and variables", {}, 0, []),
            ("DEPS reaching up", {
                "platform/CMakeLists.txt": "skrq_add_library(p_lib DEPS Threads::Threads\n"
                                           "  k_lib)\n",
            }, 1, ["platform/CMakeLists.txt:1: p_lib (platform) links k_lib from hle/kernel, "
                   "a layer above it"]),
            ("PRIVATE_DEPS reaching up", {
                "hle/kernel/CMakeLists.txt": "\nskrq_add_library(k_lib DEPS r_lib "
                                             "PRIVATE_DEPS app_lib)\n",
            }, 1, ["hle/kernel/CMakeLists.txt:2: k_lib (hle/kernel) links app_lib from app, "
                   "a layer above it"]),
            ("target_link_libraries of an executable reaching up", {
                "runtime/tool/CMakeLists.txt": "add_executable(r_tool t.cpp)\n"
                                               "target_link_libraries(r_tool PUBLIC r_lib\n"
                                               "  PRIVATE k_lib)\n",
            }, 1, ["runtime/tool/CMakeLists.txt:2: r_tool (runtime) links k_lib from hle/kernel, "
                   "a layer above it"]),
            ("a fragment included by a folder's CMakeLists", {
                "hle/kernel/extra.cmake": "target_link_libraries(k_lib PUBLIC app_lib)\n",
            }, 1, ["hle/kernel/extra.cmake:1: k_lib (hle/kernel) links app_lib from app, "
                   "a layer above it"]),
            ("comments and unlisted folders are not link lines", {
                "runtime/CMakeLists.txt": below["runtime/CMakeLists.txt"]
                + "# target_link_libraries(r_lib app_lib)\n",
                "tests/CMakeLists.txt": "target_link_libraries(p_lib PRIVATE app_lib)\n",
            }, 0, []),
        ]
        for name, changes, code, lines in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                make_tree(root, below | changes)
                result = run(root)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                for line in lines:
                    self.assertIn(line, result.stdout.splitlines())
                if code:
                    self.assertIn(f"0 include(s) and {len(lines)} link(s) reach up a layer",
                                  result.stdout)

    def test_folders_split_across_layers(self):
        cases = [
            ("a parent after its sub-folders, as neighbours",
             ["platform", "game/hooks", "game", "app"], []),
            ("sub-folders of an unlisted folder, as neighbours",
             ["platform", "gpu/ge", "gpu/vulkan", "app"], []),
            ("a parent above its sub-folders with a layer between",
             ["platform", "hle/kernel", "hle/io", "runtime", "hle"],
             ["CMakeLists.txt: hle is split across layers: hle/kernel hle/io hle are not "
              "neighbours in SKRQ_SOURCE_FOLDERS (runtime between them)"]),
            ("a sub-folder far above its parent",
             ["platform", "input", "runtime", "app", "input/window"],
             ["CMakeLists.txt: input is split across layers: input input/window are not "
              "neighbours in SKRQ_SOURCE_FOLDERS (runtime app between them)"]),
            ("sub-folders of an unlisted folder apart",
             ["gpu/ge", "platform", "gpu/vulkan"],
             ["CMakeLists.txt: gpu is split across layers: gpu/ge gpu/vulkan are not "
              "neighbours in SKRQ_SOURCE_FOLDERS (platform between them)"]),
            ("a folder listed twice",
             ["platform", "app", "platform"],
             ["CMakeLists.txt: SKRQ_SOURCE_FOLDERS lists platform more than once"]),
        ]
        for name, folders, lines in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                make_tree(root, {}, folders)
                result = run(root)
                self.assertEqual(result.returncode, 1 if lines else 0,
                                 result.stdout + result.stderr)
                for line in lines:
                    self.assertIn(line, result.stdout.splitlines())

    def test_layout_table(self):
        cases = [
            ("several folders in a row, unlisted folders that exist, folders in the text", {
                "README.md": layout_table("`platform/`", "`runtime/`, `hle/kernel/`",
                                          "`app/` | over `app/x/`, no row of its own", "`tests/`"),
                "tests/t.cpp": "",
            }, []),
            ("rows out of the layer order", {
                "README.md": layout_table("`platform/`", "`hle/kernel/`", "`runtime/`", "`app/`"),
            }, ["README.md:9: the Layout table names runtime/ after hle/kernel/, but "
                "SKRQ_SOURCE_FOLDERS lists runtime first"]),
            ("a listed folder without a row, one named twice", {
                "README.md": layout_table("`platform/`", "`runtime/`", "`app/`", "`platform/`"),
            }, ["README.md:10: the Layout table names platform/ again (first on line 7)",
                "README.md: the Layout table has no row for hle/kernel/"]),
            ("a row for a folder that does not exist", {
                "README.md": layout_table("`platform/`", "`runtime/`", "`hle/kernel/`", "`app/`",
                                          "`configs/`"),
            }, ["README.md:11: the Layout table names configs/, which is not a folder"]),
            ("a row for a folder that holds layers but is none", {
                "README.md": layout_table("`platform/`", "`runtime/`", "`hle/`", "`hle/kernel/`",
                                          "`app/`"),
                "hle/h.cpp": "",
            }, ["README.md:9: the Layout table names hle/, which holds layers of "
                "SKRQ_SOURCE_FOLDERS but is none itself"]),
            ("no Layout table", {
                "README.md": "# Tree\n\n## Building\n\n| folder | what |\n|---|---|\n",
            }, ['README.md: no Layout table (a "Layout" heading with a table of folders under '
                'it)']),
        ]
        for name, files, lines in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                root = pathlib.Path(folder)
                make_tree(root, files)
                result = run(root)
                self.assertEqual(result.returncode, 1 if lines else 0,
                                 result.stdout + result.stderr)
                for line in lines:
                    self.assertIn(line, result.stdout.splitlines())
                if lines:
                    self.assertIn(f"check-layering: {len(lines)} problem(s) with the folder "
                                  "list's layers or the README's Layout table", result.stdout)

    def test_the_tree_itself_passes(self):
        result = run(TOOL.parents[1])
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
