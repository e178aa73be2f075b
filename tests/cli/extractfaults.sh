# SPDX-License-Identifier: MIT
# needs: preload
# Every stdio call of quarnel-extract made to fail in turn, as checkfaults.sh
# does for the checker: into files and to standard output, from the file
# and from standard input (a pipe, and a file it can seek in), and on a
# damaged container. A failed call ends the run with exit status 1 and one
# report naming the call, or, where it does not change what the run gives
# (a tell that fails on standard input, a close after the container's
# fault), the clean run's own outcome; never a crash. Then every heap call
# refused in turn: a report of memory refused, or the clean run's exact
# outcome. Either way every output holds no more than the clean run's
# first bytes of it, and a run that ends with exit status 0 holds them
# all. The counts of calls belong to how the tool is written, so only a
# WRONG line shows one.
shim=${QUARNEL_FAIL_LIB:?the fault library is not given}
export ASAN_OPTIONS=verify_asan_link_order=0
mkcontainer c 3 3,4,5 3000,1,0 0,2,2100
mkcontainer bad 3 3,4,5 3000,1,0 0,2,2100 -t 1=4
nomem=$(errtext | tr -d '\r' | awk -F '\t' '$1 == "ENOMEM" { print $2 }')
[ -n "$nomem" ] || { echo "errtext gives no text for ENOMEM" >&2; exit 2; }
site='^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*:'

# prefix_of PART WHOLE: whether the file PART is the first bytes of WHOLE.
prefix_of() {
  [ "$(size "$1")" -le "$(size "$2")" ] && cmp -s -n "$(size "$1")" "$1" "$2"
}

# extract INPUT ARGS...: the run, its outputs in o/ and standard output in
# o/stdout, from the container, or from standard input as a pipe (INPUT
# pipe:FILE) or as the file (INPUT file:FILE).
extract() {
  local input=$1
  shift
  rm -rf o && mkdir o
  case $input in
    pipe:*) cat "${input#pipe:}" | with_preload "$shim" quarnel-extract - "$@" >o/stdout ;;
    file:*) with_preload "$shim" quarnel-extract - "$@" <"${input#file:}" >o/stdout ;;
    *) with_preload "$shim" quarnel-extract "$input" "$@" >o/stdout ;;
  esac
}

# outputs_told: whether each output in o/ is no more than the clean run's
# first bytes of it, all of them where EXACT is "exact", and no output is
# there that the clean run did not make.
outputs_told() {
  local f
  for f in o/*; do
    [ -e "$f" ] || continue
    [ -e "clean/${f#o/}" ] || return 1
    if [ "${1:-}" = exact ]; then
      cmp -s "$f" "clean/${f#o/}" || return 1
    else
      prefix_of "$f" "clean/${f#o/}" || return 1
    fi
  done
  [ "${1:-}" != exact ] || [ "$(ls clean | wc -l)" = "$(ls o | wc -l)" ]
}

while read -r what input args; do
  # shellcheck disable=SC2086
  clean_status=0
  QUARNEL_FAIL_LOG=log extract "$input" $args 2>clean.err || clean_status=$?
  rm -rf clean && mv o clean
  { read -r total _ && read -r heap_total _; } <log
  wrong=0 calls=
  for n in $(seq 1 "$total"); do
    status=0
    # shellcheck disable=SC2086
    QUARNEL_FAIL_AT=$n QUARNEL_FAIL_LOG=log extract "$input" $args 2>err || status=$?
    read -r _ call <log
    calls="$calls $call"
    verdict=
    if [ "$status" = "$clean_status" ] && cmp -s err clean.err; then
      # The call's failure changed nothing the run tells: the outputs must
      # be the clean ones where the run succeeds.
      if [ "$status" = 0 ]; then
        outputs_told exact || verdict="$verdict, exit 0 without the clean run's outputs"
      fi
    else
      [ "$status" = 1 ] || verdict="$verdict, exit status $status"
      [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
      # A positioned read that fails is reported as the fread it stands for.
      named=$call
      case $call in pread) named=fread ;; fseeko) named=fseek ;; esac
      [[ $(cat err) =~ $site$named ]] || verdict="$verdict, the report does not name $named"
    fi
    outputs_told || verdict="$verdict, an output holds more or other than the clean run's first bytes"
    if [ -n "$verdict" ]; then
      wrong=$((wrong + 1))
      echo "call $n of $total, $call, fails -- WRONG$verdict: $(tr '\n' ' ' <err)"
    fi
  done
  # The calls the case means to fail were among them.
  for call in fopen fwrite fclose; do
    [[ " $calls " == *" $call "* ]] || { wrong=$((wrong + 1)); echo "WRONG: no $call was failed"; }
  done
  echo "$what: each stdio call failed in turn: $wrong wrong"

  wrong=0
  for n in $(seq 1 "$heap_total"); do
    rm -f log
    status=0
    # shellcheck disable=SC2086
    QUARNEL_FAIL_HEAP_AT=$n QUARNEL_FAIL_LOG=log extract "$input" $args 2>err || status=$?
    call='?'
    if [ -f log ]; then { read -r _ && read -r _ call _; } <log; fi
    verdict=
    [ "$call" != '?' ] || verdict="$verdict, no log"
    if [ "$status" = "$clean_status" ] && cmp -s err clean.err; then
      [ "$status" != 0 ] || outputs_told exact || verdict="$verdict, exit 0 without the clean run's outputs"
    else
      report=$(cat err)
      [ "$status" = 1 ] || verdict="$verdict, exit status $status"
      [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
      if ! [[ $report =~ $site\ (malloc|realloc)$ ]] && ! [[ $report == *": $nomem" ]]; then
        verdict="$verdict, not a report of memory refused"
      fi
    fi
    outputs_told || verdict="$verdict, an output holds more or other than the clean run's first bytes"
    if [ -n "$verdict" ]; then
      wrong=$((wrong + 1))
      echo "heap call $n of $heap_total, $call, refused -- WRONG$verdict: $(tr '\n' ' ' <err)"
    fi
  done
  echo "$what: each heap call refused in turn: $wrong wrong"
done <<'TABLE'
into-files            c            0:o/a 2:o/b 1:o/c
to-standard-output    c            2 0:o/a
from-a-pipe           pipe:c       1:o/a 2:-
from-standard-input   file:c       2:o/a 0
damaged               bad          0:o/a 1:o/b 2
damaged-from-a-pipe   pipe:bad     1:o/a 2:o/b
TABLE
