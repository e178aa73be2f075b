#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times Quarnel against cat over the same bytes, for containers of several
shapes made by mkcontainer, and prints one table row per shape.

usage: bench/run.py BUILD_DIR [--terminal | --check | --extract | --pack]
                    [--pairs N]
                    [--work DIR] [--keep] [--only NAME ...]

Each shape is split after a warm-up; then N pairs of runs follow, Quarnel and
`cat container > file` side by side, both writing fresh files in the work
folder (removed, and the disk synced, before every run). Printed: the median
wall time of each, the median of the per-pair ratios, the ratio of the best
times (steadier where the machine is noisy), Quarnel's MiB/s and its peak
resident memory. On the first shape a naive Python splitter joins each
pair; the speed-up over it is the median of its per-pair ratios. Last, how
the cost per byte grows from 256 MiB to 4 GiB, for Quarnel and for cat.

With --terminal the pairs are Quarnel with its standard error on a
pseudo-terminal and Quarnel with its standard error on /dev/null, the one
that goes first taking turns, and the table shows what being at a terminal
costs; its last column counts the bytes that reached the terminal across a
shape's runs, which is 0 where Quarnel drew nothing there.

With --check the pairs are quarnel-check and `cat container > /dev/null`,
which reads the same bytes and writes none, on the shapes of 64 KiB and of
999 streams and on a sparse one of 4 GiB (16384 chunks, its slices holes)
unless --only picks others; after each pair Quarnel splits the container
once (but the sparse one, whose split would write 4 GiB), and the table
shows the checker's median time against both. Beside each check runs the
floor, bench/floor_walk, which makes one positioned read per chunk header
and nothing else: the least a check can read.

With --extract the pairs are quarnel-extract writing one stream into a
file, on the shapes of 64 KiB and of 999 streams (unless --only picks one
of them), and its rows compare like with like, every file a run writes
removed before the run, the disk synced: on 64 KiB slices, one stream of
the four against `cat` copying a file of that stream's size into a file,
the two taking turns at going first, and against Quarnel splitting the
whole container after each pair; on 999 streams, one stream against
quarnel-check over the same container. Each row prints the medians, and
every ratio as the median of the per-pair ratios with their least and
greatest, "median (min-max)", beside the aim it is held to. Then the peak
resident memory of quarnel-extract asked for one stream, and for every
stream of each shape at once (4 and 999 files, each run timed once per
pair too), against its aim.

