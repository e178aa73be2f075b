# SPDX-License-Identifier: MIT
# needs: terminal
# What a person sees at a terminal. Each run is started in a pseudo-terminal
# (a tmux pane of the case's own), on a FIFO p of its own, fed 256 KiB at a
# time, five times a second, so that a split of 8 MiB lasts about six
# seconds, and a run that fails at chunk 40 of 64 still draws its line for
# three seconds, enough for a loaded machine's looks to catch it changing;
# the runs go side by side, each in a folder of its own. The
# pane is looked at ten times a second while the run lasts: the progress
# line, where it is drawn, must stand on the line after the listing, never
# reach the pane's last column, show a percent that only grows, and show
# figures that agree with each other and with what was fed by the look
# (lib/progress.awk). The panes are wide and low, or narrow and high, so
# that a line cut to the height instead of the width shows. At the end the
# screen must be what it always was, the banner, the listing and Done! or
# the report, with nothing left of the line.
mkcontainer -e want c 2 65536:2 -r 64
# One stream in one slice of 8 MiB, which the line must follow while it is
# copied.
mkcontainer -e wantone one 1 8388608
# The same container with chunk 40 of 64 of a wrong type, or announced one
# byte too long, and one that ends three quarters in, inside a slice.
mkcontainer bad 2 65536:2 -r 64 -y 40=4
mkcontainer badsize 2 65536:2 -r 64 -z 40=131089
head -c 6291500 c >cut

term() {
  tmux -S "$CASE_TMP/tmux" -f /dev/null "$@"
}
trap 'term kill-server 2>/dev/null || true' EXIT
# One session that lasts the whole case starts the server, before the runs
# side by side would each try to.
term new-session -d -s keep "exec sleep 600"

# feed FILE: writes FILE into p, 256 KiB five times a second, until the
# reader is gone. Before each piece it notes in fed the time and all the
# bytes it has then begun to write.
feed() {
  local size pieces i begun
  size=$(size "$1")
  pieces=$(((size + 262143) / 262144))
  for ((i = 0; i < pieces; i++)); do
    begun=$(((i + 1) * 262144))
    echo "$EPOCHREALTIME $((begun < size ? begun : size))" >>fed
    dd if="$1" bs=262144 skip=$i count=1 status=none 2>/dev/null || return 0
    sleep 0.2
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
# the line below it; any other is named on standard error. A console that
# Wine draws is drawn in pieces, which a look may catch half done, so under
# Wine such a screen is passed over.
progress_lines() {
  local file time lines last
  while read -r file time; do
    lines=$(trimmed "$file")
    last=${lines##*$'\n'}
    if [[ $last =~ ^\ *[0-9]+\.[0-9]% ]] && [ "${lines%"$last"}" = "$listing"$'\n' ]; then
      printf '%s\t%s\n' "$time" "$last"
    elif [[ $final != "$lines"* ]] && [ "$QUARNEL_TARGET" != windows ]; then
      echo "$file: neither the screen so far nor the listing and the line below it: $lines" >&2
    fi
  done <kept
}

# at_terminal SESSION COLUMNSxROWS INPUT WANT [COMMAND]: splits INPUT of the
# folder above, fed through p, in a pane of that size of the tmux session
# SESSION, by the shell command COMMAND ("Quarnel p" if not given), and
# shows the screen it ends with and the progress line it showed, which WANT
# says should be "shown" or "none".
at_terminal() {
  local run=$1 columns=${2%x*} height=${2#*x} input=$3 want=$4 command=${5:-Quarnel p} looks=0
  local feeder started
  echo "\$ $command    (in a pane of $columns columns and $height rows, $input fed slowly)"
  mkfifo p
  : >kept
  started=$EPOCHREALTIME
  feed "../$input" &
  feeder=$!
  term new-session -d -s "$run" -x "$columns" -y "$height" -c "$PWD" \
    "$command; echo \$? >status; exec sleep 600"
  # A screen is kept where a second look right after it finds it the same:
  # a console that Wine draws may be caught between two of its writes. The
  # file kept lists those, each with the time after its looks.
  local looked
  while [ ! -s status ] && [ $looks -lt 1200 ]; do
    looks=$((looks + 1))
    looked=looked.$looks
    term capture-pane -p -t "$run" >"$looked"
    if term capture-pane -p -t "$run" | cmp -s - "$looked"; then
      echo "$looked $EPOCHREALTIME" >>kept
    fi
    sleep 0.1
  done
  term capture-pane -p -t "$run" | trimmed >screen
  term kill-session -t "$run"
  kill "$feeder" 2>/dev/null || true
  wait "$feeder" 2>/dev/null || true
  cat screen
  echo "[exit $(cat status 2>/dev/null || echo "none: the run did not end in 120 s")]"
  # The listing: the banner and a line per stream, before Done! or the
  # report.
  final=$(cat screen)
  listing=$(grep -E '^(Quarnel [0-9.]+|[0-9]+: .* bytes)$' screen)
  local lines
  lines=$(progress_lines)
  if [ "$want" = none ]; then
    [ -z "$lines" ] && echo "progress line: none" || echo "progress line: shown, but none was wanted"
  else
    # The total the line must show: the streams' totals that the listing
    # gives.
    awk -f "$lib/progress.awk" -v columns="$columns" \
      -v total="$(sed -n 's/^[0-9]*: .* \([0-9]*\) bytes$/\1/p' screen | awk '{ s += $1 } END { print s }')" \
      -v t0="$started" -v wine=$([ "$QUARNEL_TARGET" = windows ] && echo 1 || echo 0) \
      fed - <<<"$lines"
  fi
}

rows=(
  "a whole split|100x20|c|shown"
  "a whole split in a narrow pane: the line is cut short of the last column|30x60|c|shown"
  "a single slice of 8 MiB|100x20|one|shown"
  "a chunk of a wrong type after the line has been drawn|100x20|bad|shown"
  "a chunk whose size does not add up: the line before the report stands alone too|100x20|badsize|shown"
  "an input that ends inside a slice|100x20|cut|shown"
  "the line turned off|100x20|c|none|QUARNEL_PROGRESS=0 Quarnel p"
  "standard error in a file: no line, and nothing in the file|100x20|c|none|Quarnel p 2>err"
  "standard error closed|100x20|c|none|Quarnel p 2>&-"
)
for i in "${!rows[@]}"; do
  IFS='|' read -r what columns input want command <<<"${rows[i]}"
  mkdir "run$i"
  (
    cd "run$i"
    title "$what"
    at_terminal "run$i" "$columns" "$input" "$want" "$command"
    [ -e err ] && echo "err holds $(size err) bytes"
    case $input in
      c) streams p ../want ;;
      one) streams p ../wantone ;;
    esac
  ) >"run$i.out" 2>"run$i.err" &
done
wait
for i in "${!rows[@]}"; do
  cat "run$i.out"
  cat "run$i.err" >&2
done
