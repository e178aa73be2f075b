# SPDX-License-Identifier: MIT
# needs: preload posix
# quarnel-pack under the fault library. First every stdio call failed in
# turn, then every heap call refused in turn, over a few runs: small slices
# read through each file's buffer, large ones read straight into the
# output's, an old container replaced, standard output. Each run must end
# either with exit status 0 and the clean run's exact container, or with
# exit status 1 and one report (naming the call that failed, or memory
# refused); never a crash, never 0 with other bytes. Either way no
# temporary file is left, an old container that stays keeps its bytes,
# and what reached standard output is the clean run's first bytes. The
# counts of calls belong to how the packer is written, so only a WRONG
# line shows one.
#
# Then runs stopped mid-way (QUARNEL_STOP_AT: the process stops itself
# before a call half-way through the clean run's, and the case waits until
# it is stopped): a file made shorter or longer there, and SIGINT or
# SIGTERM sent there. A file that changed size is reported, by name; a
# signal ends the run as that signal, the way a shell expects. Nothing is
# left behind, and an old container keeps its bytes.
shim=${QUARNEL_FAIL_LIB:?the fault library is not given}
export ASAN_OPTIONS=verify_asan_link_order=0
nomem=$(errtext | tr -d '\r' | awk -F '\t' '$1 == "ENOMEM" { print $2 }')
[ -n "$nomem" ] || { echo "errtext gives no text for ENOMEM" >&2; exit 2; }
printf 'abc' >a
printf 'defgh' >b
printf 'i' >i
head -c 200000 /dev/zero | tr '\0' 'z' >z
printf 'an old container' >"$CASE_TMP/old"

# pack OUT ARGS...: the packer, preloaded, its standard output in OUT and
# its report in err; c is restored first where the row keeps an old one.
pack() {
  local out=$1
  shift
  rm -f c
  [ "$before" != old ] || cp "$CASE_TMP/old" c
  with_preload "$shim" quarnel-pack "$@" >"$out" 2>err
}

# judge STATUS WANT_REPORT: what is wrong with the run just made, if
# anything; WANT_REPORT is the pattern a report must match.
judge() {
  local status=$1 want=$2 made
  made=c
  [ "$target" != - ] || made=out
  verdict=
  if [ "$status" = 0 ]; then
    cmp -s "$made" clean.out || verdict="$verdict, exit 0 with other bytes"
    [ ! -s err ] || verdict="$verdict, a report at exit 0"
  elif [ "$status" = 1 ]; then
    [ "$(wc -l <err)" = 1 ] || verdict="$verdict, $(wc -l <err) report lines"
    [[ $(tr -d '\r' <err) =~ $want ]] || verdict="$verdict, the report is not $want"
    if [ "$target" = - ]; then
      cmp -s -n "$(size out)" out clean.out && [ "$(size out)" -le "$(size clean.out)" ] ||
        verdict="$verdict, standard output is not the clean run's first bytes"
    elif [ "$before" = old ]; then
      cmp -s c "$CASE_TMP/old" || verdict="$verdict, the old container changed"
    else
      [ ! -e c ] || verdict="$verdict, a container is left"
    fi
  else
    verdict="$verdict, exit status $status"
  fi
  [ "$(find . -name 'c.partial*' | wc -l)" = 0 ] || verdict="$verdict, a temporary file is left"
}

site='^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*:'
while read -r what before target args; do
  # shellcheck disable=SC2086
  QUARNEL_FAIL_LOG=log pack clean.out -o $target $args
  [ "$target" = - ] || cp c clean.out
  { read -r total _ && read -r heap_total _; } <log
  wrong=0 names=
  for n in $(seq 1 "$total"); do
    status=0
    # shellcheck disable=SC2086
    QUARNEL_FAIL_AT=$n QUARNEL_FAIL_LOG=log pack out -o $target $args || status=$?
    read -r _ call <log
    names="$names $call"
    # A failed one-byte read past a file's end is reported as its read.
    named=$call
    [ "$call" != fgetc ] || named=fread
    judge "$status" "$site$named "
    if [ -n "$verdict" ]; then
      wrong=$((wrong + 1))
      echo "call $n of $total, $call, fails -- WRONG$verdict: $(tr '\n' ' ' <err)"
    fi
  done
  # The calls every build makes are named; a build's own (the size probe
  # of one without stat seeks and tells) are failed too, but not named.
  echo "$what: each stdio call failed in turn ($(tr ' ' '\n' <<<"$names" | grep -xE 'fclose|fgetc|fopen|fread|fwrite|rename' | sort -u | tr '\n' ' ' | sed 's/ $//')): $wrong wrong"

  wrong=0
  for n in $(seq 1 "$heap_total"); do
    status=0
    rm -f log
    # shellcheck disable=SC2086
    QUARNEL_FAIL_HEAP_AT=$n QUARNEL_FAIL_LOG=log pack out -o $target $args || status=$?
    call='?'
    if [ -f log ]; then { read -r _ && read -r _ call _; } <log; fi
    judge "$status" "($site (malloc|realloc)$|$site.*: $nomem$)"
    [ "$call" != '?' ] || verdict="$verdict, no log"
    if [ -n "$verdict" ]; then
      wrong=$((wrong + 1))
      echo "heap call $n of $heap_total, $call, refused -- WRONG$verdict: $(tr '\n' ' ' <err)"
    fi
  done
  echo "$what: each heap call refused in turn: $wrong wrong"
