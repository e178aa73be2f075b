# SPDX-License-Identifier: MIT
# Each companion's manual page agrees with its --help, which companion.h
# prints from the command's one table of options: the page's SYNOPSIS
# gives the usage line, its options and operands (the value names and
# operands in small letters, as manual pages write them), and its OPTIONS
# lists every option of --help with its value name, and no other. The
# companions are the programs whose source reads its command line through
# companion.h (read_command_line), so that a new one is held to its page
# too.
# The pages are read from their sources, man/NAME.1.in: the SYNOPSIS is
# its lines there, and each OPTIONS entry the line after a .TP, each
# rendered by groff as the page shows it, one line for each .br.

# rendered LINE...: the roff lines as groff renders them in a manual page,
# without its header and footer, one output line for each .br, their
# leading blanks dropped; blank lines left out.
rendered() {
  {
    printf '.TH X 1\n.SH X\n.nh\n@begin\n.br\n'
    printf '%s\n' "$@"
    printf '.br\n@end\n'
  } | groff -man -Tascii -P-cbou -rLL=500n -rcR=1 2>"$CASE_TMP/groff.err" |
    awk '/^ *@end$/ { on = 0 } on && NF { sub(/^ +/, ""); print } /^ *@begin$/ { on = 1 }'
  if [ -s "$CASE_TMP/groff.err" ]; then
    echo "groff warns: $(cat "$CASE_TMP/groff.err")"
  fi
}

# section PAGE NAME: the roff lines of the section NAME of the page source.
section() {
  awk -v name="$2" '/^\.SH / { on = ($0 == ".SH " name); next } on' "$1"
}

# tags PAGE: the roff line of each OPTIONS entry, the one after each .TP,
# each followed by a .br.
tags() {
  section "$1" OPTIONS | awk 'tag { print; print ".br"; tag = 0; next } /^\.TP( |$)/ { tag = 1 }'
}

# help_options NAME: each option that NAME --help lists, with its value
# name where it takes one: "--offset OFFSET".
help_options() {
  "$1" --help | tr -d '\r' | sed -nE 's/^  (--?[a-z0-9-]+)( [A-Z][A-Z0-9_]*)?  +[^ ].*$/\1\2/p'
}

# small TEXT: the text with its words in capitals, the value names and
# operands of a usage line, in small letters.
small() {
  sed -E 's/[A-Z][A-Z0-9_]*/\L&/g' <<<"$1"
}

command -v groff >/dev/null || { echo "groff (Debian's groff-base), which renders the pages, is missing" >&2; exit 1; }
disagree=0
# say TEXT: a disagreement between the page and --help.
say() {
  echo "DISAGREE: $*"
  disagree=$((disagree + 1))
}

companions=$(grep -l 'read_command_line(' "$SOURCE_DIR"/*.cpp | grep -v '/companion\.cpp$' | sed 's|.*/||; s|\.cpp$||' |
  LC_ALL=C sort)
echo "companions: $(echo $companions)"
for name in $companions; do
  title "$name"
  page=$SOURCE_DIR/man/$name.1.in
  if [ ! -f "$page" ]; then
    say "$name has no manual page man/$name.1.in"
    continue
  fi

  usage=$("$name" --help | tr -d '\r' | sed -n '1s/^usage: //p')
  echo "usage line: $usage"
  mapfile -t synopsis < <(section "$page" SYNOPSIS)
  mapfile -t forms < <(rendered "${synopsis[@]}")
  for form in "${forms[@]}"; do echo "SYNOPSIS: $form"; done
  if [ "${forms[0]:-}" = "$(small "$usage")" ]; then
    echo "the SYNOPSIS's first form is the usage line"
  else
    say "the SYNOPSIS's first form is not the usage line, its words in capitals in small letters: $(small "$usage")"
  fi

  mapfile -t from_help < <(help_options "$name")
  echo "--help lists: $(printf '%s, ' "${from_help[@]}" | sed 's/, $//')"
  mapfile -t in_page < <(tags "$page")
  mapfile -t in_page < <(rendered "${in_page[@]}")
  echo "OPTIONS lists: $(printf '%s, ' "${in_page[@]}" | sed 's/, $//')"
  [ "${#from_help[@]}" -gt 0 ] || say "--help lists no option"
  for option in "${from_help[@]}"; do
    shown=$(small "$option")
    printf '%s\n' "${in_page[@]}" | grep -qxF -- "$shown" ||
      say "--help's $option is not in OPTIONS as $shown"
  done
  for tag in "${in_page[@]}"; do
    found=0
    for option in "${from_help[@]}"; do
      [ "$tag" != "$(small "$option")" ] || found=1
    done
    [ "$found" = 1 ] || say "OPTIONS lists $tag, which --help does not"
  done
  # Every option the SYNOPSIS names is one of --help's.
  for option in $(printf '%s\n' "${forms[@]}" | grep -oE -- '(^| |\[)--?[a-z][a-z0-9-]*' | sed -E 's/^[ [](.*)/\1/' | LC_ALL=C sort -u); do
    printf '%s\n' "${from_help[@]}" | grep -qE -- "^$option( |$)" ||
      say "the SYNOPSIS names $option, which --help does not list"
  done
done
if [ "$disagree" -ne 0 ]; then
  echo "$disagree disagreements between the manual pages and --help" >&2
  exit 1
fi
echo "every companion's page agrees with its --help"
