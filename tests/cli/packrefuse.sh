# SPDX-License-Identifier: MIT
# needs: stat
# What quarnel-pack refuses, it refuses before anything is written: each
# row must end with its exit status (1 for what the format cannot carry,
# 2 for a usage error), one report (a usage error's first line) that names
# the file, and nothing left behind: the folder holds the same names as
# before (no container, no temporary file), and a container that was
# there before holds the same bytes. A refusal into a folder that is not
# there must still be the refusal, not the failure to make the temporary
# file: nothing was to be made. (A FIFO, a device and the container
# under another name: packposix.sh.) Then --force, which replaces an old
# container with the whole new one.
makefiles="python3 $SOURCE_DIR/tests/cli/lib/makefiles.py"
printf 'ab' >a
printf 'cde' >b
: >empty
mkdir dir many huge
# A sparse file of exactly 4 GiB, one byte past what the table can hold.
truncate -s 4G big
# 1000 files, one more than a container holds.
(cd many && $makefiles f 1 1000 1-3 1)
# 999 sparse files of 5 MB: at --slice 5000000 the first chunk is
# 8 + 4*999 + 999*5000000 bytes, past 32 bits. And two of 2147483640
# bytes at that slice: 8 + 8 + 2*2147483640 = 4294967296, one byte over.
for i in $(seq -f '%03g' 0 998); do echo "huge/s_$i"; done | xargs truncate -s 5000000
truncate -s 2147483640 half0 half1
# The container that is there before, for the rows that keep one.
printf 'an old container' >"$CASE_TMP/old"

# listing: every name below the folder, but for the 1000 and 999 files.
listing() {
  find . -path ./many -prune -o -path ./huge -prune -o -print | sort
}

while IFS='|' read -r name before want named args; do
  rm -f c
  [ "$before" != old ] || cp "$CASE_TMP/old" c
  listing >"$CASE_TMP/before"
  status=0
  eval "quarnel-pack $args" >"$CASE_TMP/out" 2>"$CASE_TMP/err" || status=$?
  listing >"$CASE_TMP/after"
  report=$(unlined "$CASE_TMP/err" | tr -d '\r' | head -n 1)
  lines=$(wc -l <"$CASE_TMP/err" | tr -d ' ')
  verdict=
  [ "$status" = "$want" ] || verdict="$verdict, exit $status"
  # A usage error is its line, the usage line and where to read more.
  [ "$lines" = "$([ "$want" = 2 ] && echo 3 || echo 1)" ] || verdict="$verdict, $lines report lines"
  # '' stands for the empty argument, which the report names as nothing
  # after its last ": ".
  case $named in
    "''") [[ $report == *": " ]] || verdict="$verdict, the report does not end with the empty argument" ;;
    *) [[ $report == *": $named: "* || $report == *": $named" ]] || verdict="$verdict, the report does not name '$named'" ;;
  esac
  [ ! -s "$CASE_TMP/out" ] || verdict="$verdict, $(size "$CASE_TMP/out") bytes on standard output"
  cmp -s "$CASE_TMP/before" "$CASE_TMP/after" ||
    verdict="$verdict, the folder changed: $(diff "$CASE_TMP/before" "$CASE_TMP/after" | sed -n 's/^[<>] //p' | tr '\n' ' ')"
  [ "$before" != old ] || cmp -s c "$CASE_TMP/old" || verdict="$verdict, the old container changed"
  kept=
  [ "$before" != old ] || kept=", the old container untouched"
  if [ -z "$verdict" ]; then
    echo "$name: exit $status, one report naming $named, nothing left behind$kept: ${report% }"
  else
    echo "$name: WRONG${verdict}: $report"
  fi
done <<'TABLE'
1000 files|none|1|many/f_999|-o c many/f_*
1000 files, --force over a container|old|1|many/f_999|--force -o c many/f_*
an empty file|none|1|empty|-o c a empty b
an empty file, --force over a container|old|1|empty|--force -o c a empty b
a file of 4 GiB|none|1|big|-o c a big
a folder|none|1|dir|-o c a dir
the container among the files|old|1|c|--force -o c a c
the container exists|old|1|c|-o c a b
the first chunk past 32 bits|none|1|c|--slice 5000000 -o c huge/s_*
the first chunk one byte past 32 bits, --force|old|1|c|--slice 2147483640 --force -o c half0 half1
slice 0|none|2|0|--slice 0 -o c a
slice x|none|2|x|--slice x -o c a
slice -1|none|2|-1|--slice -1 -o c a
slice empty|none|2|''|--slice '' -o c a
slice 4294967296|none|2|4294967296|--slice 4294967296 -o c a
no -o|none|2|-o|a b
1000 files, into a folder that is not there|none|1|many/f_999|-o gone/c many/f_*
an empty file, into a folder that is not there|none|1|empty|-o gone/c a empty b
the first chunk past 32 bits, into a folder that is not there|none|1|gone/c|--slice 5000000 -o gone/c huge/s_*
TABLE

title "--force: the old container replaced by the whole new one"
cp "$CASE_TMP/old" c
quarnel-pack -o "$CASE_TMP/fresh" a b
run quarnel-pack --force -o c a b
if cmp -s c "$CASE_TMP/fresh"; then echo "c: the new container"; else echo "c: WRONG: not the new container"; fi
listing | grep -v -x -F -e . -e ./a -e ./b -e ./c -e ./empty -e ./big -e ./dir -e ./many -e ./huge \
  -e ./half0 -e ./half1 || echo "nothing else in the folder"