done <<'TABLE'
slices-of-2    none  c  --slice 2 a b i
slices-of-2-old  old  c  --force --slice 2 a b i
direct-reads   old  c  --force a z b
standard-output  none  -  --slice 3 a b i
standard-output-direct  none  -  a z b
TABLE

# ---- Runs stopped half-way
head -c 1000000 /dev/zero | tr '\0' 'x' >"$CASE_TMP/x"
head -c 1000000 /dev/zero | tr '\0' 'y' >y

# stopped_at N ARGS...: starts the packer, which stops itself before its
# Nth counted call; sets pid, once it is stopped.
stopped_at() {
  local n=$1 tries=0 state=
  shift
  (QUARNEL_STOP_AT=$n with_preload "$shim" exec quarnel-pack "$@" 2>err) &
  pid=$!
  # Bounded: ten minutes, for the slowest emulator on a loaded machine.
  while [ "$tries" -lt 6000 ]; do
    state=$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null || true)
    [ "$state" != T ] || return 0
    [ -n "$state" ] && [ "$state" != Z ] || break
    tries=$((tries + 1))
    sleep 0.1
  done
  echo "the packer did not stop itself before call $n (state '$state')" >&2
  return 1
}

while IFS='|' read -r what before slice change; do
  cp "$CASE_TMP/x" x
  rm -f c
  [ "$before" != old ] || cp "$CASE_TMP/old" c
  args=(--force --slice "$slice" -o c x y)
  QUARNEL_FAIL_LOG=log with_preload "$shim" quarnel-pack "${args[@]}"
  read -r total _ <log
  cp c clean.out
  rm -f c
  [ "$before" != old ] || cp "$CASE_TMP/old" c
  stopped_at $((total / 2)) "${args[@]}"
  case $change in
    shorter) truncate -s 10 x ;;
    longer) printf 'more' >>x ;;
    INT | TERM) kill -s "$change" "$pid" ;;
  esac
  kill -s CONT "$pid"
  status=0
  wait "$pid" || status=$?
  target=c
  case $change in
    shorter | longer) judge "$status" "$site x: changed size while it was packed: it is $change$" ;;
    *)
      verdict=
      [ "$status" = $((128 + $(kill -l "$change"))) ] || verdict=", exit status $status"
      [ ! -s err ] || verdict="$verdict, a report: $(tr '\n' ' ' <err)"
      [ "$(find . -name 'c.partial*' | wc -l)" = 0 ] || verdict="$verdict, a temporary file is left"
      if [ "$before" = old ]; then
        cmp -s c "$CASE_TMP/old" || verdict="$verdict, the old container changed"
      else
        [ ! -e c ] || verdict="$verdict, a container is left"
      fi ;;
  esac
  [ "$status" != 0 ] || verdict="$verdict, it ended 0"
  if [ -z "$verdict" ]; then
    report=$(unlined err | tr -d '\r' | tr '\n' ' ' | sed 's/ $//')
    echo "$what: exit status $status, nothing left behind$([ "$before" != old ] || echo ", the old container untouched")${report:+: $report}"
  else
    echo "$what: WRONG$verdict"
  fi
done <<'TABLE'
shorter, slices read straight|none|65536|shorter
longer, slices read straight|old|65536|longer
shorter, slices through a buffer|old|1000|shorter
longer, slices through a buffer|none|1000|longer
SIGINT|none|65536|INT
SIGINT over an old container|old|1000|INT
SIGTERM over an old container|old|65536|TERM
TABLE
