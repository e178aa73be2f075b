# SPDX-License-Identifier: MIT
# needs: preload
# Every stdio call of a small valid run made to fail in turn, from the first
# to the last: each run must end with exit status 1 and one report naming
# the call that failed, and never with "Done!". Then every heap call of the
# same run refused in turn (see below). The fault library comes from the
# build, in QUARNEL_FAIL_LIB.
shim=${QUARNEL_FAIL_LIB:?the fault library is not given}
mkcontainer -e want c 2 3,0 1,2
# In a sanitized build the shim comes before the sanitizer's runtime.
export ASAN_OPTIONS=verify_asan_link_order=0
QUARNEL_FAIL_LOG=log with_preload "$shim" Quarnel c >clean.out
{ read -r total none && read -r heap_total heap_none _; } <log
clean_files=$(streams c want)
echo "a clean run makes $total calls and fails $none"
for n in $(seq 1 "$total"); do
  status=0
  QUARNEL_FAIL_AT=$n QUARNEL_FAIL_LOG=log with_preload "$shim" Quarnel c >out 2>err || status=$?
  read -r _ call <log
  report=$(cat err)
  verdict=
  [ "$status" = 1 ] || verdict="$verdict, exit status $status"
  [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
  # The report's operation word is the call, or starts with it ("fopen input").
  case "$report" in
    *:"$call"*:*) ;;
    *) verdict="$verdict, the report does not name $call" ;;
  esac
  if grep -q '^Done!$' out; then verdict="$verdict, Done! printed"; fi
  echo "call $n, $call, fails: [exit $status] $report${verdict:+ -- WRONG$verdict}"
done

# Every heap call of the run refused in turn, from the first to the last,
# whoever makes it: the tool, or the C library inside fopen and the rest.
# Each refusal must be either
#   reported: exit status 1, one report line, no "Done!", and the report is
#     "malloc" or "realloc", or an operation word followed by the target's
#     own text for ENOMEM (a call that failed for want of memory); or
#   absorbed: exit status 0, "Done!", nothing on standard error, the listing
#     of the clean run, and every stream file as expected.
# Anything else is WRONG: a crash, a sanitizer's report, a report of another
# error, a "Done!" with stream files missing or short. The stream files are
# removed before each run, so that none is left over from the one before.
# Which function a call is differs between builds (aligned_alloc, or malloc
# in the standard-only build) and C libraries, so only a WRONG line names it.
nomem=$(errtext | tr -d '\r' | awk -F '\t' '$1 == "ENOMEM" { print $2 }')
[ -n "$nomem" ] || { echo "errtext gives no text for ENOMEM" >&2; exit 2; }
site='^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*:'
echo "a clean run makes $heap_total heap calls and refuses $heap_none; its stream files: $clean_files"
for n in $(seq 1 "$heap_total"); do
  rm -f log c_[0-9][0-9][0-9]
  status=0
  QUARNEL_FAIL_HEAP_AT=$n QUARNEL_FAIL_LOG=log with_preload "$shim" Quarnel c >out 2>err || status=$?
  # A run killed by a signal or stopped by a sanitizer writes no log.
  call='?'
  if [ -f log ]; then { read -r _ && read -r _ call _; } <log; fi
  verdict=
  [ "$call" != - ] || verdict="$verdict, no call was refused"
  [ "$call" != '?' ] || verdict="$verdict, no log"
  if [ "$status" = 0 ] && grep -q '^Done!$' out; then
    files=$(streams c want)
    files=${files//$'\n'/; }
    outcome="absorbed: $files"
    [ ! -s err ] || verdict="$verdict, $(wc -l <err) lines on standard error"
    cmp -s out clean.out || verdict="$verdict, the listing differs from the clean run's"
    [ "$files" = "$clean_files" ] || verdict="$verdict, stream files not as expected"
  else
    report=$(cat err)
    outcome=$(head -n 1 err)
    [ "$status" = 1 ] || verdict="$verdict, exit status $status"
    [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
    if grep -q '^Done!$' out; then verdict="$verdict, Done! printed"; fi
    if ! [[ $report =~ $site\ (malloc|realloc)$ ]] &&
       ! [[ $report =~ $site[^:]+:\  && $report == *": $nomem" ]]; then
      verdict="$verdict, not a report of memory refused"
    fi
  fi
  if [ -n "$verdict" ] && [ "$call" != '?' ] && [ "$call" != - ]; then
    verdict=", $call refused$verdict"
  fi
  echo "heap call $n refused: [exit $status] $outcome${verdict:+ -- WRONG$verdict}"
done
