# SPDX-License-Identifier: MIT
# needs: strace prlimit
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
# Where the process may open fewer files than the streams need, the streams
# past the last file it could open share one descriptor, each reopened for
# appending around each slice it receives and closed after it, all writing
# through the buffer of the stream that gave its file up (Quarnel.cpp,
# stream_record): the bounds above hold for each slice, from its file's
# opening to its close, with the buffer's size. The shared shapes run with
# the fewest open files a run can have (see limit.sh), where stream 0 gives
# its file up and every stream shares; their lines count each stream's
# slices, and a slice of at most B - 2048 bytes gets one write, by its
# close. The C library's own buffer (glibc: 4 KiB) or an unbuffered file
# would write a slice larger than that in many more, smaller writes.
#
# Each shape is its title, then mkcontainer's stream count and chunks.
shapes=(
  "one stream of 1000000 bytes|1 300000 350000 350000"
  "one stream that fits its buffer, one four times its size, one of 5 bytes|3 50000,300000,2 50000,300000,3 0,400000,0"
  "999 streams, 32 KiB buffers: one of 200000 bytes, one that fits, 997 of 1 byte|999 100000,1:997,10000 100000,0:997,10000"
)
shared_shapes=(
  "3 streams sharing, 256 KiB buffer: slices larger than it and slices that fit|3 300000,200000,5 0,0,600000 5,1,0"
  "999 streams sharing, 32 KiB buffer: slices larger than it and slices that fit, 997 streams of 1 byte|999 100000,1:997,10000 20000,0:997,50000"
)

# The fewest open files a run can have, as limit.sh finds them: the
# smallest limit, soft and hard alike, at which a one-stream run splits its
# container, found with leak checking off as in a traced run.
mkcontainer one 1 5
fewest=1
until ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  prlimit --nofile="$fewest:$fewest" Quarnel one >/dev/null 2>&1; do
  fewest=$((fewest + 1))
  if [ "$fewest" -gt 64 ]; then
    echo "no limit up to 64 open files lets a one-stream run split its container" >&2
    exit 1
  fi
done
rm -f one one_*

# traced CMD...: runs the command with every write, writev and close that it
# makes logged by strace in trace.log, each with the path of its file. Leak
# checking, in a sanitized build, cannot run under a tracer.
traced() {
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    strace -f -qq -e signal=none -y -s 0 -e trace=write,writev,pwrite64,pwritev,close \
    -o "$CASE_TMP/trace.log" "$@"
}