With --pack the pairs are quarnel-pack making a container of files and
`cat` of the same files into one file, the two taking turns at going first,
each destination (the container, cat's output) removed before every run of
either, the disk synced: 4 files of 256 MiB at the default slice, and 999
files of 256 KiB at --slice 1024 (--only 4x256M or 999x256K picks one).
The files, 1.2 GiB of random bytes, are made once in the work folder and
read from the page cache. Each row prints the medians, the ratio's median
with its least and greatest beside the aim, and quarnel-pack's peak
resident memory beside its aim where it has one.

The containers, 8.3 GiB for all shapes, are made in the work folder
(BUILD_DIR/bench-work unless --work says otherwise). At the end, or when a
run fails or is interrupted, they are removed, and so is the folder if
nothing else is left in it; with --keep they stay, and a later run takes
them up instead of making them again."""
import argparse
import fcntl
import os
import pty
import statistics
import struct
import subprocess
import sys
import termios
import threading

MiB = 1 << 20
GiB = 1 << 30

# name, streams, one chunk's slices, chunk count, label
SHAPES = [
    ("4x64K", 4, "65536:4", GiB // (4 * 65536), "4 streams, 64 KiB slices, 1 GiB"),
    ("4x2K", 4, "2048:4", GiB // (4 * 2048), "4 streams, 2 KiB slices, 1 GiB"),
    ("999x1K", 999, "1024:999", GiB // (999 * 1024), "999 streams, 1 KiB slices, 1 GiB"),
    ("2x64B", 2, "24,24", GiB // 64, "2 streams, 64-byte chunks, 1 GiB"),
    ("4x64K-256M", 4, "65536:4", 256 * MiB // (4 * 65536), "4 streams, 64 KiB slices, 256 MiB"),
    ("4x64K-4G", 4, "65536:4", 4 * GiB // (4 * 65536), "4 streams, 64 KiB slices, 4 GiB"),
]

# Shapes that only --check times: sparse containers (mkcontainer -Z), whose
# slices are holes, so that a large one costs no disk.
SPARSE_SHAPES = [
    ("4x64K-4G-sparse", 4, "65536:4", 4 * GiB // (4 * 65536),
     "4 streams, 64 KiB slices, 4 GiB, sparse"),
]


RUNSTAT = None


def timed(argv, stdout="/dev/null", stderr=None):
    """Runs argv under runstat, its standard output on stdout and its standard
    error on stderr if that is given (else on the pipe that runstat's report
    comes back on); returns wall seconds and peak resident KiB."""
    redirect = ["-e", stderr] if stderr else []
    proc = subprocess.run([RUNSTAT, "-o", stdout] + redirect + argv, stderr=subprocess.PIPE,
                          text=True)
    if proc.returncode != 0:
        sys.exit("benchmark: %s failed with status %d" % (" ".join(argv), proc.returncode))
    wall, kib = proc.stderr.split()[-2:]
    return float(wall), int(kib)


def remove_files(paths):
    for path in paths:
        try:
            os.remove(path)
        except FileNotFoundError:
            pass


def cat_output(work):
    return os.path.join(work, "cat.out")


def remove_outputs(container, streams, work):
    """Removes what the runs on container made, and nothing else: its stream
    files (written by Quarnel or the naive splitter beside the container, as
    CONTAINER_NNN) and cat's copy."""
    remove_files(["%s_%03d" % (container, i) for i in range(streams)] + [cat_output(work)])
    # Settle the disk, so that one run's writeback does not slow the next.
    os.sync()


def remove_containers(made, work):
    """Removes the containers of this run, whole or partly made, and the work
    folder too if that leaves it empty."""
    remove_files(made + [container + ".part" for container in made])
    try:
        os.rmdir(work)
    except OSError:
        pass


def run_cat(container, work):
    return timed(["cat", container], stdout=cat_output(work))[0]


class Terminal:
    """A pseudo-terminal of 80 columns by 24 lines that the runs can take as
    their standard error by its path. A thread reads everything that reaches
    the other side as it comes, so that a full terminal never holds up a run,
    and counts the bytes."""

    def __init__(self):
        try:
            self.master, self.slave = pty.openpty()
        except OSError as error:
            sys.exit("benchmark: no pseudo-terminal: %s" % error)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        self.path = os.ttyname(self.slave)
        self.received = 0
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while True:
            try:
                data = os.read(self.master, 1 << 16)
            except OSError:  # EIO: the last descriptor of the other side is closed
                return
            if not data:
                return
            self.received += len(data)

    def close(self):
        """Closes the terminal once what reached it is read; returns the bytes."""
        # The runs have ended and so closed their descriptors of it; with ours
        # closed too, the reader gets what is left and then EIO.
        os.close(self.slave)
        self.reader.join()
        os.close(self.master)
        return self.received


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--terminal", action="store_true",
                        help="time Quarnel at a terminal against Quarnel redirected")
    parser.add_argument("--check", action="store_true",
                        help="time quarnel-check against cat reading and Quarnel splitting")
    parser.add_argument("--extract", action="store_true",
                        help="time quarnel-extract against cat copying, Quarnel and quarnel-check")
    parser.add_argument("--pack", action="store_true",
                        help="time quarnel-pack against cat of the same files into one file")
    parser.add_argument("--pairs", type=int, default=9)
    parser.add_argument("--work", default=None)
    parser.add_argument("--keep", action="store_true",
                        help="keep the containers in the work folder for a later run")
    parser.add_argument("--only", nargs="*")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-work"))
    os.makedirs(work, exist_ok=True)
    global RUNSTAT
    RUNSTAT = os.path.join(build, "runstat")
    # Every container the run makes or takes up, with its stream count.
    containers = []
    try:
        if args.terminal:
            run_terminal(args, build, work, containers)
        elif args.check:
            run_check(args, build, work, containers)
        elif args.extract:
            run_extract(args, build, work, containers)
        elif args.pack:
            run_pack(args, build, work)
        else:
            run_shapes(args, build, work, containers)
    finally:
        # The stream files and cat's copy are gone by now unless a run failed
        # or was interrupted; the containers go unless --keep.
        for container, n in containers:
            remove_outputs(container, n, work)
        if args.keep:
            remove_files([container + ".part" for container, _ in containers])
        else:
            remove_containers([container for container, _ in containers], work)


