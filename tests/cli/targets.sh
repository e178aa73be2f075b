# SPDX-License-Identifier: MIT
# The targets are written down once, in CMakePresets.json, and the
# documents agree with it: README.md's test command is what the native
# target runs, and CONTRIBUTING.md's "Every target" section holds the
# table cmake/targets.cmake makes, installs every target's packages and
# builds and tests each target, in the list's order.
# With QUARNEL_UPDATE=1 the documents are rewritten to agree.

# targets WHAT: what cmake/targets.cmake shows.
targets() {
  cmake -DSHOW="$1" -P "$SOURCE_DIR/cmake/targets.cmake"
}

# agree DOCUMENT WHAT GOT WANT: says whether the document's WHAT is WANT;
# where it is not, shows the difference, or with QUARNEL_UPDATE=1 writes
# WANT in place of GOT, after which it is.
agree() {
  local document=$1 what=$2 got=$3 want=$4
  if [ "$got" = "$want" ]; then
    echo "$document: $what as CMakePresets.json gives it"
  elif [ "${QUARNEL_UPDATE:-}" = 1 ] && [ -n "$got" ]; then
    GOT=$got WANT=$want awk 'BEGIN { RS = "^$"; ORS = "" }
      { i = index($0, ENVIRON["GOT"]); print substr($0, 1, i - 1) ENVIRON["WANT"] substr($0, i + length(ENVIRON["GOT"])) }' \
      "$SOURCE_DIR/$document" >"$CASE_TMP/rewritten"
    cat "$CASE_TMP/rewritten" >"$SOURCE_DIR/$document"
    # Now it agrees, and the transcript says so.
    echo "$document: $what as CMakePresets.json gives it"
  else
    echo "$document: $what differs from what CMakePresets.json gives (- the document, + the list):"
    diff <(printf '%s\n' "$got") <(printf '%s\n' "$want") | sed 's/^/  /' || true
  fi
}

# section DOCUMENT HEADING: the lines of the section under the heading.
section() {
  awk -v heading="$2" '/^#+ / { inside = ($0 == heading); next } inside' "$SOURCE_DIR/$1"
}

title "every configure preset is a target, with a workflow of its name"
# presets KIND: the names of the presets of that kind, as CMake lists them.
presets() {
  (cd "$SOURCE_DIR" && cmake --list-presets="$1") | sed -n 's/^  "\([^"]*\)".*/\1/p'
}
configure=$(presets configure)
workflows=$(presets workflow)
if [ -n "$configure" ] && [ "$configure" = "$workflows" ] && [ "$workflows" = "$(targets names)" ]; then
  echo "the configure presets, the workflow presets and cmake/targets.cmake's list are the same"
else
  echo "configure presets: $(echo $configure); workflow presets: $(echo $workflows); listed: $(echo $(targets names))"
fi

title "README.md's test command is the native target's"
agree README.md "the test command" "$(grep -E '^    cmake -S \. -B build .*ctest ' "$SOURCE_DIR/README.md" | cut -c 5-)" \
  "$(targets commands | sed -n 1p)"

title "CONTRIBUTING.md's table, packages and lines, one for each target"
agree CONTRIBUTING.md "the targets' table" "$(section CONTRIBUTING.md '### Every target' | grep '^|')" "$(targets table)"
agree CONTRIBUTING.md "the packages" "$(section CONTRIBUTING.md '### Every target' | grep '^    apt-get install -y ')" \
  "    apt-get install -y $(targets packages)"
agree CONTRIBUTING.md "the targets' lines" "$(section CONTRIBUTING.md '### Every target' | grep '^    cmake --workflow --preset ')" \
  "$(targets names | sed 's/^/    cmake --workflow --preset /')"
