"""The layering check over small trees: an include from a folder above fails, the rest passes."""

import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check-layering.py"


def make_tree(root: pathlib.Path, files: dict[str, str]) -> None:
    (root / "CMakeLists.txt").write_text(textwrap.dedent("""\
        set(SKRQ_SOURCE_FOLDERS
          platform
          runtime
          hle/kernel  # a comment
          app
        )
        """))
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

    def test_the_tree_itself_passes(self):
        result = run(TOOL.parents[1])
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
