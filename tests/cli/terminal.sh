# SPDX-License-Identifier: MIT
# needs: terminal
# What a person sees at a terminal. Each run is started in a pseudo-terminal
# (a tmux pane of the case's own), on a FIFO p of its own, fed 256 KiB at a
# time, five times a second, and held back at two points until the case has
# seen what it waits for there, so that however slow the machine, the run
# cannot end before its line was seen: at the first, past
# progress_first_draw_after, after which the line is drawn, a progress
# line; at the second, after more than progress_redraw_every, after which
# it is redrawn, a line of another percent (the schedule's figures, from
# progress_schedule).
# Both lie before chunk 40 of 64, where a run fails, and before the cut. The
# runs go side by side, each in a folder of its own. The pane is looked at
# ten times a second while the run lasts: the progress line, where it is
# drawn, must stand on the line after the listing (on the first, where the
# listing goes to a file), never reach the pane's last column, show a
# percent that only grows, and show figures that agree with each other and
# with what was fed by the look, bytes done counting the streams' bytes
# alone, be drawn no sooner than progress_first_draw_after in, and at each
# hold show all
# that was fed before a pause just before it (lib/progress.awk). The panes
# are wide and low, or narrow and high, so that a line cut to the height
# instead of the width shows. The terminal of standard error alone
# decides: its width, where it gives one, and whether the run is in its
# foreground, whatever standard input is; and the line goes there alone,
# none of it where standard output goes. The rows of quarnel-extract,
# which lists nothing, ask it for some of the streams: its line counts
# their bytes alone as done, against their totals, and what it writes, into
# files or into standard output in a file, must be those streams' bytes and
# nothing else. At the end the screen must be
# what it always was, the banner, the listing and Done! or the report, with
# nothing left of the line, and below it the exit status that the pane's
# shell prints after the run.
read_progress_schedule

