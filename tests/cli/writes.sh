# SPDX-License-Identifier: MIT
# needs: strace
# How the stream files are written: each through a buffer of its own, fully
# buffered, of the size the design gives it (Quarnel.cpp,
# output_buffer_size: 32 MiB shared out among the streams, rounded down to
# a multiple of 4 KiB, at least 16 KiB and at most 256 KiB), which the copy
# fills in pieces of at most 2048 bytes (util.cpp, dump_here). A smaller
# buffer, the C library's own or a line-buffered file would give the same
# bytes in many more writes; this case counts them, with strace, which lists
# every write and writev to each stream file by its path.
#
# A C library writes a fully buffered file only where the next piece does
# not fit in the buffer, or at the close. So whatever few bytes it keeps of
# the buffer for itself (musl: 8) and however it writes the buffer and the
# piece (glibc: the buffer filled up with the piece's first part; musl: the
# buffer and the whole piece in one writev), a stream file of S bytes with a
# buffer of B bytes gets writes that
#   - add up to S;
#   - carry at most B + 2048 bytes each;
#   - carry at least B - 2048 bytes each, but for the last;
# so a stream of at most B - 2048 bytes gets one write, right before its
# file is closed, and a larger one from ceil(S / (B + 2048)) to
# ceil(S / (B - 2048)) writes. Each
# stream file's line below says what its writes must be, and -- WRONG with
# what they were where they are not. The generator's bytes hold a newline in
# about every 256, so nearly every piece holds one, and a line-buffered file
# would be written at nearly every piece.
#
# Each shape is its title, then mkcontainer's stream count and chunks.
shapes=(
  "one stream of 1000000 bytes|1 300000 350000 350000"
  "one stream that fits its buffer, one four times its size, one of 5 bytes|3 50000,300000,2 50000,300000,3 0,400000,0"
  "999 streams, 32 KiB buffers: one of 200000 bytes, one that fits, 997 of 1 byte|999 100000,1:997,10000 100000,0:997,10000"
)

# traced CMD...: runs the command with every write, writev and close that it
# makes logged by strace in trace.log, each with the path of its file. Leak
# checking, in a sanitized build, cannot run under a tracer.
traced() {
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -e signal=none -y -s 0 -e trace=write,writev,pwrite64,pwritev,close \
    -o "$CASE_TMP/trace.log" "$@"
}

# written PREFIX N: for each stream file PREFIX_*, of a traced run of N
# streams, its size and buffer and the writes these call for, from the
# bounds above; consecutive files whose lines would read the same share one.
written() {
  local prefix=$1 n=$2 buffer
  buffer=$(((32 << 20) / n / 4096 * 4096))
  if [ "$buffer" -gt $((256 << 10)) ]; then buffer=$((256 << 10)); fi
  if [ "$buffer" -lt $((16 << 10)) ]; then buffer=$((16 << 10)); fi
  wc -c -- "$prefix"_* | awk -v B="$buffer" -v P=2048 -v trace="$CASE_TMP/trace.log" '
    function ceil(x) { return x == int(x) ? x : int(x) + 1 }
    BEGIN {
      # A traced call: "PID write(FD</path/to/file>, ...) = BYTES", or
      # "PID close(FD</path/to/file>) = 0". A file whose last write is the
      # call before its close was last written by the close.
      while ((getline line <trace) > 0) {
        if (line !~ /^[0-9]+ +[a-z0-9]+\([0-9]+</) continue
        path = line; sub(/^[^<]*</, "", path); sub(/>.*/, "", path); sub(/.*\//, "", path)
        if (line ~ /^[0-9]+ +close\(/) {
          if (path == written) by_close[path] = 1
          written = ""
          continue
        }
        bytes = line; sub(/.*\) += /, "", bytes); sub(/ .*/, "", bytes)
        calls[path] = calls[path] " " bytes
        written = path
      }
    }
    $2 == "total" { next }
    {
      name = $2; s = $1; sub(/.*\//, "", name)
      lo = ceil(s / (B + P)); hi = s <= B - P ? 1 : ceil(s / (B - P))
      want = s " bytes, " B / 1024 " KiB buffer: " (lo == hi ? lo : lo " to " hi) " write" (hi > 1 ? "s" : "")
      if (hi == 1) want = want ", by the close"
      else want = want ", each but the last of " B - P " to " B + P " bytes"
      k = split(calls[name], w, " "); sum = 0; least = ""; most = 0; wrong = ""
      for (i = 1; i <= k; i++) {
        sum += w[i]
        if (w[i] !~ /^[0-9]+$/) { wrong = wrong ", write " i " returned " w[i]; continue }
        if (w[i] + 0 > most) most = w[i] + 0
        if (i < k && (least == "" || w[i] + 0 < least)) least = w[i] + 0
      }
      if (sum != s) wrong = wrong ", " k " writes adding up to " sum " bytes"
      else if (k < lo || k > hi) wrong = wrong ", " k " writes"
      if (hi == 1 && !(name in by_close)) wrong = wrong ", the last one before the close"
      if (most > B + P) wrong = wrong ", the largest of " most " bytes"
      if (least != "" && least < B - P) wrong = wrong ", the smallest but the last of " least " bytes"
      line = want (wrong == "" ? "" : " -- WRONG" wrong)
      if (line == last) { to = name; count++; next }
      show(); first = name; to = ""; count = 1; last = line
    }
    function show() {
      if (last == "") return
      print first (to == "" ? "" : " to " to " (" count " files, each)") ": " last
    }
    END { show() }'
}

for row in "${shapes[@]}"; do
  name=${row%%|*}
  shape=${row#*|}
  # shellcheck disable=SC2086
  mkcontainer -e want c $shape
  n=${shape%% *}
  title "$name"
  run with_stdout listing traced Quarnel c
  echo "listing: $(wc -l <listing) lines, the last: $(tail -n 1 listing)"
  streams c want
  written c "$n"
  if [ "$n" = 1 ]; then echo "want_000 holds $(tr -cd '\n' <want_000 | wc -c | tr -d ' ') newline bytes"; fi
  clean
done
