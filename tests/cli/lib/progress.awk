# SPDX-License-Identifier: MIT
# Judges the progress lines that the looks at one run's pane caught, against
# what the line is made of and what the feeder gave the run by then.
#   awk -f progress.awk -v columns=N -v layout="STREAMS CHUNKS BYTES [ALL]" \
#     -v t0=TIME -v holds=HOLDLOG -v look_every=BYTES \
#     -v first_draw_after=SECONDS FEEDLOG LOOKS
# FEEDLOG: a line per piece the feeder began to write, "TIME BYTES", BYTES
# being all it had begun to write by then. LOOKS: a line per look that
# caught a progress line, "TIME<TAB>LINE", TIME taken after the look.
# HOLDLOG: a line per hold of the feeder, "FROM TO BYTES": the looks from
# FROM to TO saw the screen while the feeder held back all after its first
# BYTES, the last three pieces of 256 KiB of which it began to write after
# a pause of 0.3 s.
# layout: the container's streams and chunks, each chunk carrying ALL bytes
# of slices, BYTES of them those of the streams the run copies (all of
# them where ALL is not given); the bytes before the chunks, the chunks'
# headers and the slices of streams not copied are no bytes done
# (container.h). All times are in seconds from the same clock; t0
# was taken before the run started. look_every and first_draw_after are
# the progress line's schedule (progress.h): the longest piece in which a
# slice is copied while the input is read through, which is also how far
# the input moves on between two looks at the clock, and the time after
# which the line is first drawn.
#
# The line is "P%  DONE of TOTAL  RATE/s  LEFT left", cut short of the
# pane's last column where the pane is narrower. Every figure is rounded,
# so each is checked as the interval it stands for:
#   - the line has every field where the pane is wide enough for it, and
#     fills the pane short of its last column where it is not;
#   - TOTAL is the copied streams' bytes in all the chunks, which the
#     stream size table announces;
#   - P, in tenths, is DONE's share of TOTAL, rounded down;
#   - DONE is no more than the copied streams' bytes among what the feeder
#     had begun to write by the look, every chunk that reaches into it
#     counted with all their slices in it: the bytes before the chunks, the
#     chunks' headers and the other streams' slices are no bytes done. At a
#     hold, where the feeder stands still, that is the copied streams'
#     bytes among all it fed before the hold;
#   - at a hold, DONE is no less than the input before the pause, less
#     64 KiB in the FIFO, 256 KiB in the run's input buffer (at most), the piece of
#     look_every being copied and all the bytes that are no bytes done: the
#     run had copied that much when the pause began, since a write into a
#     FIFO returns only once all but 64 KiB of it are read. By the time the
#     last piece's write returned, the run had copied to 384 KiB past the
#     pause at least, and read its clock at the end of a chunk or a piece
#     there (those are at most 128 KiB and a chunk header apart in every
#     container the case feeds), later after the pause began than the
#     time after which the line is redrawn, which the pause outlasts; so
#     it drew its line then or within that time before, after the pause
#     began, and every look since the hold began shows that line or a
#     later one;
#   - the first line is caught no earlier than first_draw_after after t0;
#   - RATE is DONE over the seconds since the run's clock started, which are
#     no more than the time since t0, and no fewer than first_draw_after
#     (the first line is drawn no sooner) or than from the first line
#     caught, less first_draw_after, to when the feeder began the piece
#     that holds DONE's last byte;
#   - LEFT is what remains of TOTAL at RATE, 0:00 at the end, and -:-- where
#     no rate is known.
# Prints the verdicts, then a line for each of the first three faults of
# either kind, naming it. With -v tally=1 it prints only how many percents
# the looks have shown so far, one after another, for a case that waits for
# them: counted as for the verdict, lines whose figures are wrong too, so
# that the wait ends and the verdict names them.

function unit_bytes(u) {
  return u == "B" ? 1 : u == "KiB" ? 1024 : u == "MiB" ? 1048576 : u == "GiB" ? 1073741824 : -1
}

