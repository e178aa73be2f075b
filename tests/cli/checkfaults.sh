# SPDX-License-Identifier: MIT
# needs: preload
# Every stdio call of the checker's runs made to fail in turn, as faults.sh
# does for Quarnel: the text and the JSON listing of a whole container, and
# the check of a damaged one. A failed call is a fault wherever it falls,
# on the input or on the listing, and a later call that works does not
# undo it: each run must end with exit status 1 and one report naming the
# call that failed (but where the write of a damaged container's JSON
# object fails: the report is then the container's), and standard output
# must hold no more than the clean run's first bytes, or, with --json, the
# one object that carries the report. Then every heap call refused in
# turn: reported as a refusal of memory, or absorbed with the clean run's
# exact outcome. The counts of calls belong to how the checker is written,
# so only a WRONG line shows one.
shim=${QUARNEL_FAIL_LIB:?the fault library is not given}
export ASAN_OPTIONS=verify_asan_link_order=0
mkcontainer c 2 3,4 5,0
mkcontainer bad 2 3,4 5,0 -t 1=3
nomem=$(errtext | tr -d '\r' | awk -F '\t' '$1 == "ENOMEM" { print $2 }')
[ -n "$nomem" ] || { echo "errtext gives no text for ENOMEM" >&2; exit 2; }
site='^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*:'

# prefix_of PART WHOLE: whether the file PART is the first bytes of WHOLE.
prefix_of() {
  cmp -s -n "$(size "$1")" "$1" "$2" && [ "$(size "$1")" -le "$(size "$2")" ]
}

# fault_object OUT ERR: whether OUT is one JSON object that the shipped
# schema takes and that tells of a fault, "ok" false, whose report is the
# last line of ERR.
fault_object() {
  python3 - "$SOURCE_DIR/tests/cli/lib" "$SOURCE_DIR/doc/quarnel-check.schema.json" "$1" "$2" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
import schema
raw = open(sys.argv[3], "rb").read()
if schema.problems(schema.validator_of(sys.argv[2]), raw):
    sys.exit(1)
data = schema.load(raw)
last = open(sys.argv[4], "rb").read().decode("utf-8").replace("\r\n", "\n").rstrip("\n").split("\n")[-1]
sys.exit(0 if data["ok"] is False and data["error"]["report"] == last else 1)
PYTHON
}

# told OUT ERR ARGS...: whether standard output, after a fault, holds no
# more than the clean run's first bytes, or, with --json, the object that
# carries the report.
told() {
  local out=$1 err=$2
  shift 2
  prefix_of "$out" clean.out && return
  [[ " $* " == *" --json "* ]] && fault_object "$out" "$err"
}

while read -r what args; do
  # shellcheck disable=SC2086
  clean_status=0
  QUARNEL_FAIL_LOG=log with_preload "$shim" quarnel-check $args >clean.out 2>clean.err ||
    clean_status=$?
  { read -r total _ && read -r heap_total _; } <log
  if [[ " $args " == *" --json "* ]]; then
    schema_valid clean.out >/dev/null || echo "$what: WRONG: the clean run's object is not one the schema takes"
  fi
  wrong=0 writes=0 preads=0 last_writes=0
  for n in $(seq 1 "$total"); do
    status=0
    # shellcheck disable=SC2086
    QUARNEL_FAIL_AT=$n QUARNEL_FAIL_LOG=log with_preload "$shim" quarnel-check $args >out 2>err ||
      status=$?
    read -r _ call <log
    case $call in printf | fputs | puts | fwrite) writes=$((writes + 1)) ;; esac
    case $call in pread) preads=$((preads + 1)) ;; esac
    verdict=
    [ "$status" = 1 ] || verdict="$verdict, exit status $status"
    [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
    # A positioned read that fails is reported as Quarnel reports its
    # fread's failure.
    named=$call
    [ "$call" != pread ] || named=fread
    # Where the write that fails is that of a damaged container's object,
    # the report stays the container's fault, which the object carried.
    if [ "$clean_status" = 1 ] && [ "$writes" != "$last_writes" ] && cmp -s err clean.err; then
      :
    else
      case $(cat err) in
        *:"$named"*:*) ;;
        *) verdict="$verdict, the report does not name $named" ;;
      esac
    fi
    last_writes=$writes
    # shellcheck disable=SC2086
    told out err $args || verdict="$verdict, standard output is neither the clean run's first bytes nor the fault's object"
    if [ -n "$verdict" ]; then
      wrong=$((wrong + 1))
      echo "call $n of $total, $call, fails -- WRONG$verdict: $(tr '\n' ' ' <err)"
    fi
  done
  # Where the build reads at positions, those reads were failed too.
  if [[ ,$QUARNEL_PLATFORM_STEPS, == *,QUARNEL_HAVE_PREAD=1,* && $preads = 0 ]]; then
    wrong=$((wrong + 1))
    echo "WRONG: the build has pread, and no positioned read was counted"
  fi
  echo "$what: each stdio call failed in turn, writes of the listing among them: $([ "$writes" = 0 ] && echo no || echo yes); $wrong wrong"

  wrong=0
  for n in $(seq 1 "$heap_total"); do
    rm -f log
    status=0
    # shellcheck disable=SC2086
    QUARNEL_FAIL_HEAP_AT=$n QUARNEL_FAIL_LOG=log with_preload "$shim" quarnel-check $args >out 2>err ||
      status=$?
    call='?'
    if [ -f log ]; then { read -r _ && read -r _ call _; } <log; fi
    verdict=
    [ "$call" != '?' ] || verdict="$verdict, no log"
    if [ "$status" = "$clean_status" ] && cmp -s out clean.out && cmp -s err clean.err; then
      :
    else
      report=$(cat err)
      [ "$status" = 1 ] || verdict="$verdict, exit status $status"
      [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
      # shellcheck disable=SC2086
      told out err $args || verdict="$verdict, standard output is neither the clean run's first bytes nor the fault's object"
      if ! [[ $report =~ $site\ (malloc|realloc)$ ]] &&
         ! [[ $report =~ $site[^:]+:\  && $report == *": $nomem" ]]; then
        verdict="$verdict, not a report of memory refused"
      fi
    fi
    if [ -n "$verdict" ]; then
      wrong=$((wrong + 1))
      echo "heap call $n of $heap_total, $call, refused -- WRONG$verdict: $(tr '\n' ' ' <err)"
    fi
  done
  echo "$what: each heap call refused in turn: $wrong wrong"
done <<'TABLE'
text-listing     c
json-listing     --json c
damaged          bad
damaged-json     --json bad
TABLE
