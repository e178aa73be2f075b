# SPDX-License-Identifier: MIT
# needs: posix stat prlimit
# quarnel-pack on what POSIX adds: a FIFO and a device are no regular
# files, refused before any open (a FIFO's open would wait for a writer:
# each run is stopped after a minute, should it wait), and the container
# is refused among the files under another name (./c, a hard link, a
# symlink). Then writes that fail mid-way: into a file that cannot grow
# past a few places (the header's end, the output buffer's end, and
# within), to a full device, to a closed standard output. Each run must
# end with exit status 1 and one report naming the file (or standard
# output) and, for a failed write, the system's reason; and leave nothing
# behind: the folder holds the same names as before (no temporary file),
# and the container that was there before holds the same bytes.
printf 'ab' >a
head -c 3000000 /dev/zero | tr '\0' 'q' >big
mkfifo fifo
printf 'an old container' >"$CASE_TMP/old"
errtexts=$(errtext | tr -d '\r')

while IFS='|' read -r name before named error args; do
  rm -f c link
  [ "$before" != old ] || cp "$CASE_TMP/old" c
  find . | sort >"$CASE_TMP/before"
  status=0
  # Standard error goes through a pipe, which no limit on file sizes cuts.
  { (trap '' XFSZ && eval "$args") 2>&1 >"$CASE_TMP/out" || exit; } | cat >"$CASE_TMP/err"
  status=${PIPESTATUS[0]}
  rm -f link
  find . | sort >"$CASE_TMP/after"
  report=$(unlined "$CASE_TMP/err" | tr -d '\r')
  verdict=
  [ "$status" = 1 ] || verdict="$verdict, exit $status"
  [ "$(wc -l <"$CASE_TMP/err")" = 1 ] || verdict="$verdict, $(wc -l <"$CASE_TMP/err") report lines"
  [[ $report == *" $named: "* ]] || verdict="$verdict, the report does not name '$named'"
  if [ "$error" != - ]; then
    text=$(awk -F '\t' -v name="$error" '$1 == name { print $2 }' <<<"$errtexts")
    [[ $(tr -d '\r' <"$CASE_TMP/err") == *": $text" ]] || verdict="$verdict, the report is not of $error"
  fi
  [ ! -s "$CASE_TMP/out" ] || verdict="$verdict, $(size "$CASE_TMP/out") bytes on standard output"
  cmp -s "$CASE_TMP/before" "$CASE_TMP/after" ||
    verdict="$verdict, the folder changed: $(diff "$CASE_TMP/before" "$CASE_TMP/after" | sed -n 's/^[<>] //p' | tr '\n' ' ')"
  kept=
  if [ "$before" = old ]; then
    if cmp -s c "$CASE_TMP/old"; then kept=", the old container untouched"; else verdict="$verdict, the old container changed"; fi
  fi
  if [ -z "$verdict" ]; then
    echo "$name: exit 1, one report naming $named, nothing left behind$kept: $report"
  else
    echo "$name: WRONG$verdict: $report"
  fi
done <<'TABLE'
a FIFO|none|fifo|-|timeout 60 quarnel-pack -o c a fifo
a device|none|/dev/null|-|quarnel-pack -o c a /dev/null
the container as ./c|old|./c|-|quarnel-pack --force -o c a ./c
the container through a hard link|old|link|-|ln c link && quarnel-pack --force -o c a link
the container through a symlink|old|link|-|ln -s c link && quarnel-pack --force -o c link a
the container through a symlink to its folder|old|link/c|-|ln -s . link && quarnel-pack --force -o c a link/c
a file that cannot grow at all|old|c|EFBIG|prlimit --fsize=0 quarnel-pack --force -o c a big
a file that cannot grow past 100 bytes|old|c|EFBIG|prlimit --fsize=100 quarnel-pack --force -o c a big
a file that cannot grow past the table, 140 bytes|none|c|EFBIG|prlimit --fsize=140 quarnel-pack -o c a big
a file that cannot grow past 1048576 bytes|old|c|EFBIG|prlimit --fsize=1048576 quarnel-pack --force -o c a big
a file that cannot grow past 1048577 bytes|none|c|EFBIG|prlimit --fsize=1048577 quarnel-pack -o c a big
a file that cannot grow past 3000000 bytes|old|c|EFBIG|prlimit --fsize=3000000 quarnel-pack --force -o c a big
a file that cannot grow past 3000000 bytes, slice 7|old|c|EFBIG|prlimit --fsize=3000000 quarnel-pack --slice 7 --force -o c a big
standard output a full device|none|standard output|ENOSPC|quarnel-pack -o - a big >/dev/full
standard output closed|none|standard output|EBADF|closing 1 quarnel-pack -o - a big
TABLE

title "standard output closed, the container a file: made as with it open"
quarnel-pack -o "$CASE_TMP/fresh" a big
run closing 1 quarnel-pack -o c a big
if cmp -s c "$CASE_TMP/fresh"; then echo "c: the container"; else echo "c: WRONG: not the container"; fi