# bytes(TEXT): sets value and half, the interval a count in binary units
# stands for; false where TEXT is not such a count.
function bytes(text, parts) {
  if (text ~ /^[0-9]+ B$/) {
    split(text, parts, " ")
    value = parts[1] + 0
    half = 0.5
    return 1
  }
  if (text !~ /^[0-9]+\.[0-9] [KMG]iB$/) return 0
  split(text, parts, " ")
  value = parts[1] * unit_bytes(parts[2])
  half = 0.05 * unit_bytes(parts[2])
  return 1
}

# duration(TEXT): seconds from m:ss or h:mm:ss, -1 for -:--, or -2 where
# TEXT is neither.
function duration(text, parts, n) {
  if (text == "-:--") return -1
  if (text ~ /^[0-9]+:[0-5][0-9]$/) {
    split(text, parts, ":")
    return parts[1] * 60 + parts[2]
  }
  if (text ~ /^[0-9]+:[0-5][0-9]:[0-5][0-9]$/) {
    n = split(text, parts, ":")
    return parts[1] * 3600 + parts[2] * 60 + parts[3]
  }
  return -2
}

# fed_by(TIME): the bytes the feeder had begun to write by TIME.
function fed_by(time, i, most) {
  most = 0
  for (i = 1; i <= pieces; ++i)
    if (piece_time[i] <= time) most = piece_bytes[i]
  return most
}

# streams_fed(BYTES): the copied streams' bytes among the input's first
# BYTES, at most: all their slices in every chunk that those bytes reach
# into.
function streams_fed(count, reached) {
  if (count <= before) return 0
  reached = int((count - before + chunk - 1) / chunk)
  return (reached < chunks ? reached : chunks) * slices
}

# begun_for(BYTES): when the feeder began the piece that holds byte BYTES
# of the input (counted from 1).
function begun_for(count, i) {
  for (i = 1; i <= pieces; ++i)
    if (piece_bytes[i] >= count) return piece_time[i]
  return piece_time[pieces]
}

# judge(TIME, LINE): why the line caught at TIME is wrong, or "" if nothing
# is.
function judge(time, line, text, fields, parts, n, whole, p, d, dh, r, rh, left, lo, hi, i) {
  text = line
  sub(/^ +/, "", text)
  n = split(text, fields, "  ")
  # A cut line fills the pane short of its last column, less the blanks of
  # a gap between two fields that the look does not show at its end.
  if (cut && length(line) < columns - 3) return "cut shorter than the pane"
  if (!cut && n != 4) return "not every field is there"
  # The fields that stand whole: in a cut line, the last may be cut too.
  whole = cut ? n - 1 : n
  if (fields[1] !~ /^[0-9]+\.[0-9]%$/) return "no percent"
  p = int(substr(fields[1], 1, length(fields[1]) - 1) * 10 + 0.5)
  if (p > 1000) return "above 100%"
  if (whole < 2) return ""
  if (split(fields[2], parts, " of ") != 2 || !bytes(parts[1])) return "no bytes done"
  d = value
  dh = half
  if (!bytes(parts[2])) return "no total"
  if (value - half > total || value + half < total) return "a total other than " total " bytes"
  if (p == 1000 && d + dh < total) return "100% before the end"
  if (p < 1000 && (d + dh < p * total / 1000 || d - dh >= (p + 1) * total / 1000))
    return "a percent that is not the bytes done"
  if (d - dh > streams_fed(fed_by(time))) return "more bytes done than the streams' bytes fed by then"
  for (i = 1; i <= held; ++i)
    if (time >= held_from[i] && time <= held_to[i] &&
        d + dh < held_bytes[i] - 3 * 262144 - 65536 - 262144 - look_every - overhead)
      return "fewer bytes done at hold " i " than were fed before its pause"
  if (whole < 3) return ""
  if (fields[3] !~ /\/s$/ || !bytes(substr(fields[3], 1, length(fields[3]) - 2))) return "no rate"
  r = value
  rh = half
  if (r + rh < (d - dh) / (time - t0)) return "a rate below the bytes done over the time since the start"
  lo = begun_for(d - dh) - (first_time - first_draw_after)
  if (lo < first_draw_after) lo = first_draw_after
  if (r - rh > (d + dh) / lo) return "a rate above the bytes done over the time they took to be fed"
  if (whole < 4) return ""
  if (fields[4] !~ / left$/) return "no time left"
  left = duration(substr(fields[4], 1, length(fields[4]) - 5))
  if (left == -2) return "no time left"
  if (p == 1000) return left == 0 ? "" : "time left at the end"
  if (r == 0) return left == -1 ? "" : "time left without a rate"
  hi = r - rh > 0 ? (total - d + dh) / (r - rh) : 1e12
  lo = (total - d - dh) / (r + rh)
  if (left == -1) return hi >= 360000 ? "" : "no time left where a rate is known"
  if (left + 0.5 < lo || left - 0.5 > hi) return "a time left that is not the bytes left at the rate"
  return ""
}

