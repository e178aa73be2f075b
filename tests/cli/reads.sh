# SPDX-License-Identifier: MIT
# needs: strace pread
# Where the input seeks, a slice passed over costs no read: under strace,
# no read that quarnel-check and quarnel-extract make of the container
# takes in a byte of a slice not asked for, and quarnel-check reads each
# chunk header with one read. The layout is worked out here from the
# container's bytes, not taken from the tools. The start's look, one read of
# at most 64 KiB at the container's start that takes in the header and the
# table, is the one read that may reach into the first chunk's slices.
mkcontainer big 3 65536,100000,70000 65536,0,1 200000,3,70000 0,0,5
{ head -c 5000 /dev/zero; cat big; printf 'after the chain'; } >outer

# judged START TRACE ASKED...: the verdict on the reads of the container,
# which starts at START in its file, that TRACE logs (the descriptor the
# container was opened on, up to its close); ASKED are the streams whose
# slices may be read.
judged() {
  python3 - "$@" <<'PYTHON'
import re
import sys

start, trace, asked = int(sys.argv[1]), sys.argv[2], {int(a) for a in sys.argv[3:]}
path = "outer" if start else "big"
data = open(path, "rb").read()[start:]
word = lambda at: int.from_bytes(data[at:at + 4], "big")

# The container's layout: each chunk's header, and the slices not asked
# for, as positions in the file.
n = word(48)
headers, unasked = [], []
at, size = 132 + 4 * n, word(64)
while size:
    headers.append((at, at + 8 + 4 * n))
    slice_at = at + 8 + 4 * n
    for i in range(n):
        length = word(at + 8 + 4 * i)
        if i not in asked:
            unasked.append((slice_at, slice_at + length))
        slice_at += length
    at, size = at + size, word(at + 4)
shift = lambda spans: [(a + start, b + start) for a, b in spans]
headers, unasked = shift(headers), shift(unasked)

# The reads of the container's descriptor, from its open to its close, at
# the positions they read: a pread's own, or for a read the descriptor's,
# which a seek sets. A read wholly before the container's start (the C
# library's seek to the offset may read the block it lands in) reads none
# of it.
fd, reads, here = None, [], 0
for line in open(trace):
    call = re.match(r'^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+)', line)
    if not call:
        continue
    name, arguments, result = call.group(1), call.group(2), int(call.group(3))
    mine = fd is not None and arguments.startswith("%d," % fd)
    if name in ("open", "openat") and '"%s"' % path in arguments and result >= 0:
        fd, here = result, 0
    elif fd is not None and name == "close" and arguments == str(fd):
        fd = None
    elif mine and name == "lseek" and result >= 0:
        here = result
    elif mine and name == "_llseek" and result == 0:
        here = int(re.search(r'\[(\d+)\]', arguments).group(1))
    elif mine and name == "pread64" and result > 0:
        reads.append((int(arguments.rsplit(",", 1)[1]), result))
    elif mine and name == "read" and result > 0:
        if here + result > start:
            reads.append((here, result))
        here += result
    elif mine and name in ("readv", "preadv"):
        reads.append((None, result))

wrong = []
look = reads[:1] if reads and reads[0][0] == start and reads[0][1] <= 65536 else []
for position, length in reads[len(look):]:
    if position is None:
        wrong.append("a read of %d bytes at a position not traced" % length)
    else:
        touched = sum(max(0, min(b, position + length) - max(a, position)) for a, b in unasked)
        if touched:
            wrong.append("a read of %d bytes at %d, %d of them in slices not asked for"
                         % (length, position, touched))
if not look:
    wrong.append("no look at the start")
if not asked:
    for a, b in headers:
        times = sum(1 for p, l in reads if p is not None and p < b and a < p + l)
        if a >= start + 65536 and times != 1:
            wrong.append("the chunk header at %d read %d times" % (a, times))
print("; ".join(wrong[:4]) + (" (and %d more)" % (len(wrong) - 4) if len(wrong) > 4 else "")
      if wrong else "read only where it must")
PYTHON
}

# traced START ASKED... -- CMD...: runs CMD under strace and prints the
# verdict on its reads.
traced() {
  local start=$1 asked=()
  shift
  while [ "$1" != -- ]; do asked+=("$1"); shift; done
  shift
  local status=0
  # LeakSanitizer stops a sanitized build that is traced: leaks are other
  # cases' to find.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e signal=none -o trace.log \
    -e trace=open,openat,close,read,readv,pread64,preadv,lseek,_llseek \
    "$@" >/dev/null 2>err || status=$?
  echo "\$ $(shown "$@"): exit status $status, $(judged "$start" trace.log "${asked[@]}")"
  [ ! -s err ] || sed 's/^/stderr: /' err
}

traced 0 -- quarnel-check big
traced 0 -- quarnel-check --json big
traced 5000 -- quarnel-check outer 5000
traced 0 1 -- quarnel-extract big 1:one
traced 0 0 2 -- quarnel-extract big 0:zero 2:two
traced 5000 2 -- quarnel-extract --offset 5000 outer 2:two
traced 0 0 1 2 -- quarnel-extract big 0:zero 1:one 2:two
# What the extractor wrote is the streams', byte for byte.
Quarnel big >/dev/null
outputs=(zero one two)
for i in 0 1 2; do
  if cmp -s "${outputs[i]}" "big_00$i"; then echo "stream $i extracted whole"; else echo "stream $i extracted WRONG"; fi
done
