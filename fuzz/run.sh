#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one AFL++ campaign against the real Quarnel executable, built with
# AFL++'s instrumentation and with AddressSanitizer and
# UndefinedBehaviorSanitizer on, then prints its executions, paths, crashes
# and hangs. Needs Debian's afl++ package (apt-get install -y afl++).
# usage: fuzz/run.sh [SECONDS] [WORK_DIR]     (defaults: 1800, build-fuzz)
set -eu
seconds=${1:-1800}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${2:-$top/build-fuzz}" && cd "${2:-$top/build-fuzz}" && pwd)

CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$top" -B "$work/build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" -j >/dev/null

# Seeds: the generator's containers and everything in the regression corpus.
rm -rf "$work/seeds"
"$top/fuzz/make-seeds.sh" "$work/build" "$work/seeds"
cp "$top"/fuzz/corpus/* "$work/seeds/" 2>/dev/null || true

export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0:malloc_context_size=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
rm -rf "$work/out"
afl-fuzz -V "$seconds" -i "$work/seeds" -o "$work/out" -m none -t 200 \
  -- "$work/build/Quarnel" @@ >"$work/afl.log" 2>&1 || true

stats=$work/out/default/fuzzer_stats
[ -f "$stats" ] || { tail -n 20 "$work/afl.log"; exit 1; }
field() { awk -F' *: *' -v k="$1" '$1 == k {print $2}' "$stats"; }
echo "campaign: $(field run_time) s, $(field execs_done) executions ($(field execs_per_sec)/s)"
echo "paths: $(field corpus_count) (edges found $(field edges_found), coverage $(field bitmap_cvg))"
echo "crashes: $(field saved_crashes), hangs: $(field saved_hangs)"
echo "found inputs: $work/out/default/crashes, $work/out/default/hangs"