# written PREFIX N SHAPE [shared]: for each stream file PREFIX_*, of a
# traced run of N streams, its size and buffer and the writes these call
# for, from the bounds above; consecutive files whose lines would read the
# same share one. A shared run's bounds hold for each slice of the SHAPE
# (mkcontainer's chunks: slice sizes joined by commas, S:K for K slices of
# S bytes), each between its file's opening and its close.
written() {
  local prefix=$1 n=$2 shape=$3 shared=${4:+1} buffer
  buffer=$(((32 << 20) / n / 4096 * 4096))
  if [ "$buffer" -gt $((256 << 10)) ]; then buffer=$((256 << 10)); fi
  if [ "$buffer" -lt $((16 << 10)) ]; then buffer=$((16 << 10)); fi
  wc -c -- "$prefix"_* | awk -v B="$buffer" -v P=2048 -v trace="$CASE_TMP/trace.log" \
    -v shape="$shape" -v shared="${shared:-0}" '
    function ceil(x) { return x == int(x) ? x : int(x) + 1 }
    BEGIN {
      # The slices of each stream, in a shared run: the sizes that are not 0.
      c = split(shape, chunk, " ")
      for (i = 2; i <= c; i++) {
        m = split(chunk[i], item, ","); j = 0
        for (k = 1; k <= m; k++) {
          repeat = 1; size = item[k]
          if (size ~ /:/) { repeat = size; sub(/.*:/, "", repeat); sub(/:.*/, "", size) }
          for (r = 0; r < repeat; r++) if (size + 0 > 0) slices[j + r] = slices[j + r] " " size
          j += repeat
        }
      }
      # A traced call: "PID write(FD</path/to/file>, ...) = BYTES", or
      # "PID close(FD</path/to/file>) = 0". The writes between the opening
      # of a file and its close are those of one slice (or, with a file of
      # its own, of the whole stream), written last by the close where the
      # last one is the call right before it; a close with no writes before
      # it, of a file just created, counts for nothing.
      while ((getline line <trace) > 0) {
        if (line !~ /^[0-9]+ +[a-z0-9]+\([0-9]+</) continue
        path = line; sub(/^[^<]*</, "", path); sub(/>.*/, "", path); sub(/.*\//, "", path)
        if (line ~ /^[0-9]+ +close\(/) {
          if (open[path] != "") {
            groups[path] = groups[path] "|" open[path] (path == written ? "" : " -")
            open[path] = ""
          }
          written = ""
          continue
        }
        bytes = line; sub(/.*\) += /, "", bytes); sub(/ .*/, "", bytes)
        open[path] = open[path] " " bytes
        written = path
      }
      for (path in open) if (open[path] != "") groups[path] = groups[path] "|" open[path] " -"
    }
    $2 == "total" { next }
    {
      name = $2; s = $1; sub(/.*\//, "", name)
      stream = name; sub(/.*_/, "", stream); stream += 0
      want_list = shared ? slices[stream] : " " s
      m = split(want_list, want_slice, " ")
      lo = 0; hi = 0; fits = 0
      for (i = 1; i <= m; i++) {
        o = want_slice[i]
        lo += ceil(o / (B + P)); hi += o <= B - P ? 1 : ceil(o / (B - P))
        if (o <= B - P) fits++
      }
      want = s " bytes" (shared ? " in " m " slice" (m == 1 ? "" : "s") : "") ", " B / 1024 " KiB buffer: " \
        (lo == hi ? lo : lo " to " hi) " write" (hi > 1 ? "s" : "")
      if (fits == m) want = want (m == 1 ? ", by the close" : ", one by the close of each slice")
      else {
        if (shared) want = want ", each of " B - P " to " B + P " bytes but the last of each slice"
        else want = want ", each but the last of " B - P " to " B + P " bytes"
        if (fits > 0) want = want ", one by the close for a slice that fits"
      }
      # The writes, slice by slice: each group is the bytes of its writes,
      # and " -" where the close did not make the last one.
      g = split(substr(groups[name], 2), group, "|"); k = 0; sum = 0; least = ""; most = 0; wrong = ""
      got_list = ""; late = 0
      for (h = 1; h <= g; h++) {
        q = split(group[h], w, " "); closed = 1; slice_sum = 0
        if (w[q] == "-") { closed = 0; q-- }
        for (i = 1; i <= q; i++) {
          k++; sum += w[i]; slice_sum += w[i]
          if (w[i] !~ /^[0-9]+$/) { wrong = wrong ", write " k " returned " w[i]; continue }
          if (w[i] + 0 > most) most = w[i] + 0
          if (i < q && (least == "" || w[i] + 0 < least)) least = w[i] + 0
        }
        got_list = got_list " " slice_sum
        if (slice_sum <= B - P && !closed) late++
      }
      if (sum != s) wrong = wrong ", " k " writes adding up to " sum " bytes"
      else if (got_list != want_list) wrong = wrong ", writes between an opening and its close adding up to" got_list " bytes"
      else if (k < lo || k > hi) wrong = wrong ", " k " writes"
      if (late > 0) wrong = wrong (m == 1 ? ", the last one before the close" : ", " late " slices that fit written last before the close")
      if (most > B + P) wrong = wrong ", the largest of " most " bytes"
      if (least != "" && least < B - P) wrong = wrong ", the smallest " (shared ? "(not the last of a slice)" : "but the last") " of " least " bytes"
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

# traced_at_fewest CMD...: runs the command as traced does, with the fewest
# open files, which it cannot raise.
traced_at_fewest() {
  traced prlimit --nofile="$fewest:$fewest" "$@"
}
for row in "${shapes[@]}" "${shared_shapes[@]/#/shared:}"; do
  shared=
  case $row in shared:*) shared=1 row=${row#shared:} ;; esac
  name=${row%%|*}
  shape=${row#*|}
  # shellcheck disable=SC2086
  mkcontainer -e want c $shape
  n=${shape%% *}
  title "$name"
  run with_stdout listing "traced${shared:+_at_fewest}" Quarnel c
  echo "listing: $(wc -l <listing) lines, the last: $(tail -n 1 listing)"
  streams c want
  written c "$n" "$shape" $shared
  if [ "$n" = 1 ]; then echo "want_000 holds $(tr -cd '\n' <want_000 | wc -c | tr -d ' ') newline bytes"; fi
  clean
done
