#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A naive splitter, as a user might write one instead: reads the container
with 64 KiB reads and writes each slice to its stream's file. It checks
little; it is here only to be timed against Quarnel."""
import struct
import sys


def main():
    path = sys.argv[1]
    with open(path, "rb") as f:
        header = f.read(64)
        (n,) = struct.unpack(">I", header[48:52])
        (size,) = struct.unpack(">I", f.read(4))
        totals = []
        while True:
            (word,) = struct.unpack(">I", f.read(4))
            if word == 0:
                break
            totals.append(word)
        f.read(60)
        outs = [open("%s_%03d" % (path, i), "wb") for i in range(n)]
        while size != 0:
            _, size = struct.unpack(">II", f.read(8))
            slices = struct.unpack(">%dI" % n, f.read(4 * n))
            for out, left in zip(outs, slices):
                while left:
                    piece = f.read(min(left, 65536))
                    out.write(piece)
                    left -= len(piece)
        for out in outs:
            out.close()


if __name__ == "__main__":
    main()