def shapes(args):
    """The shapes of SHAPES that --only picks, or all."""
    return [shape for shape in SHAPES if not args.only or shape[0] in args.only]


def prepare(name, n, chunk, count, build, work, containers, sparse=False):
    """Makes the container of a shape, sparse where asked, or takes it up from
    an earlier run, adds it to containers and warms up with cat, which also
    pulls it into the cache; returns its path and size."""
    container = os.path.join(work, name + ".qrn")
    containers.append((container, n))
    if not os.path.exists(container):
        # Made under another name, so that an interrupted run leaves no
        # partial container that a later run would take up as whole.
        subprocess.run([os.path.join(build, "mkcontainer"), container + ".part", str(n), chunk,
                        "-r", str(count)] + (["-Z"] if sparse else []), check=True)
        os.replace(container + ".part", container)
    remove_outputs(container, n, work)
    if sparse:
        # Read into /dev/null: a copy would write every hole out.
        timed(["cat", container])
    else:
        run_cat(container, work)
    remove_outputs(container, n, work)
    return container, os.path.getsize(container)


def run_shapes(args, build, work, containers):
    """Times every shape of SHAPES (or of --only) and prints its row, then the
    notes; each container is added to containers before it is made."""
    quarnel = os.path.join(build, "Quarnel")
    here = os.path.dirname(os.path.abspath(__file__))
    print("| shape | Quarnel s | cat s | ratio | best/best | MiB/s | peak RSS MiB |")
    print("|---|---|---|---|---|---|---|")
    per_byte = {}
    notes = []
    for name, n, chunk, count, label in shapes(args):
        container, size = prepare(name, n, chunk, count, build, work, containers)
        timed([quarnel, container])
        naive_split = [sys.executable, os.path.join(here, "naive_split.py"), container]
        with_naive = name == "4x64K"
        ours, theirs, ratios, naive, naive_ratios, peak = [], [], [], [], [], 0
        for _ in range(args.pairs):
            remove_outputs(container, n, work)
            wall, rss = timed([quarnel, container])
            remove_outputs(container, n, work)
            cat_wall = run_cat(container, work)
            ours.append(wall)
            theirs.append(cat_wall)
            ratios.append(wall / cat_wall)
            peak = max(peak, rss)
            if with_naive:
                # The naive splitter runs beside the same pair, so that its
                # speed-up is a ratio measured side by side too.
                remove_outputs(container, n, work)
                naive.append(timed(naive_split)[0])
                naive_ratios.append(naive[-1] / wall)
        remove_outputs(container, n, work)
        q = statistics.median(ours)
        c = statistics.median(theirs)
        per_byte[name] = (q / size, c / size)
        print("| %s | %.3f | %.3f | %.2f | %.2f | %.0f | %.1f |" % (
            label, q, c, statistics.median(ratios), min(ours) / min(theirs), size / MiB / q,
            peak / 1024), flush=True)
        if with_naive:
            nq = statistics.median(naive)
            print("| naive Python splitter, same container | %.3f | | %.2f | %.2f | %.0f | |" % (
                nq, nq / c, min(naive) / min(theirs), size / MiB / nq), flush=True)
            notes.append("Quarnel is %.2f times as fast as the naive Python splitter"
                         " (median of the ratios of runs side by side)." % statistics.median(naive_ratios))
    if "4x64K-256M" in per_byte and "4x64K-4G" in per_byte:
        big, small = per_byte["4x64K-4G"], per_byte["4x64K-256M"]
        notes.append("Cost per byte at 4 GiB over that at 256 MiB: Quarnel %.2f, cat %.2f."
                     % (big[0] / small[0], big[1] / small[1]))
    for line in notes:
        print("\n" + line)


# The shapes --check times unless --only picks others.
CHECK_SHAPES = ["4x64K", "999x1K", "4x64K-4G-sparse"]