# container NAME STREAMS SLICES CHUNKS [OPTION...]: mkcontainer's container
# NAME of STREAMS streams and CHUNKS chunks, each with the slices SLICES
# (sizes joined by commas, S:K for K of S bytes), bent by the options; its
# slices go in slices[NAME], one size a stream, and its chunk count in
# chunks[NAME], from which layout_of gives the judge its layout.
declare -A slices chunks
container() {
  local slice k sizes=()
  for slice in ${3//,/ }; do
    if [[ $slice == *:* ]]; then
      for ((k = 0; k < ${slice#*:}; k++)); do sizes+=("${slice%:*}"); done
    else
      sizes+=("$slice")
    fi
  done
  slices[$1]=${sizes[*]}
  chunks[$1]=$4
  mkcontainer "$1" "$2" "$3" -r "$4" "${@:5}"
}

# layout_of NAME [STREAMS]: the layout of container NAME for the judge,
# "STREAMS CHUNKS BYTES ALL", ALL the bytes of a chunk's slices and BYTES
# those of the streams asked for, STREAMS joined by commas (every stream
# where none is given), from which it counts the bytes done among the
# bytes fed.
layout_of() {
  local sizes stream bytes=0 all=0
  read -r -a sizes <<<"${slices[$1]}"
  for stream in "${!sizes[@]}"; do
    all=$((all + sizes[stream]))
    [[ -z ${2:-} || ,$2, == *,$stream,* ]] && bytes=$((bytes + sizes[stream]))
  done
  echo "${#sizes[@]} ${chunks[$1]} $bytes $all"
}
container c 2 65536:2 64 -e want
# One stream in one slice of 8 MiB, which the line must follow while it is
# copied.
container one 1 8388608 1 -e wantone
# Slices longer than progress_look_every, the longest piece in which a slice
# is copied while the input is read through: one byte more, two such
# pieces, and a large odd size, seven chunks of them, after which the
# line's bytes done must still be the bytes copied.
container long 3 $((progress_look_every + 1)),$((2 * progress_look_every)),1000001 7 -e wantlong
# Chunks of 64 bytes, each with a header of 16 and two slices of 24: a
# quarter of the input belongs to no stream, and the line's bytes done must
# count none of it.
container small 2 24:2 131072 -e wantsmall
# The same container as c with chunk 40 of 64 of a wrong type, or announced
# one byte too long, and one that ends three quarters in, inside a slice.
container bad 2 65536:2 64 -y 40=4
container badsize 2 65536:2 64 -z 40=131089
head -c 6291500 c >cut

term() {
  tmux -S "$CASE_TMP/tmux" -f /dev/null "$@"
}
trap 'term kill-server 2>/dev/null || true' EXIT
# One session that lasts the whole case starts the server, before the runs
# side by side would each try to.
term new-session -d -s keep "exec sleep 600"

# The feeder writes a piece every period seconds, and before the piece of
# the second hold pauses for pause seconds instead: a twentieth of a second
# past progress_redraw_every.
period=0.2
pause=$(awk -v redraw="$progress_redraw_every" 'BEGIN { print redraw + 0.05 }')
# The pieces before which the feeder holds back the rest, hold 1 and hold 2.
# A run's clock starts before the feeder's first piece is all in p (p holds
# 64 KiB, so the run must have read on past its table), and every piece is
# copied after the feeder began to write it. Hold 1 is the piece after the
# first one begun more than a period past progress_first_draw_after, so a
# run held there has copied that one, where it read its clock at the end of
# a chunk, past the time after which it draws its line. The case releases
# it only once it has seen that line; the feeder then writes the piece of
# hold 1, pauses, and writes three more before hold 2, so that the run, held
# there, has copied the second of them, begun more than the pause, and so
# more than progress_redraw_every, after the piece before the pause, where
# it read the clock again, past the time after which it redraws the line,
# which then shows the bytes of at least one more chunk.
holds=($(($(pieces_past "$progress_first_draw_after" $period) + 1)))
holds+=($((holds[0] + 4)))

# wait_for FILE: waits for FILE to be made, for a minute and a half at
# most, longer than the case waits for what it needs before it makes it;
# false if it never was.
wait_for() {
  local polls
  for ((polls = 0; polls < 1800; polls++)); do
    [ -e "$1" ] && return 0
    sleep 0.05
  done
  return 1
}

# feed FILE: writes FILE into p, 256 KiB every period seconds, until the
# reader is gone. Before the piece of each hold point N it makes held.N and
# waits for go.N, which the case makes once it has seen what it waits for
# there; three pieces before, it pauses for pause seconds instead of a
# period, past progress_redraw_every, after which a run redraws its line,
# so that the line at
# the hold must show all that was fed before the pause, but for what the
# FIFO and the run's buffers hold (lib/progress.awk). Before each piece it
# notes in fed the time and all the bytes it has then begun to write, once
# any hold before the piece is over.
feed() {
  local size pieces i begun hold=0
  size=$(size "$1")
  pieces=$(((size + 262143) / 262144))
  for ((i = 0; i < pieces; i++)); do
    if [ "$i" = "${holds[hold]:-}" ]; then
      hold=$((hold + 1))
      : >"held.$hold"
      wait_for "go.$hold" || return 0
    fi
    begun=$(((i + 1) * 262144))
    echo "$EPOCHREALTIME $((begun < size ? begun : size))" >>fed
    dd if="$1" bs=262144 skip=$i count=1 status=none 2>/dev/null || return 0
    if [ $((i + 4)) = "${holds[hold]:-}" ]; then sleep "$pause"; else sleep $period; fi
  done >p
}

# trimmed [FILE]: the screen in FILE, or on standard input, without the
# blank lines below its text.
trimmed() {
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$@"
}

# progress_lines: for each screen looked at, as the file kept lists them
# with the time of each, that time and its progress line, a tab between
# them, or nothing. Every screen must be the screen the run ends with, so
# far (the listing begun or whole, or all of it), or the whole listing and
# the line below it; any other is named on standard error.
progress_lines() {
  local file time lines
  while read -r file time; do
    lines=$(trimmed "$file")
    if on_its_line "$lines" "$listing"; then
      printf '%s\t%s\n' "$time" "${lines##*$'\n'}"
    elif [[ $final != "$lines"* ]]; then
      echo "$file: neither the screen so far nor the listing and the line below it: $lines" >&2
    fi
  done <kept
}

# listing_of SCREEN: the banner and a line per stream in the screen's text,
# the listing that comes before Done! or the report.
listing_of() {
  grep -E '^(Quarnel [0-9.]+|[0-9]+: .* bytes)$' <<<"$1" || true
}

# on_its_line SCREEN LISTING: whether the last line of SCREEN is a progress
# line on the line after LISTING, or on the first line where LISTING is
# empty, as where standard output is in a file.
on_its_line() {
  local last=${1##*$'\n'} above=
  [ -z "$2" ] || above=$2$'\n'
  [[ $last =~ ^\ *[0-9]+\.[0-9]% ]] && [ "${1%"$last"}" = "$above" ]
}

# lines_of FILE: the file's lines, each line end the platform's (CR LF on
# Windows) as a newline, and any other carriage return shown as \r.
lines_of() {
  if [ "$QUARNEL_TARGET" = windows ]; then sed 's/\r$//' "$1"; else cat "$1"; fi | sed 's/\r/\\r/g'
}

# judge COLUMNS LAYOUT [-v tally=1]: lib/progress.awk on the lines on
# standard input, for a pane of COLUMNS columns, of a run on a container of
# that layout (layout_of) or on its start.
judge() {
  awk -f "$lib/progress.awk" -v columns="$1" -v layout="$2" -v t0="$started" \
    -v holds=held -v look_every="$progress_look_every" \
    -v first_draw_after="$progress_first_draw_after" "${@:3}" fed -
}

# asked COMMAND: the streams that the shell command COMMAND asks
# quarnel-extract for, joined by commas (its INDEX and INDEX:FILE words);
# nothing for a command that runs Quarnel.
asked() {
  local word streams=
  [[ " $1 " == *" quarnel-extract "* ]] || return 0
  for word in ${1#*quarnel-extract }; do
    [[ $word =~ ^([0-9]+)(:|$) ]] && streams+=${streams:+,}${BASH_REMATCH[1]}
  done
  echo "$streams"
}

# at_terminal SESSION COLUMNSxROWS INPUT WANT [COMMAND]: splits INPUT of the
# folder above, fed through p, in a pane of that size of the tmux session
# SESSION, by the shell command COMMAND ("Quarnel p" if not given), and
# shows the screen it ends with and the progress line it showed, which WANT
# says should be "shown" or "none". A quarnel-extract run counts the bytes
# of the streams it is asked for alone as done.
at_terminal() {
  local run=$1 columns=${2%x*} height=${2#*x} input=$3 want=$4 command=${5:-Quarnel p} looks=0
  local feeder started tty looked now text last hold=1 marked=0 ready=0 awaited deadline
  local from seen container=$input judged
  # cut is the start of c.
  [ "$input" = cut ] && container=c
  judged=$(layout_of "$container" "$(asked "$command")")
  echo "\$ $command    (in a pane of $columns columns and $height rows, $input fed slowly)"
  mkfifo p
  : >kept
  : >caught
  : >held
  # The case holds p open, for reading and writing, until the run has read
  # its table (its listing shows, or the feeder has reached its first hold,
  # for which the run must have read on past the table: quarnel-extract
  # lists nothing) or has ended: Wine opens a FIFO without
  # waiting for a writer, and a run there that opened p before the feeder
  # did would read an end of file at once. Held open so, p always has a
  # writer, and the feeder's open does not wait for the run's.
  local keep
  exec {keep}<>p
  started=$EPOCHREALTIME
  {
    exec {keep}<&-
    feed "../$input"
    : >fed.ended
  } &
  feeder=$!
  # The shell prints the run's exit status on the screen below all that the
  # run drew, and once it shows, all that the run drew shows too.
  term new-session -d -s "$run" -x "$columns" -y "$height" -c "$PWD" \
    "$command; echo \"[exit \$?]\"; exec sleep 600"
  tty=$(term display-message -p -t "$run" '#{pane_tty}')
  # A screen is kept where a second look right after it finds it the same:
  # a console that Wine draws shows the listing a character at a time, and
  # a look may catch it between two of them. The file kept lists those,
  # each with the time after its looks. At a hold, the feeder's held.N
  # stands in for the state; the case then writes the pane's title on the
  # terminal, which the pane shows only after all that the run drew before,
  # and releases the run once a screen kept after the title showed holds
  # what it waits for. For a run whose line is wanted: a line caught since
  # the title showed, and N percents caught by the looks so far, as the
  # judge counts them; the span of those looks goes in held, for the judge
  # to hold the lines caught in it to the bytes fed by the hold. For one
  # whose line is not: that screen itself, on which any line the run drew
  # while it copied past progress_first_draw_after shows. Each wait lasts
  # a minute at most, and then the case shows the last screen.
  deadline=$((${EPOCHREALTIME/./} + 60000000))
  while :; do
    if [ $hold -le ${#holds[@]} ]; then
      awaited="hold $hold"
      if [ $marked = 0 ] && [ -e "held.$hold" ]; then
        printf '\033]2;%s\a' "held.$hold" >"$tty"
        marked=1
      fi
      if [ $marked = 1 ] && [ $ready = 0 ] &&
        [ "$(term display-message -p -t "$run" '#{pane_title}')" = "held.$hold" ]; then
        ready=1 from=$EPOCHREALTIME seen=0
      fi
    else
      awaited="the end of the run"
    fi
    looks=$((looks + 1))
    looked=looked.$looks
    term capture-pane -p -t "$run" >"$looked"
    if term capture-pane -p -t "$run" | cmp -s - "$looked"; then
      now=$EPOCHREALTIME
      echo "$looked $now" >>kept
      text=$(<"$looked")
      last=${text##*$'\n'}
      if [ -n "$keep" ] && { [ -e held.1 ] || [[ $text =~ (^|$'\n')0:\ |(^|$'\n')\[exit\ [0-9]+\]$ ]]; }; then
        exec {keep}<&-
        keep=
      fi
      [[ $last =~ ^\[exit\ [0-9]+\]$ ]] && break
      if on_its_line "$text" "$(listing_of "$text")"; then
        printf '%s\t%s\n' "$now" "$last" >>caught
        [ $ready = 1 ] && seen=1
      fi
      if [ $ready = 1 ] && { [ "$want" = none ] || { [ $seen = 1 ] &&
        [ "$(judge "$columns" "$judged" -v tally=1 <caught)" -ge $hold ]; }; }; then
        echo "$from $EPOCHREALTIME $((holds[hold - 1] * 262144))" >>held
        : >"go.$hold"
        hold=$((hold + 1)) marked=0 ready=0
        deadline=$((${EPOCHREALTIME/./} + 60000000))
      fi
    fi
    if [ "${EPOCHREALTIME/./}" -gt $deadline ]; then
      echo "waited a minute for $awaited; the last screen:"
      break
    fi
    sleep 0.1
  done
  trimmed "$looked" >screen
  term kill-session -t "$run"
  if [ -n "$keep" ]; then exec {keep}<&-; fi
  # The feeder is not killed: once it has ended, its pid may be another
  # process's. It ends by itself, at its next write, once the run is gone:
  # every hold is released, and p, opened here for a moment until the
  # feeder has ended, lets go of one still waiting for a run to open it.
  for ((hold = 1; hold <= ${#holds[@]}; hold++)); do : >"go.$hold"; done
  local unblock polls=0
  while [ ! -e fed.ended ] && [ $((polls += 1)) -le 1200 ]; do
    exec {unblock}<>p
    exec {unblock}<&-
    sleep 0.05
  done
  [ -e fed.ended ] || echo "the feeder did not end in a minute"
  # Only to reap it: fed.ended told that it ended. On a busy machine, where
  # process ids wrap round soon (at 32768 on many), its id may have been
  # taken since by another child of this shell, which then has forgotten
  # it and says so: no fault of the run.
  wait "$feeder" 2>/dev/null || true
  cat screen
  final=$(cat screen)
  listing=$(listing_of "$final")
  local lines
  lines=$(progress_lines)
  if [ "$want" = none ]; then
    [ -z "$lines" ] && echo "progress line: none" || echo "progress line: shown, but none was wanted"
  else
    judge "$columns" "$judged" <<<"$lines"
  fi
}

rows=(
  "a whole split|100x20|c|shown"
  "a whole split in a narrow pane: the line is cut short of the last column|30x60|c|shown"
  "a single slice of 8 MiB|100x20|one|shown"
  "slices longer than a piece of the copy|100x20|long|shown"
  "chunks of 64 bytes, a quarter of them headers: the bytes done are the streams' alone|100x20|small|shown"
  "a chunk of a wrong type after the line has been drawn|100x20|bad|shown"
  "a chunk whose size does not add up: the line before the report stands alone too|100x20|badsize|shown"
  "an input that ends inside a slice|100x20|cut|shown"
  "QUARNEL_PROGRESS empty: the line is drawn|100x20|c|shown|QUARNEL_PROGRESS= Quarnel p"
  "QUARNEL_PROGRESS=00: the line is drawn|100x20|c|shown|QUARNEL_PROGRESS=00 Quarnel p"
  "QUARNEL_PROGRESS=off: the line is drawn|100x20|c|shown|QUARNEL_PROGRESS=off Quarnel p"
  "standard error in a file: no line, and nothing in the file|100x20|c|none|Quarnel p 2>err"
  "standard error closed|100x20|c|none|Quarnel p 2>&-"
  "standard output in a file: the line on the terminal, and none of it in the file|100x20|c|shown|Quarnel p >out"
  "a terminal that reports no width: the line is drawn whole, as for 80 columns|100x20|c|shown|stty cols 0 rows 0; Quarnel p"
  "standard input from the null device: the terminal is standard error's|100x20|c|shown|Quarnel p </dev/null"
  "standard input a pipe|100x20|c|shown|: | Quarnel p"
  "standard input closed|100x20|c|shown|Quarnel p <&-"
  "quarnel-extract, one stream of two: the bytes done are its own alone|100x20|c|shown|quarnel-extract p 1:x_001"
  "quarnel-extract in a narrow pane: the line is cut short of the last column|30x60|c|shown|quarnel-extract p 0:x_000"
  "quarnel-extract, a single slice of 8 MiB|100x20|one|shown|quarnel-extract p 0:x_000"
  "quarnel-extract, slices longer than a piece of the copy, the last stream of three|100x20|long|shown|quarnel-extract p 2:x_002"
  "quarnel-extract, chunks of 64 bytes, the first stream of two|100x20|small|shown|quarnel-extract p 0:x_000"
  "quarnel-extract, a chunk of a wrong type: the line erased before the report|100x20|bad|shown|quarnel-extract p 1:x_001"
  "quarnel-extract, both streams of an input that ends inside a slice|100x20|cut|shown|quarnel-extract p 0:x_000 1:x_001"
  "quarnel-extract, its stream to standard output in a file: the line on the terminal, none of it in the file|100x20|c|shown|quarnel-extract p 1 >out"
)
# Each QUARNEL_PROGRESS=VALUE that a document shows is a way it gives to
# turn the line off, and draws none: one row for each value, naming the
# documents that show it. Any other value leaves the line, as the rows
# above show for some that a reader might take for "off".
progress_values=$(cd "$SOURCE_DIR" && grep -oE 'QUARNEL_PROGRESS=[^ `),;]*' README.md CONTRIBUTING.md CHANGELOG.md \
  doc/*.md man/*.1.in packaging/README.* | sort -u | awk -F : '
    { value = substr($2, length("QUARNEL_PROGRESS=") + 1); if (!(value in named)) order[++n] = value
      named[value] = named[value] (named[value] == "" ? "" : ", ") $1; count[value]++ }
    END { for (i = 1; i <= n; i++) print order[i] "|" named[order[i]] (count[order[i]] > 1 ? " show" : " shows") }')
[ -n "$progress_values" ] || echo "no document shows a value of QUARNEL_PROGRESS that turns the line off"
while IFS='|' read -r value documents; do
  [ -n "$documents" ] || continue
  rows+=("the line turned off with QUARNEL_PROGRESS=$value, as $documents|100x20|c|none|QUARNEL_PROGRESS=$(printf %q "$value") Quarnel p")
  rows+=("quarnel-extract, the line turned off with QUARNEL_PROGRESS=$value|100x20|c|none|QUARNEL_PROGRESS=$(printf %q "$value") quarnel-extract p 1:x_001")
done <<<"$progress_values"
# extracted WANT STREAMS: each stream that a quarnel-extract run was asked
# for, joined by commas, against the expected file WANT_NNN: in x_NNN, or
# in out, where standard output went, for one asked for bare.
extracted() {
  local stream file want
  for stream in ${2//,/ }; do
    want=$(printf '%s_%03d' "$1" "$stream")
    file=$(printf 'x_%03d' "$stream")
    [ -e "$file" ] || file=out
    if cmp -s "$file" "$want"; then
      echo "$file: stream $stream, as expected"
    elif [ -e "$file" ] && cmp -s -n "$(size "$file")" "$file" "$want"; then
      echo "$file: stream $stream, its first $(size "$file") bytes"
    else
      echo "$file: stream $stream, not its bytes"
    fi
  done
}

for i in "${!rows[@]}"; do
  IFS='|' read -r what columns input want command <<<"${rows[i]}"
  mkdir "run$i"
  (
    cd "run$i"
    title "$what"
    at_terminal "run$i" "$columns" "$input" "$want" "$command"
    [ -e err ] && echo "err holds $(size err) bytes"
    streams=$(asked "$command")
    if [ -n "$streams" ]; then
      case $input in
        one | long | small) extracted "../want$input" "$streams" ;;
        *) extracted ../want "$streams" ;;
      esac
    else
      [ -e out ] && echo "out holds:" && lines_of out
      case $input in
        c) streams p ../want ;;
        one) streams p ../wantone ;;
        long) streams p ../wantlong ;;
        small) streams p ../wantsmall ;;
      esac
    fi
  ) >"run$i.out" 2>"run$i.err" &
done
wait
for i in "${!rows[@]}"; do
  cat "run$i.out"
  cat "run$i.err" >&2
done
