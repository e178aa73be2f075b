# SPDX-License-Identifier: MIT
# needs: binary
# The transcripts of README.md, CONTRIBUTING.md, the guides in doc/ and the
# EXAMPLES of the manual pages are what the tools print: every "$ command"
# shown in one is run, in order, in a folder of its own for each file, laid
# out like the source tree after the build for a guide, and holding the
# sample for a manual page, whose examples run where it lies; what it
# prints is compared with the lines shown under it.
# Every report site a document names, file:LINE:function, is a report that
# function makes in that file, of the text after it, or of the text after
# the file name that a report about a file gives first. The transcripts
# pipe streams through the standard streams, which a build that keeps them
# in text mode refuses.
documents=(README.md CONTRIBUTING.md)
for guide in "$SOURCE_DIR"/doc/*.md; do
  [ -e "$guide" ] || continue
  documents+=("doc/${guide##*/}")
done
pages=(man/Quarnel.1.in man/quarnel-check.1.in man/quarnel-extract.1.in man/quarnel-pack.1.in)
version=$(sed -n 's/^project(Quarnel VERSION \([0-9.]*\) .*/\1/p' "$SOURCE_DIR/CMakeLists.txt")

# guide_commands FILE: each "$ command" of the Markdown FILE, an indented
# line, with the indented lines under it, as the command, a unit separator
# and the lines shown, each record ended by a null byte.
guide_commands() {
  awk '
    /^    \$ / { if (n) printf "%s%c", b, 0; b = substr($0, 7) "\037"; n = 1; first = 1; next }
    n && /^    / { b = b (first ? "" : "\n") substr($0, 5); first = 0; next }
    n { printf "%s%c", b, 0; n = 0 }
    END { if (n) printf "%s%c", b, 0 }' "$1"
}

# page_commands FILE: the same for the manual page source FILE: each line
# "$ command" of a no-fill block (.nf to .fi) of its EXAMPLES, with the lines
# that a backslash at a line's end continues it on, and the lines under it,
# as they render: @PROJECT_VERSION@ the version, \- a minus and \e a
# backslash. A request or another escape there is named on standard error,
# since the command would then not be what the page shows.
page_commands() {
  awk -v version="$version" -v page="${1#"$SOURCE_DIR/"}" '
    function emit() { if (n) printf "%s%c", b, 0; n = 0 }
    /^\.SH / { emit(); examples = $0 ~ /^\.SH "?EXAMPLES"?$/; fill = 1; next }
    !examples { next }
    /^\.nf/ { fill = 0; next }
    /^\.fi/ { emit(); fill = 1; next }
    fill { next }
    {
      line = $0
      rest = line
      gsub(/\\[-e]/, "", rest)
      if (rest ~ /\\/ || line ~ /^[.\047]/)
        printf "%s:%d: a request or escape that the replay does not render: %s\n", page, FNR, line >"/dev/stderr"
      gsub(/@PROJECT_VERSION@/, version, line)
      gsub(/\\-/, "-", line)
      gsub(/\\e/, "\\", line)
    }
    going_on { b = b "\n" line; going_on = line ~ /\\$/; if (!going_on) b = b "\037"; next }
    /^\$ / { emit(); b = substr(line, 3); n = 1; first = 1; going_on = line ~ /\\$/; if (!going_on) b = b "\037"; next }
    n && first { b = b line; first = 0; next }
    n { b = b "\n" line; next }
    { printf "%s:%d: a line of an example under no command: %s\n", page, FNR, line >"/dev/stderr" }
    END { emit() }' "$1"
}

