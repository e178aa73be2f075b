# SPDX-License-Identifier: MIT
# Writes seeded random files for the packer's cases: PREFIX_000, PREFIX_001,
# ... in the current folder, the same bytes for the same arguments on every
# machine.
# usage: makefiles.py PREFIX SEED COUNT SIZES SLICE
#   SIZES  "edges": each size drawn from around the slice's multiples (1,
#          SLICE-1, SLICE, SLICE+1, 2*SLICE-1, 2*SLICE, 2*SLICE+1, 3*SLICE)
#          or at random up to 3*SLICE; "1-N": at random from 1 to N; or
#          sizes joined by commas, one a file
import random
import sys

prefix, seed, count, sizes, slice_size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], int(sys.argv[5])
rng = random.Random(seed)
if sizes == "edges":
    s = slice_size
    edges = [n for n in (1, s - 1, s, s + 1, 2 * s - 1, 2 * s, 2 * s + 1, 3 * s) if n > 0]
    chosen = [rng.choice(edges) if rng.random() < 0.8 else rng.randint(1, 3 * s) for _ in range(count)]
elif "-" in sizes:
    low, high = (int(n) for n in sizes.split("-"))
    chosen = [rng.randint(low, high) for _ in range(count)]
else:
    chosen = [int(n) for n in sizes.split(",")]
    if len(chosen) != count:
        sys.exit("makefiles.py: %d sizes for %d files" % (len(chosen), count))
for i, n in enumerate(chosen):
    with open("%s_%03d" % (prefix, i), "wb") as f:
        f.write(rng.getrandbits(8 * n).to_bytes(n, "little"))
