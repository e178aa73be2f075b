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

# site_line FILE FUNCTION TEXT: the line of FILE, inside FUNCTION's body, that
# reports "TEXT"; empty if there is none.
site_line() {
  awk -v function_name="$2" -v text="\"$3\"" '
    /^[A-Za-z]/ && !/;$/ { inside = index($0, " " function_name "(") > 0 }
    inside && index($0, text) { print NR; exit }' "$SOURCE_DIR/$1"
}

# With QUARNEL_UPDATE=1, a site that moved is rewritten in the README, as the
# transcripts are; otherwise it is named.
grep -oE '(Quarnel|util)\.cpp:[0-9]+:[a-z_0-9]+:?[^`|]*' "$SOURCE_DIR/README.md" |
  while IFS=: read -r file line function rest; do
    text=${rest# }
    text=${text%%:*}
    at=$(site_line "$file" "$function" "$text")
    [ "$at" = "$line" ] && continue
    if [ -n "$at" ] && [ "${QUARNEL_UPDATE:-}" = 1 ]; then
      sed -i "s/$file:$line:$function:/$file:$at:$function:/g" "$SOURCE_DIR/README.md"
    else
      echo "README names $file:$line for \"$text\" in $function, which is ${at:+at line }${at:-not there}"
    fi
  done