# replay DOCUMENT: runs the document's commands in a fresh folder of its own
# and names each one whose output differs from what the document shows.
replay() {
  local document=$1 commands=0 block command shown printed objects=()
  mkdir -p "$document.d"
  (
    cd "$document.d"
    if [[ $document == *.md ]]; then
      mkdir build examples
      cp "$SOURCE_DIR/examples/sample.qrn" examples/
      cp examples/sample.qrn build/
      ln -s "$(command -v Quarnel)" build/Quarnel
      ln -s "$(command -v quarnel-check)" build/quarnel-check
      ln -s "$(command -v quarnel-extract)" build/quarnel-extract
      ln -s "$(command -v quarnel-pack)" build/quarnel-pack
    else
      cp "$SOURCE_DIR/examples/sample.qrn" .
    fi
    while IFS= read -r -d '' block; do
      command=${block%%$'\037'*}
      shown=${block#*$'\037'}
      [ "$shown" = "$block" ] && shown=
      commands=$((commands + 1))
      printed=$(ASAN_OPTIONS=verify_asan_link_order=0 bash -c "$command" 2>&1 | tr -d '\r' || true)
      if [ "$(unlined <<<"$printed")" != "$(unlined <<<"$shown")" ]; then
        echo "$document shows for \$ $command:"
        echo "$shown"
        echo "but it prints, with standard error and output in one stream:"
        echo "$printed"
      fi
      if [[ $command == *"quarnel-check --json"* ]]; then
        objects+=("$CASE_TMP/shown-$commands.json")
        printf '%s\n' "$printed" >"${objects[-1]}"
      fi
    done < <(if [[ $document == *.md ]]; then guide_commands "$SOURCE_DIR/$document"; else
      page_commands "$SOURCE_DIR/$document"; fi)
    echo "$commands commands of $document replayed"
    # What a document shows quarnel-check --json printing is an object the
    # shipped schema takes.
    if [ "${#objects[@]}" -gt 0 ]; then
      echo "$document: $(schema_valid "${objects[@]}" | sed "s|$CASE_TMP/||")"
      rm -f "${objects[@]}"
    fi
  )
}
for document in "${documents[@]}" "${pages[@]}"; do
  replay "$document"
done

# site_line FILE FUNCTION TEXT: the line of FILE, inside FUNCTION's body, that
# reports "TEXT", itself or through a macro of FILE whose definition does;
# empty if there is none. A line that hands on the reader library's fault
# (quarnel_reader_fault) reports every text that the library's
# quarnel_reader.cpp holds.
site_line() {
  local from_reader=0
  if grep -qF "\"$3\"" "$SOURCE_DIR/quarnel_reader.cpp"; then from_reader=1; fi
  awk -v function_name="$2" -v text="\"$3\"" -v from_reader="$from_reader" '
    FNR == NR {
      if (/^#define [A-Za-z_0-9]+\(/) { macro = $2; sub(/\(.*/, "", macro) }
      if (macro != "" && index($0, text)) reporting[macro "("] = 1
      if (!/\\$/) macro = ""
      next
    }
    /^#define/ || in_define { in_define = /\\$/; next }
    /^#/ { next }
    /^[A-Za-z]/ && !/;$/ { inside = index($0, " " function_name "(") > 0 }
    inside && (index($0, text) || (from_reader && index($0, "quarnel_reader_fault("))) { print FNR; exit }
    inside { for (call in reporting) if (index($0, call)) { print FNR; exit } }' "$SOURCE_DIR/$1" "$SOURCE_DIR/$1"
}

# A site is written file:LINE:function, since its line moves with every edit
# above it; a document that gives a number instead is named.
sites=0
for document in "${documents[@]}" "${pages[@]}"; do
  while IFS=: read -r file line function rest; do
    sites=$((sites + 1))
    text=${rest# }
    # A report about a file may name it first: "NAME: reason", the reason
    # one text of the source.
    reason=${text#*: }
    text=${text%%:*}
    if [ "$line" != LINE ]; then
      echo "$document names $file:$line:$function: the line of a report site is written LINE"
    elif [ -z "$(site_line "$file" "$function" "$text")" ] &&
      { [ "$reason" = "${rest# }" ] || [ -z "$(site_line "$file" "$function" "$reason")" ]; }; then
      [ "$reason" = "${rest# }" ] || text="$text\" or \"$reason"
      echo "$document names $file:LINE:$function for \"$text\", which $function in $file does not report"
    fi
  done < <(sed 's/\\-/-/g' "$SOURCE_DIR/$document" |
    grep -oE '(Quarnel|quarnel-check|quarnel-extract|quarnel-pack|util|platform)\.cpp:(LINE|[0-9]+):[a-z_0-9]+:?[^`|]*' || true)
done
echo "$sites report sites checked"
