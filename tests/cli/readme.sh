# SPDX-License-Identifier: MIT
# The README's transcripts are what the tool prints: every "$ command" shown
# there is run, in order, in a folder laid out like the source tree after the
# build, and what it prints is compared with the lines shown under it. Every
# report site the README names is where the source has that report.
mkdir build examples
cp "$SOURCE_DIR/examples/sample.qrn" examples/
cp examples/sample.qrn build/
ln -s "$(command -v Quarnel)" build/Quarnel
commands=0
while IFS= read -r -d '' block; do
  command=${block%%$'\n'*}
  shown=${block#*$'\n'}
  [ "$shown" = "$block" ] && shown=
  commands=$((commands + 1))
  printed=$(ASAN_OPTIONS=verify_asan_link_order=0 bash -c "$command" 2>&1 | tr -d '\r' || true)
  if [ "$(unlined <<<"$printed")" != "$(unlined <<<"$shown")" ]; then
    echo "README shows for \$ $command:"
    echo "$shown"
    echo "but it prints, with standard error and output in one stream:"
    echo "$printed"
  fi
done < <(awk '
  /^    \$ / { if (n) printf "%s%c", b, 0; b = substr($0, 7); n = 1; next }
  n && /^    / { b = b "\n" substr($0, 5); next }
  n { printf "%s%c", b, 0; n = 0 }
  END { if (n) printf "%s%c", b, 0 }' "$SOURCE_DIR/README.md")
echo "$commands commands of the README replayed"

grep -oE '(Quarnel|util)\.cpp:[0-9]+:[a-z_0-9]+:?[^`|]*' "$SOURCE_DIR/README.md" |
  while IFS=: read -r file line function rest; do
    text=${rest# }
    text=${text%%:*}
    sed -n "${line}p" "$SOURCE_DIR/$file" | grep -qF "\"$text\"" ||
      echo "README names $file:$line for \"$text\", which is not there"
  done
