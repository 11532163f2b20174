#!/usr/bin/env python3
"""Independent reckoning of a save's pin-file key: 64-bit FNV-1a over the 16 bytes (given as hex),
then the slot mixed in and one more multiplication by the prime."""
import sys

MASK = (1 << 64) - 1
data = bytes.fromhex(sys.argv[1])
slot = int(sys.argv[2])
h = 0xCBF29CE484222325
for b in data:
    h = ((h ^ b) * 0x100000001B3) & MASK
h = ((h ^ slot) * 0x100000001B3) & MASK
print("%016x" % h)
