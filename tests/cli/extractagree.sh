# SPDX-License-Identifier: MIT
# quarnel-extract and Quarnel agree on every container (lib/extractagree.sh
# lists them: the suite's, cuts at many places, damaged ones, seeded random
# ones): read from the file, into files, each run of quarnel-extract ends
# with Quarnel's exit status and its report after the site, and each of its
# outputs holds the bytes of Quarnel's file of that stream, or is not made
# where Quarnel made none. Every container is asked for all its streams, in
# the reverse order, and for a random part of them in a random order.
# shellcheck source=lib/extractagree.sh
source "$SOURCE_DIR/tests/cli/lib/extractagree.sh"

how_asked() {
  local offset=$1 i reversed=() k
  shuffle "$streams_made"
  for ((i = ${#shuffled[@]} - 1; i >= 0; i--)); do reversed+=("$i"); done
  [ "$streams_made" != 0 ] || reversed=(1 0)
  extract_once file "$offset" "${reversed[@]}"
  k=$((RANDOM % ${#shuffled[@]} + 1))
  extract_once file "$offset" "${shuffled[@]:0:k}"
}
all_rows