BEGIN {
  # The longest line there can be takes 61 columns; with a total of a MiB
  # or more, the shortest takes 40. So a pane of more than 61 columns shows
  # every line whole, one of 40 or fewer cuts every one, and one between
  # would do either.
  if (look_every == "" || first_draw_after == "") {
    print "progress.awk: the schedule's look_every and first_draw_after are not given" >"/dev/stderr"
    refused = 1
    exit 2
  }
  if (columns > 40 && columns < 62) {
    print "progress.awk: a pane of " columns " columns cuts some lines and not others" >"/dev/stderr"
    refused = 1
    exit 2
  }
  cut = columns <= 40
  split(layout, parts, " ")
  chunks = parts[2]
  slices = parts[3]
  all = parts[4] != "" ? parts[4] : slices
  total = chunks * slices
  # The header of 64 bytes, the first chunk's size and the stream size
  # table with its terminator and 15 zero words; a chunk's type, the next
  # one's size and a slice size per stream. overhead: all that is no bytes
  # done.
  before = 64 + 4 + 4 * (parts[1] + 1) + 60
  chunk = 8 + 4 * parts[1] + all
  overhead = before + chunks * (chunk - slices)
  while ((getline hold_line <holds) > 0) {
    split(hold_line, parts, " ")
    held_from[++held] = parts[1]
    held_to[held] = parts[2]
    held_bytes[held] = parts[3]
  }
}

FILENAME == ARGV[1] {
  piece_time[++pieces] = $1
  piece_bytes[pieces] = $2
  next
}

# No look caught a line: nothing to judge, and no percent shown.
$0 == "" { next }

{
  tab = index($0, "\t")
  time = substr($0, 1, tab - 1) + 0
  line = substr($0, tab + 1)
  if (++looks == 1) first_time = time
  if (length(line) >= columns) ++wide
  why = judge(time, line)
  if (why == "" && looks == 1 && time < t0 + first_draw_after)
    why = "drawn before first_draw_after had passed"
  tenths = int(substr(line, 1, index(line, "%") - 1) * 10 + 0.5)
  if (looks_shown == 0 || tenths != tallied) ++shown
  ++looks_shown
  tallied = tenths
  if (why != "") {
    ++wrong
    if (wrong <= 3) faults = faults sprintf("  %s: %s\n", why, line)
    next
  }
  if (tenths < previous) {
    ++fell
    if (fell <= 3) faults = faults sprintf("  fell from %.1f%%: %s\n", previous / 10, line)
  }
  if (kept == 0 || tenths != previous) ++distinct
  ++kept
  previous = tenths
}

END {
  if (refused) exit 2
  if (tally) {
    print shown + 0
    exit
  }
  if (distinct < 2) {
    printf "progress line: %d percent shown; two or more were wanted\n", distinct
  } else {
    printf "progress line: shown, its percent only growing: %s, short of the last column: %s\n",
      fell ? "no, it fell " fell " times" : "yes", wide ? "no, " wide " times" : "yes"
    printf "its figures agree with each other and with the feed: %s\n", wrong ? "no, in " wrong " lines" : "yes"
  }
  printf "%s", faults
}
