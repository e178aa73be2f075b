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
# reach the pane's last column, and show a percent that only grows. At the
# end the screen must be what it always was, the banner, the listing and
# Done! or the report, with nothing left of the line.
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
# reader is gone.
feed() {
  local size pieces i
  size=$(size "$1")
  pieces=$(((size + 262143) / 262144))
  for ((i = 0; i < pieces; i++)); do
    dd if="$1" bs=262144 skip=$i count=1 status=none 2>/dev/null || return 0
    sleep 0.2
  done >p
}

# trimmed [FILE]: the screen in FILE, or on standard input, without the
# blank lines below its text.
trimmed() {
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$@"
}

# progress_lines SCREEN_FILE...: for each screen looked at, its progress
# line, or nothing. Every screen must be the screen the run ends with, so
# far (the listing begun or whole, or all of it), or the whole listing and
# the line below it; any other is named on standard error. A console that
# Wine draws is drawn in pieces, which a look may catch half done, so under
# Wine such a screen is passed over.
progress_lines() {
  local file lines last
  for file in "$@"; do
    lines=$(trimmed "$file")
    last=${lines##*$'\n'}
    if [[ $last =~ ^\ *[0-9]+\.[0-9]% ]] && [ "${lines%"$last"}" = "$listing"$'\n' ]; then
      echo "$last"
    elif [[ $final != "$lines"* ]] && [ "$QUARNEL_TARGET" != windows ]; then
      echo "$file: neither the screen so far nor the listing and the line below it: $lines" >&2
    fi
  done
}

# at_terminal SESSION COLUMNS INPUT WANT [COMMAND]: splits INPUT of the
# folder above, fed through p, in a pane COLUMNS wide of the tmux session
# SESSION, by the shell command COMMAND ("Quarnel p" if not given), and
# shows the screen it ends with and the progress line it showed, which WANT
# says should be "shown" or "none".
at_terminal() {
  local run=$1 columns=$2 input=$3 want=$4 command=${5:-Quarnel p} looks=0 feeder
  echo "\$ $command    (in a pane of $columns columns, $input fed slowly)"
  mkfifo p
  feed "../$input" &
  feeder=$!
  term new-session -d -s "$run" -x "$columns" -y 20 -c "$PWD" \
    "$command; echo \$? >status; exec sleep 600"
  # A screen is kept where a second look right after it finds it the same:
  # a console that Wine draws may be caught between two of its writes. The
  # looks are numbered in four digits, so that their names sort in order.
  local looked
  while [ ! -s status ] && [ $looks -lt 1200 ]; do
    looks=$((looks + 1))
    printf -v looked 'looked.%04d' "$looks"
    term capture-pane -p -t "$run" >"$looked"
    term capture-pane -p -t "$run" | cmp -s - "$looked" || rm "$looked"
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
  local percents line previous=-1 tenths distinct=0 wide=0 shrinking=0
  percents=$(progress_lines looked.*)
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    [ ${#line} -lt "$columns" ] || wide=$((wide + 1))
    [[ $line =~ ^\ *([0-9]+)\.([0-9])% ]]
    tenths=$((10#${BASH_REMATCH[1]} * 10 + BASH_REMATCH[2]))
    [ $tenths -ge $previous ] || shrinking=$((shrinking + 1))
    [ $tenths -eq $previous ] || distinct=$((distinct + 1))
    previous=$tenths
  done <<<"$percents"
  if [ "$want" = none ]; then
    [ -z "$percents" ] && echo "progress line: none" || echo "progress line: shown, but none was wanted"
  elif [ $distinct -lt 2 ]; then
    echo "progress line: $distinct percent shown; two or more were wanted"
  else
    echo "progress line: shown, its percent only growing: $([ $shrinking -eq 0 ] && echo yes || echo "no, it fell $shrinking times"), short of the last column: $([ $wide -eq 0 ] && echo yes || echo "no, $wide times")"
  fi
}

rows=(
  "a whole split|100|c|shown"
  "a whole split in a narrow pane: the line is cut short of the last column|30|c|shown"
  "a single slice of 8 MiB|100|one|shown"
  "a chunk of a wrong type after the line has been drawn|100|bad|shown"
  "a chunk whose size does not add up: the line before the report stands alone too|100|badsize|shown"
  "an input that ends inside a slice|100|cut|shown"
  "the line turned off|100|c|none|QUARNEL_PROGRESS=0 Quarnel p"
  "standard error in a file: no line, and nothing in the file|100|c|none|Quarnel p 2>err"
  "standard error closed|100|c|none|Quarnel p 2>&-"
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
