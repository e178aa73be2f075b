# SPDX-License-Identifier: MIT
# needs: preload
# Every stdio call of a small valid run made to fail in turn, from the first
# to the last: each run must end with exit status 1 and one report naming
# the call that failed, and never with "Done!". The fault library comes
# from the build, in QUARNEL_FAIL_LIB.
shim=${QUARNEL_FAIL_LIB:?the fault library is not given}
mkcontainer c 2 3,0 1,2
# In a sanitized build the shim comes before the sanitizer's runtime.
export ASAN_OPTIONS=verify_asan_link_order=0
QUARNEL_FAIL_LOG=log with_preload "$shim" Quarnel c >/dev/null
read -r total none <log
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