def run_check(args, build, work, containers):
    """Times quarnel-check against the floor walk and cat reading the same
    container into /dev/null, side by side, and against one split by Quarnel
    after each pair (not on a sparse shape); prints a row per shape."""
    check = os.path.join(build, "quarnel-check")
    floor = os.path.join(build, "floor_walk")
    quarnel = os.path.join(build, "Quarnel")
    print("| shape | check s | floor s | check/floor | best/best floor | cat >/dev/null s"
          " | check/cat | Quarnel s | check/Quarnel | peak RSS MiB |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, n, chunk, count, label in SHAPES + SPARSE_SHAPES:
        if name not in (args.only or CHECK_SHAPES):
            continue
        sparse = any(name == shape[0] for shape in SPARSE_SHAPES)
        container, _ = prepare(name, n, chunk, count, build, work, containers, sparse)
        timed([check, container])
        timed([floor, container])
        ours, floors, floor_ratios, theirs, ratios, splits, peak = [], [], [], [], [], [], 0
        for _ in range(args.pairs):
            wall, rss = timed([check, container])
            floor_wall = timed([floor, container])[0]
            cat_wall = timed(["cat", container])[0]
            ours.append(wall)
            floors.append(floor_wall)
            floor_ratios.append(wall / floor_wall)
            theirs.append(cat_wall)
            ratios.append(wall / cat_wall)
            peak = max(peak, rss)
            if not sparse:
                remove_outputs(container, n, work)
                splits.append(timed([quarnel, container])[0])
                remove_outputs(container, n, work)
        q = statistics.median(ours)
        split = "%.3f | %.4f" % (statistics.median(splits), q / statistics.median(splits)) \
            if splits else " | "
        print("| %s | %.4f | %.4f | %.3f | %.3f | %.4f | %.3f | %s | %.1f |" % (
            label, q, statistics.median(floors), statistics.median(floor_ratios),
            min(ours) / min(floors), statistics.median(theirs), statistics.median(ratios),
            split, peak / 1024), flush=True)


# The shapes --extract times unless --only picks one of them, and the aims
# its rows are held to: quarnel-extract's time over cat's copy of as many
# bytes into a file and over Quarnel's split of the whole container, over
# quarnel-check's time on 999 streams, and its peak memory in MiB.
EXTRACT_SHAPES = ["4x64K", "999x1K"]
AIM_OVER_CAT = 1.05
AIM_OVER_QUARNEL = 0.2
AIM_OVER_CHECK = 2.0
AIM_PEAK_MIB = 16


def spread(values, digits=3):
    """The median of values, with the least and the greatest: "m (lo-hi)"."""
    form = "%%.%df" % digits
    return (form + " (" + form + "-" + form + ")") % (
        statistics.median(values), min(values), max(values))


def extract_output(work, stream):
    return os.path.join(work, "extract.%d.out" % stream)


def extract_outputs(work, streams):
    return [extract_output(work, i) for i in range(streams)]


def timed_fresh(argv, made, stdout="/dev/null"):
    """Times argv as timed does, once every file in made is removed and the
    disk synced, so that no run pays for emptying the file an earlier one
    wrote (truncating a 256 MiB file costs about what writing it does);
    the files are left for the caller to remove."""
    remove_files(made)
    os.sync()
    return timed(argv, stdout=stdout)


def verdict(value, aim):
    return "met" if value <= aim else "missed"


def run_extract(args, build, work, containers):
    """Times quarnel-extract on the shapes of EXTRACT_SHAPES (or those of
    them --only picks) against cat copying, Quarnel splitting and
    quarnel-check, in pairs, and prints a row per comparison, then its peak
    memory."""
    extract = os.path.join(build, "quarnel-extract")
    quarnel = os.path.join(build, "Quarnel")
    check = os.path.join(build, "quarnel-check")
    picked = [shape for shape in SHAPES
              if shape[0] in EXTRACT_SHAPES and (not args.only or shape[0] in args.only)]
    rows, peaks = [], []
    cat_source = os.path.join(work, "cat.in")
    try:
        for name, n, chunk, count, label in picked:
            container, _ = prepare(name, n, chunk, count, build, work, containers)
            # One stream from the middle of the table, where a shape has more
            # than one before and after it.
            stream = n // 2 if n > 4 else 1
            one = [extract, container, "%d:%s" % (stream, extract_output(work, stream))]
            every = [extract, container] + ["%d:%s" % (i, extract_output(work, i)) for i in range(n)]
            mine = [extract_output(work, stream)]
            everything = extract_outputs(work, n)
            # The warm-ups, which also bring in any memory the runs will use.
            timed_fresh(one, mine)
            timed_fresh(every, everything)
            ones, others, ratios, splits, split_ratios = [], [], [], [], []
            peak_one, peak_every = 0, 0
            if n == 4:
                # A file of the stream's size, the start of the container, in the
                # page cache: cat copies as many bytes as quarnel-extract does.
                size = os.path.getsize(mine[0])
                with open(container, "rb") as source, open(cat_source, "wb") as copy:
                    copy.write(source.read(size))
                timed_fresh(["cat", cat_source], [cat_output(work)], stdout=cat_output(work))
            else:
                timed([check, container])
            for i in range(args.pairs):
                if n == 4:
                    # The one that goes first takes turns, as in --terminal.
                    times = {}
                    for which in ("extract", "cat")[::1 if i % 2 == 0 else -1]:
                        if which == "extract":
                            times[which], rss = timed_fresh(one, mine)
                        else:
                            times[which] = timed_fresh(["cat", cat_source], [cat_output(work)],
                                                       stdout=cat_output(work))[0]
                    ones.append(times["extract"])
                    others.append(times["cat"])
                    remove_files([cat_output(work)])
                    split = timed_fresh([quarnel, container],
                                        ["%s_%03d" % (container, k) for k in range(n)])[0]
                    remove_outputs(container, n, work)
                    splits.append(split)
                    split_ratios.append(ones[-1] / split)
                else:
                    wall, rss = timed_fresh(one, mine)
                    ones.append(wall)
                    others.append(timed([check, container])[0])
                ratios.append(ones[-1] / others[-1])
                peak_one = max(peak_one, rss)
                peak_every = max(peak_every, timed_fresh(every, everything)[1])
            remove_files(everything)
            peaks.append((label, 1, peak_one))
            peaks.append((label, n, peak_every))
            if n == 4:
                rows.append(("one stream of 4 into a file, against cat copying %d MiB into a file"
                             % (size // MiB), ones, others, ratios, AIM_OVER_CAT))
                rows.append(("the same, against Quarnel splitting the container",
                             ones, splits, split_ratios, AIM_OVER_QUARNEL))
            else:
                rows.append(("one stream of 999 into a file, against quarnel-check",
                             ones, others, ratios, AIM_OVER_CHECK))
            os.sync()
    finally:
        remove_files([cat_source, cat_output(work)] + extract_outputs(work, 999))
    print("| quarnel-extract, %d pairs | extract s | against s | ratio median (min-max) | aim"
          " | best/best |" % args.pairs)
    print("|---|---|---|---|---|---|")
    for what, ours, theirs, ratios, aim in rows:
        print("| %s | %.4f | %.4f | %s | at most %g: %s | %.3f |" % (
            what, statistics.median(ours), statistics.median(theirs), spread(ratios), aim,
            verdict(statistics.median(ratios), aim), min(ours) / min(theirs)))
    print()
    print("| quarnel-extract's peak RSS | streams asked for | peak RSS MiB | aim |")
    print("|---|---|---|---|")
    for label, streams, kib in peaks:
        print("| %s | %d | %.1f | at most %d MiB: %s |" % (
            label, streams, kib / 1024, AIM_PEAK_MIB, verdict(kib / 1024, AIM_PEAK_MIB)))


# The shapes --pack times: name, file count, each file's size, the slice
# (None for quarnel-pack's default), a label, and the aims its row is held
# to: quarnel-pack's time over cat's of the same files into one file, and
# its peak memory in MiB (None where it has no aim).
PACK_SHAPES = [
    ("4x256M", 4, 256 * MiB, None, "4 files of 256 MiB, default slice", 1.1, 40),
    ("999x256K", 999, 256 << 10, 1024, "999 files of 256 KiB, --slice 1024", 3.0, None),
]


def pack_inputs(work, name, n):
    return [os.path.join(work, "pack-%s.%03d.in" % (name, i)) for i in range(n)]


def make_pack_inputs(paths, size):
    """Makes each file of random bytes, or takes it up from an earlier run
    that kept it, once it has the size; each is made under another name, so
    that an interrupted run leaves no partial file that a later one would
    take up as whole."""
    for path in paths:
        if os.path.isfile(path) and os.path.getsize(path) == size:
            continue
        with open(path + ".part", "wb") as made:
            left = size
            while left > 0:
                piece = min(left, 16 * MiB)
                made.write(os.urandom(piece))
                left -= piece
        os.replace(path + ".part", path)


def run_pack(args, build, work):
    """Times quarnel-pack on the shapes of PACK_SHAPES (or those --only picks)
    against cat of the same files into one file, in pairs, the one that goes
    first taking turns, and prints a row per shape, then its peak memory."""
    pack = os.path.join(build, "quarnel-pack")
    container = os.path.join(work, "pack.qrn")
    made = [container, container + ".partial", cat_output(work)]
    inputs = []
    rows = []
    try:
        for name, n, size, slice_bytes, label, aim, aim_peak in PACK_SHAPES:
            if args.only and name not in args.only:
                continue
            paths = pack_inputs(work, name, n)
            inputs += paths
            make_pack_inputs(paths, size)
            ours = [pack] + (["--slice", str(slice_bytes)] if slice_bytes else []) + \
                ["-o", container] + paths
            theirs = ["cat"] + paths
            # The warm-ups, which also read every file into the page cache.
            timed_fresh(theirs, made, stdout=cat_output(work))
            timed_fresh(ours, made)
            times = {"pack": [], "cat": []}
            ratios, peak = [], 0
            for i in range(args.pairs):
                for which in ("pack", "cat")[::1 if i % 2 == 0 else -1]:
                    if which == "pack":
                        wall, rss = timed_fresh(ours, made)
                        peak = max(peak, rss)
                    else:
                        wall = timed_fresh(theirs, made, stdout=cat_output(work))[0]
                    times[which].append(wall)
                ratios.append(times["pack"][-1] / times["cat"][-1])
            remove_files(made)
            os.sync()
            rows.append((label, times["pack"], times["cat"], ratios, aim, peak, aim_peak))
            if not args.keep:
                remove_files(paths)
    finally:
        remove_files(made + [path + ".part" for path in inputs])
        if not args.keep:
            remove_files(inputs)
        try:
            os.rmdir(work)
        except OSError:
            pass
    print("| quarnel-pack, %d pairs | pack s | cat s | ratio median (min-max) | aim"
          " | best/best | peak RSS MiB | aim |" % args.pairs)
    print("|---|---|---|---|---|---|---|---|")
    for label, ours, theirs, ratios, aim, kib, aim_peak in rows:
        memory = "at most %d MiB: %s" % (aim_peak, verdict(kib / 1024, aim_peak)) \
            if aim_peak is not None else "none"
        print("| %s | %.4f | %.4f | %s | at most %g: %s | %.3f | %.1f | %s |" % (
            label, statistics.median(ours), statistics.median(theirs), spread(ratios), aim,
            verdict(statistics.median(ratios), aim), min(ours) / min(theirs), kib / 1024,
            memory))


def run_terminal(args, build, work, containers):
    """Times every shape of SHAPES (or of --only) with Quarnel's standard error
    at a terminal and on /dev/null, in pairs, and prints a row each."""
    quarnel = os.path.join(build, "Quarnel")
    print("| shape | at a terminal s | redirected s | ratio | best/best | peak RSS MiB"
          " | bytes at the terminal |")
    print("|---|---|---|---|---|---|---|")
    for name, n, chunk, count, label in shapes(args):
        container, _ = prepare(name, n, chunk, count, build, work, containers)
        timed([quarnel, container], stderr="/dev/null")
        terminal = Terminal()
        try:
            at, away, ratios, peak = [], [], [], 0
            for i in range(args.pairs):
                # The one that goes first takes turns, so that neither has
                # the place in the pair that a run after a sync may favour.
                times = {}
                for where in (terminal.path, "/dev/null")[::1 if i % 2 == 0 else -1]:
                    remove_outputs(container, n, work)
                    times[where], rss = timed([quarnel, container], stderr=where)
                    peak = max(peak, rss)
                at.append(times[terminal.path])
                away.append(times["/dev/null"])
                ratios.append(at[-1] / away[-1])
        finally:
            received = terminal.close()
        remove_outputs(container, n, work)
        print("| %s | %.3f | %.3f | %.2f | %.2f | %.1f | %d |" % (
            label, statistics.median(at), statistics.median(away), statistics.median(ratios),
            min(at) / min(away), peak / 1024, received), flush=True)


if __name__ == "__main__":
    main()
