# SPDX-License-Identifier: MIT
# needs: binary
# quarnel-pack -o - writes the container to standard output with its bytes
# as they are: CR, LF and ^Z pass unchanged (Windows' text mode would
# change them), and each set of files gives there the bytes it gives in a
# file, which Quarnel splits back into the files.
makefiles="python3 $SOURCE_DIR/tests/cli/lib/makefiles.py"
printf '\r\n\032\n\r' >crlf
while read -r name seed count sizes slice; do
  mkdir "$name"
  (cd "$name" && $makefiles want "$seed" "$count" "$sizes" "$slice")
  quarnel-pack --slice "$slice" -o "$name.qrn" "$name"/want_*
  status=0
  with_stdout c quarnel-pack --slice "$slice" -o - "$name"/want_* 2>err || status=$?
  if [ "$status" = 0 ] && [ ! -s err ] && cmp -s c "$name.qrn"; then
    (Quarnel c >/dev/null)
    echo "$name: exit 0, the bytes made into a file; split: $(streams c "$name"/want)"
  else
    echo "$name: WRONG: exit $status, $(size c) bytes against $(size "$name.qrn"): $(tr '\n' ' ' <err)"
  fi
  rm -f c c_*
done <<'TABLE'
edges-slice-7   21  30   edges  7
edges-65536     22  5    edges  65536
TABLE

# The bytes worked out by hand: count 1; the first chunk 8 + 4 + 5 = 17
# (0x11) bytes; the table 5, 0 and 15 zero words; the chunk: type 3, no
# next chunk, the slice size 5, the bytes (67 zero bytes lie between the
# total 5 and the type 3: the 16 zero words and the type's first three).
want="$(printf '00 %.0s' {1..51})01 $(printf '00 %.0s' {1..15})11 00 00 00 05 $(printf '00 %.0s' {1..67})"
want+="03 00 00 00 00 00 00 00 05 0d 0a 1a 0a 0d"
title "CR LF ^Z to standard output"
run with_stdout c quarnel-pack -o - crlf
if [ "$(hex c)" = "$want" ]; then echo "c: as worked out by hand"; else echo "c: WRONG: $(hex c)"; fi
