#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Shows that hostile containers cost bounded memory and time linear in their
size: for each shape, Quarnel's wall time, MiB/s, milliseconds per MiB, peak
resident memory and the report it ended with.

usage: bench/hostile.py BUILD_DIR [--work DIR] [--keep]

The containers, 2.6 GiB, are made in the work folder (BUILD_DIR/bench-work
unless --work says otherwise). At the end, or when a run fails or is
interrupted, they are removed, and so is the folder if nothing else is left
in it; with --keep they stay, and a later run takes them up."""
import argparse
import os
import struct
import subprocess

MiB = 1 << 20
GiB = 1 << 30
# Quarnel makes no more stream files than this, whatever a header claims.
MAX_STREAMS = 999


def header(stream_count):
    return b"QRNL-hostile".ljust(48, b"-") + struct.pack(">I", stream_count) + b"-" * 12


def write(path, parts):
    with open(path, "wb") as f:
        for part, times in parts:
            block = part * max(1, (4 * MiB) // len(part))
            per_block = len(block) // len(part)
            while times >= per_block:
                f.write(block)
                times -= per_block
            f.write(part * times)


def shapes(work):
    """name, path, stream count in the header, and the parts to write, or
    the mkcontainer arguments."""
    words = (GiB - 68) // 4
    yield ("table that never ends, 1 GiB", os.path.join(work, "endless.qrn"), 1,
           [(header(1) + struct.pack(">I", 0), 1), (b"\x01\x01\x01\x01", words)])
    yield ("table of 100 million entries, then its terminator", os.path.join(work, "long.qrn"),
           100_000_000,
           [(header(100_000_000) + struct.pack(">I", 0), 1), (b"\x01\x01\x01\x01", 100_000_000),
            (b"\0" * 64, 1)])
    chunks = (GiB - 132) // 8
    yield ("chain of empty chunks, 1 GiB", os.path.join(work, "empty-chunks.qrn"), 0,
           [(header(0) + struct.pack(">I", 8) + b"\0" * 64, 1),
            (struct.pack(">II", 3, 8), chunks - 1), (struct.pack(">II", 3, 0), 1)])
    # The most calls per byte a valid container can ask for: a size and a
    # one-byte copy for every stream byte, spread over 999 files.
    yield ("999 streams of 1-byte slices, 253 MiB", os.path.join(work, "tiny-slices.qrn"), 999,
           ["999", "1:999", "-r", "53000"])


def remove_stream_files(path, streams):
    """Removes the stream files Quarnel can have made for the container at
    path, PATH_000 and on, and nothing else of the work folder."""
    for i in range(min(streams, MAX_STREAMS)):
        try:
            os.remove("%s_%03d" % (path, i))
        except FileNotFoundError:
            pass


def remove_containers(made, work):
    """Removes the containers of this run, whole or partly made, and their
    stream files, and the work folder too if that leaves it empty."""
    for path, streams in made:
        remove_stream_files(path, streams)
        for name in (path, path + ".part"):
            try:
                os.remove(name)
            except FileNotFoundError:
                pass
    try:
        os.rmdir(work)
    except OSError:
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--work", default=None)
    parser.add_argument("--keep", action="store_true",
                        help="keep the containers in the work folder for a later run")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-work"))
    os.makedirs(work, exist_ok=True)
    # Every container the run makes or takes up, with its stream count.
    made = []
    try:
        run_shapes(build, work, made)
    finally:
        if args.keep:
            for path, streams in made:
                remove_stream_files(path, streams)
                if os.path.exists(path + ".part"):
                    os.remove(path + ".part")
        else:
            remove_containers(made, work)


def run_shapes(build, work, made):
    """Splits every shape and prints its row; each container is added to made
    before it is written."""
    print("| shape | s | MiB/s | ms per MiB | peak RSS MiB | ends with |")
    print("|---|---|---|---|---|---|")
    for name, path, streams, parts in shapes(work):
        made.append((path, streams))
        if not os.path.exists(path):
            # Made under another name, so that an interrupted run leaves no
            # partial container that a later run would take up as whole.
            if isinstance(parts[0], str):
                subprocess.run([os.path.join(build, "mkcontainer"), path + ".part"] + parts, check=True)
            else:
                write(path + ".part", parts)
            os.replace(path + ".part", path)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # into the cache
        proc = subprocess.run([os.path.join(build, "runstat"), os.path.join(build, "Quarnel"), path],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        remove_stream_files(path, streams)
        lines = proc.stderr.splitlines()
        wall, kib = lines[-1].split()
        wall = float(wall)
        size = os.path.getsize(path) / MiB
        report = lines[-2] if len(lines) > 1 else "Done!"
        print("| %s | %.2f | %.0f | %.2f | %.1f | %s |" % (
            name, wall, size / wall, 1000 * wall / size, int(kib) / 1024, report.split(":", 3)[-1].strip()),
            flush=True)


if __name__ == "__main__":
    main()
