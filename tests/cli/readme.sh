# SPDX-License-Identifier: MIT
# The transcripts of README.md, CONTRIBUTING.md and the guides in doc/ are
# what the tool prints: every "$ command" shown in one is run, in order, in
# a folder laid out like the source tree after the build (one for each
# file), and what it prints is compared with the lines shown under it.
# Every report site a document names, file:LINE:function, is a report that
# function makes in that file.
documents=(README.md CONTRIBUTING.md)
for guide in "$SOURCE_DIR"/doc/*.md; do
  [ -e "$guide" ] || continue
  documents+=("doc/${guide##*/}")
done

# replay DOCUMENT: runs the document's commands in a fresh folder of its own
# and names each one whose output differs from what the document shows.
replay() {
  local document=$1 commands=0 block command shown printed
  mkdir -p "$document.d"
  (
    cd "$document.d"
    mkdir build examples
    cp "$SOURCE_DIR/examples/sample.qrn" examples/
    cp examples/sample.qrn build/
    ln -s "$(command -v Quarnel)" build/Quarnel
    ln -s "$(command -v quarnel-check)" build/quarnel-check
    while IFS= read -r -d '' block; do
      command=${block%%$'\n'*}
      shown=${block#*$'\n'}
      [ "$shown" = "$block" ] && shown=
      commands=$((commands + 1))
      printed=$(ASAN_OPTIONS=verify_asan_link_order=0 bash -c "$command" 2>&1 | tr -d '\r' || true)
      if [ "$(unlined <<<"$printed")" != "$(unlined <<<"$shown")" ]; then
        echo "$document shows for \$ $command:"
        echo "$shown"
        echo "but it prints, with standard error and output in one stream:"
        echo "$printed"
      fi
    done < <(awk '
      /^    \$ / { if (n) printf "%s%c", b, 0; b = substr($0, 7); n = 1; next }
      n && /^    / { b = b "\n" substr($0, 5); next }
      n { printf "%s%c", b, 0; n = 0 }
      END { if (n) printf "%s%c", b, 0 }' "$SOURCE_DIR/$document")
    echo "$commands commands of $document replayed"
  )
}
for document in "${documents[@]}"; do
  replay "$document"
done

# site_line FILE FUNCTION TEXT: the line of FILE, inside FUNCTION's body, that
# reports "TEXT", itself or through a macro of FILE whose definition does;
# empty if there is none.
site_line() {
  awk -v function_name="$2" -v text="\"$3\"" '
    FNR == NR {
      if (/^#define [A-Za-z_0-9]+\(/) { macro = $2; sub(/\(.*/, "", macro) }
      if (macro != "" && index($0, text)) reporting[macro "("] = 1
      if (!/\\$/) macro = ""
      next
    }
    /^#define/ || in_define { in_define = /\\$/; next }
    /^#/ { next }
    /^[A-Za-z]/ && !/;$/ { inside = index($0, " " function_name "(") > 0 }
    inside && index($0, text) { print FNR; exit }
    inside { for (call in reporting) if (index($0, call)) { print FNR; exit } }' "$SOURCE_DIR/$1" "$SOURCE_DIR/$1"
}

# A site is written file:LINE:function, since its line moves with every edit
# above it; a document that gives a number instead is named.
sites=0
for document in "${documents[@]}"; do
  while IFS=: read -r file line function rest; do
    sites=$((sites + 1))
    text=${rest# }
    text=${text%%:*}
    if [ "$line" != LINE ]; then
      echo "$document names $file:$line:$function: the line of a report site is written LINE"
    elif [ -z "$(site_line "$file" "$function" "$text")" ]; then
      echo "$document names $file:LINE:$function for \"$text\", which $function in $file does not report"
    fi
  done < <(grep -oE '(Quarnel|quarnel-check|util|platform)\.cpp:(LINE|[0-9]+):[a-z_0-9]+:?[^`|]*' "$SOURCE_DIR/$document" || true)
done
echo "$sites report sites checked"
