# SPDX-License-Identifier: MIT
# With standard output and standard error in one file, every listing line
# printed before a report stands before it, and nothing follows the report.
title "a container cut inside a slice, its output and report in one file"
mkcontainer -e want c 3 5,0,7 1,2,3
truncate -s 170 c
run together log Quarnel c
cat log | tr -d '\r'
streams c want
rm c*

# A report that ends in a system text is written in two parts: its prefix,
# then the library's text (perror). Microsoft's runtime buffers standard
# error when it is a file, and perror writes past that buffer, so the prefix
# must be flushed to stand before its text.
mkcontainer c 1 1
runs=(
  "a missing input|missing"
  "an offset out of range|c 2147483648"
)
for row in "${runs[@]}"; do
  title "${row%%|*}, its output and report in one file"
  # shellcheck disable=SC2086
  run together log Quarnel ${row#*|}
  tr -d '\r' <log
done

# whole_report LOG: whether the log holds the banner and then one report, on
# one line and the last, that starts with its site and ends in one of the
# target's system texts (errtext). A directory as input fails at the open
# on Windows and at the first read on POSIX, each with a text of its own, so
# its log is checked so rather than shown.
whole_report() {
  if [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] &&
     tr -d '\r' <"$1" | awk -v texts="$(errtext | tr -d '\r' | cut -f 2)" '
       BEGIN { n = split(texts, text, "\n") }
       NR == 1 { banner = /^Quarnel [0-9.]+$/ }
       NR == 2 && /^[A-Za-z_]+\.cpp:[0-9]+:[a-z_]+:[a-z ]+: / {
         for (i = 1; i <= n; i++)
           if (length($0) > length(text[i]) + 2 &&
               substr($0, length($0) - length(text[i]) - 1) == ": " text[i]) report = 1
       }
       END { exit !(banner && report && NR == 2) }'; then
    echo "the banner, then one report: its site and a system text on one line, the last"
  else
    echo "not the banner and one whole report:"
    tr -d '\r' <"$1"
  fi
}
title "a directory as input, its output and report in one file"
mkdir d
run together log Quarnel d
whole_report log
