#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs AFL++ campaigns against Quarnel built with AFL++'s instrumentation and
# with AddressSanitizer and UndefinedBehaviorSanitizer on, one campaign per
# harness, one after another, each for SECONDS:
#   plain   the real executable on the fuzzer's file (Quarnel @@)
#   offset  fuzz_harness --offset: the input's first line is the offset
#           argument, the rest the file (fuzz/harness.cpp)
#   limit   fuzz_harness --files 8: at most 8 open files, soft and hard, so
#           that a container of more than 4 streams reaches the fallback in
#           which streams share one descriptor (descriptors 0 to 2 and the
#           input leave 4 for stream files)
# Each campaign has its own folder, WORK_DIR/out-HARNESS, worked by
# INSTANCES instances of afl-fuzz that share what they find: one main
# (-M main) and secondaries (-S s1, -S s2, ...). A folder that holds a
# campaign already is resumed (AFL_AUTORESUME), each instance from its own
# queue; otherwise the instances start from the seeds (fuzz/make-seeds.sh
# and fuzz/corpus/, the offset harness's in fuzz/corpus/offset/). After
# each campaign the script prints, summed over all its instances, this
# run's and the whole campaign's executions, new paths, crashes and hangs.
# Needs Debian's afl++ package.
# usage: fuzz/run.sh [-n INSTANCES] [-H HARNESS[,HARNESS...]] [SECONDS [WORK_DIR]]
#        defaults: the number of cores less one (at least 1), plain,offset,limit,
#        1800, build-fuzz
set -eu
usage() {
  sed -n '/^# usage: /,/^[^#]/s/^# //p' "$0" >&2
  exit 2
}
instances=$(($(nproc) - 1))
[ "$instances" -ge 1 ] || instances=1
harnesses=plain,offset,limit
while getopts n:H: option; do
  case $option in
    n) instances=$OPTARG ;;
    H) harnesses=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -le 2 ] && [[ $instances =~ ^[1-9][0-9]*$ ]] || usage
for harness in ${harnesses//,/ }; do
  case $harness in plain | offset | limit) ;; *) usage ;; esac
done
seconds=${1:-1800}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${2:-$top/build-fuzz}" && cd "${2:-$top/build-fuzz}" && pwd)
files_limit=8

CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$top" -B "$work/build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" -j 4 --target Quarnel mkcontainer fuzz_harness >/dev/null

# Seeds, for campaigns and instances that start afresh: the generator's
# containers and the regression corpus; the offset harness's own seeds and
# its part of the corpus.
rm -rf "$work/seeds" "$work/seeds-offset"
"$top/fuzz/make-seeds.sh" "$work/build" "$work/seeds" containers
find "$top/fuzz/corpus" -maxdepth 1 -type f -exec cp {} "$work/seeds/" \;
"$top/fuzz/make-seeds.sh" "$work/build" "$work/seeds-offset" offsets
[ ! -d "$top/fuzz/corpus/offset" ] || cp "$top"/fuzz/corpus/offset/* "$work/seeds-offset/"

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
# Resume a campaign found in the output folder; bind each instance to a free
# core where there is one, and run unbound where there is none.
export AFL_AUTORESUME=1 AFL_TRY_AFFINITY=1
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0:malloc_context_size=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1

# Stops the instances of this run, by their process ids, if the script is
# interrupted; afl-fuzz writes its state before it exits.
pids=()
trap '[ ${#pids[@]} = 0 ] || kill "${pids[@]}" 2>/dev/null' EXIT

# sum FIELD OUT: FIELD of every instance's fuzzer_stats in OUT, added up.
sum() {
  cat "$2"/*/fuzzer_stats 2>/dev/null | awk -F' *: *' -v k="$1" '$1 == k {s += $2} END {print s + 0}'
}

# hashes FILE...: the files' different contents, as sorted checksums.
hashes() {
  [ $# = 0 ] || sha1sum -- "$@" | cut -d ' ' -f 1 | sort -u
}

# tally OUT: sets own, paths, crashes and hangs for the campaign in OUT.
# Queue entries are told apart by their names, which afl-fuzz keeps, within
# a name of its own, when it resumes: what an instance derived has "src:"
# in its name, an input taken from another instance "sync:" too, and a
# seed neither (its contents tell nothing, since afl-fuzz trims seeds in
# place). own counts each instance's own finds, summed over the instances,
# so that one path that two instances found counts twice. paths counts the
# different contents among the finds of all queues, imports included, so
# that an input one instance found and others took up as it was counts
# once. crashes and hangs count different inputs, over all instances and
# all runs of the campaign.
tally() {
  local out=$1 found=() crashed=() hung=()
  shopt -s nullglob
  found=("$out"/*/queue/id:*src:*)
  crashed=("$out"/*/crashes*/id:*)
  hung=("$out"/*/hangs*/id:*)
  shopt -u nullglob
  own=$(printf '%s\n' "${found[@]##*/}" | grep -c -v -e 'sync:' -e '^$' || true)
  paths=$(hashes "${found[@]}" | wc -l | tr -d ' ')
  crashes=$(hashes "${crashed[@]}" | wc -l | tr -d ' ')
  hangs=$(hashes "${hung[@]}" | wc -l | tr -d ' ')
}

campaign() {
  local harness=$1 out=$work/out-$harness logs=$work/logs-$harness seeds target state=new
  case $harness in
    plain) seeds=$work/seeds target=("$work/build/Quarnel" @@) ;;
    offset) seeds=$work/seeds-offset target=("$work/build/fuzz/fuzz_harness" --offset @@) ;;
    limit) seeds=$work/seeds target=("$work/build/fuzz/fuzz_harness" --files "$files_limit" @@) ;;
  esac
  compgen -G "$out/*/fuzzer_stats" >/dev/null && state=resumed
  mkdir -p "$out" "$logs"
  tally "$out"
  local execs_before own_before=$own paths_before=$paths crashes_before=$crashes hangs_before=$hangs
  execs_before=$(sum execs_done "$out")
  local k name role names=()
  pids=()
  for ((k = 0; k < instances; ++k)); do
    if [ $k = 0 ]; then name=main role=-M; else name=s$k role=-S; fi
    afl-fuzz $role $name -V "$seconds" -i "$seeds" -o "$out" -m none -t 200 \
      -- "${target[@]}" >"$logs/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  local failed=0
  for ((k = 0; k < instances; ++k)); do
    name=${names[k]}
    if ! wait "${pids[k]}" || [ ! -f "$out/$name/fuzzer_stats" ]; then
      echo "$harness: instance $name failed; the end of $logs/$name.log:"
      tail -n 15 "$logs/$name.log"
      failed=1
    fi
  done
  pids=()
  [ $failed = 0 ] || return 1
  tally "$out"
  local execs
  execs=$(sum execs_done "$out")
  echo "$harness: $state campaign in $out, $instances instances for $seconds s"
  echo "  executions: $((execs - execs_before)) this run ($(((execs - execs_before) / seconds))/s), $execs in all"
  echo "  new paths, each instance's own finds, summed: $((own - own_before)) this run, $own in all"
  echo "  new paths, different inputs among the finds of all queues, imports included:" \
       "$((paths - paths_before)) this run, $paths in all"
  echo "  crashes: $((crashes - crashes_before)) this run, $crashes in all; hangs: $((hangs - hangs_before))" \
       "this run, $hangs in all (different inputs)"
  echo "  found inputs: $out/*/crashes*, $out/*/hangs*"
}

status=0
for harness in ${harnesses//,/ }; do
  campaign "$harness" || status=1
done
exit $status
