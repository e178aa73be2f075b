# SPDX-License-Identifier: MIT
# needs: posix prlimit
# A listing of the checker's that cannot be written is a fault: exit status
# 1 and one report, never 0 (or, where SIGPIPE is not ignored, that
# signal). The text listing and the JSON alike, of a container of two
# streams and of one of none, to a full device, to a pipe whose reader has
# gone, and to a file that cannot grow past each place where one write of
# the listing might end and the next begin: every line's start, one byte
# into it, and one byte before the end. Whatever the write that fails, what
# reached the file is the listing's first bytes, and the report is one line
# that ends with the system's text for the failure. (A failed write of
# standard error is not checked: no report could tell.)
mkcontainer c 2 3,4 5,0
mkcontainer none 0 -
errtexts=$(errtext | tr -d '\r')

# verdict STATUS ERROR_FILE NAME: what a run that must fail ended with;
# the report must end with the text of the error number NAME.
verdict() {
  local status=$1 err=$2 name=$3 lines text
  lines=$(wc -l <"$err" | tr -d ' ')
  text=$(awk -F '\t' -v name="$name" '$1 == name { print $2 }' <<<"$errtexts")
  if [ "$status" = 1 ] && [ "$lines" = 1 ] && [[ $(tr -d '\r' <"$err") == *": $text" ]]; then
    echo "exit 1, one report, of [$name]"
  else
    echo "WRONG: exit $status, $lines lines on standard error, not one report of [$name]:"
    sed 's/^/  /' "$err"
  fi
}

# no_reader CMD...: runs the command with its standard output a pipe that
# no one reads: the FIFO is opened for reading and writing, then for
# writing alone, and the first, the only reader, is closed.
no_reader() {
  rm -f fifo
  mkfifo fifo
  (
    exec 5<>fifo 6>fifo 5<&-
    exec "$@" >&6
  )
}

for form in text --json; do
  options=()
  [ "$form" = text ] || options=(--json)
  for container in c none; do
    echo "## $form listing of $container"
    status=0
    quarnel-check "${options[@]}" "$container" >/dev/full 2>err || status=$?
    echo "to a full device: $(verdict "$status" err ENOSPC)"
    status=0
    (trap '' PIPE && no_reader quarnel-check "${options[@]}" "$container") 2>err || status=$?
    echo "to a pipe without a reader, SIGPIPE ignored: $(verdict "$status" err EPIPE)"
    status=0
    no_reader quarnel-check "${options[@]}" "$container" 2>err || status=$?
    # Ended by the signal, as a command in a pipeline is, or reporting.
    if [ "$status" = $((128 + $(kill -l PIPE))) ] && [ ! -s err ] ||
       [ "$(verdict "$status" err EPIPE)" = "exit 1, one report, of [EPIPE]" ]; then
      echo "to a pipe without a reader: ended by SIGPIPE, or exit 1 with a report"
    else
      echo "to a pipe without a reader: WRONG: exit $status:"
      sed 's/^/  /' err
    fi

    # The whole listing, then the same into a file that stops growing at
    # each place.
    quarnel-check "${options[@]}" "$container" >whole
    length=$(size whole)
    places=$(awk '{ print at; print at + 1; at += length($0) + 1 } END { print at - 1 }' whole |
      sort -nu | awk -v n="$length" '$1 < n')
    wrong=0
    for limit in $places; do
      # Standard error goes through a pipe, which the limit does not cut.
      (trap '' XFSZ && prlimit --fsize="$limit" quarnel-check "${options[@]}" "$container" 2>&1 >part || exit) |
        cat >err
      status=${PIPESTATUS[0]}
      result=$(verdict "$status" err EFBIG)
      if [ "$result" != "exit 1, one report, of [EFBIG]" ] || [ "$(size part)" != "$limit" ] ||
         ! cmp -s -n "$limit" part whole; then
        wrong=$((wrong + 1))
        echo "into a file of at most $limit of the listing's $length bytes: $result; it holds $(size part) bytes"
      fi
    done
    echo "into a file that stops growing at $(wc -w <<<"$places" | tr -d ' ') places: $wrong wrong"
  done
done
