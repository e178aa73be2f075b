# SPDX-License-Identifier: MIT
# needs: prlimit posix
# 999 files packed when the process may open only a few: the container has
# the bytes it has without a limit, and Quarnel, under the same limit,
# splits it back into the files. Where the limit stays too low, the files
# past it are opened around each slice, at the position the slice starts,
# so the slices of 7 bytes over several chunks read each such file at
# several positions. (A hard limit of 4096 lets the packer raise its soft
# limit and keep every file open.)
makefiles="python3 $SOURCE_DIR/tests/cli/lib/makefiles.py"
mkdir in
(cd in && $makefiles want 12 999 edges 7)
for slice in 7 65536; do
  quarnel-pack --force --slice "$slice" -o "$CASE_TMP/unlimited" in/want_*
  for limit in 32:32 16:16 64:4096; do
    echo "## 999 files at --slice $slice, open files limited to $limit"
    status=0
    prlimit --nofile="$limit" quarnel-pack --slice "$slice" -o c in/want_* 2>err || status=$?
    sed 's/^/stderr: /' err
    echo "[exit $status]"
    if cmp -s c "$CASE_TMP/unlimited"; then echo "c: the bytes made without a limit"; else echo "c: WRONG: other bytes"; fi
    mkdir split
    mv c split/c
    (cd split && prlimit --nofile="$limit" Quarnel c >/dev/null)
    streams split/c in/want
    rm -r split
  done
done
