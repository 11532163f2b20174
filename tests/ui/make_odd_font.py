"""Writes a small font whose family name holds "##" and "%s", for the font list's tests."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fonts"))
from make_test_fonts import build  # noqa: E402

out = sys.argv[1]
os.makedirs(os.path.dirname(out), exist_ok=True)
build("Odd ##Fam %s Regular").save(out)
