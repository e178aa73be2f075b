# SPDX-License-Identifier: MIT
# needs: terminal foreground
# The progress line under a shell's job control, as a person at a terminal
# meets it: each row types its commands into an interactive bash in a tmux
# pane of its own, 100 columns wide, which splits an 8 MiB container fed
# through a FIFO p, 256 KiB every period seconds. The feed holds at the
# points each row names until the row has seen the screen it waits for, so
# that a loaded machine cannot end the run before the row has looked; every
# step waits for a state of the pane, never for a time. A run in the
# background (started with &, or moved there with Ctrl-Z and bg) must draw
# no line, and leave the prompt and what is typed at it as they are; fg
# must bring the line back. A pane narrowed during a run, and a run ended
# with Ctrl-C, end with the screens that README.md's section "Progress at a
# terminal" describes. quarnel-extract, asked for one stream, must draw no
# line in the background either, and draw it again after fg. The rows run
# side by side, each in a folder of its own. (A Windows console has no
# background process group: the case needs tcgetpgrp.)
mkcontainer -e want c 2 65536:2 -r 64
read_progress_schedule
period=0.1

term() {
  tmux -S "$CASE_TMP/tmux" -f /dev/null "$@"
}
trap 'term kill-server 2>/dev/null || true' EXIT
term new-session -d -s keep "exec sleep 600"

# feed HOLD...: writes c into p, 256 KiB every period seconds, until the
# reader is gone. After each piece numbered HOLD (from 0) it holds: it makes
# held.N, N counting the holds from 1, and waits for go.N, which the row
# makes once it has seen what it waits for; for five minutes at most, more
# than the few steps of a minute each that a row takes between the two.
# What a hold after piece K guarantees, whatever the load: a write into the
# FIFO returns once all but the pipe's 64 KiB of it is read, and the tool
# reads again, up to 64 KiB at a time, only once it has used all it read
# before; so by then the tool has gone past every chunk that ends 128 KiB
# short of piece K's end, and with it past the clock reading at that
# chunk's end (one a chunk, every 128 KiB, which is no less than
# progress_look_every) and what it drew there. Of those chunks, at least
# two end in piece K-1 or later, and so were copied after piece K-1 began
# to be written: for the first hold, at least a period times K-1 after the
# run started its clock (before piece 0 was written whole); for a later
# one, a period for each piece written after the hold before and before
# piece K-1, after that hold was let go. So the first hold comes after
# piece K for the fewest K-1 pieces that take more than a period past
# progress_first_draw_after: there the line has been due and drawn in the
# foreground, or would have been in the background. Each later hold comes
# as many pieces on, and two more, as take more than a period past
# progress_redraw_every, after which the line is due again: there it has
# been drawn again, or would have been, since the hold before was let go.
# A row sets the state it wants (fg, bg, a narrower pane) before it lets a
# hold go.
hold1=$(($(pieces_past "$progress_first_draw_after" $period) + 1))
hold2=$((hold1 + $(pieces_past "$progress_redraw_every" $period) + 2))
hold3=$((hold2 + hold2 - hold1))
feed() {
  local i t n=0 pieces=$((($(size ../c) + 262143) / 262144))
  for ((i = 0; i < pieces; i++)); do
    dd if=../c bs=262144 skip=$i count=1 status=none 2>/dev/null || break
    sleep $period
    if [ "$i" = "${1:-}" ]; then
      shift
      n=$((n + 1))
      : >"held.$n"
      for ((t = 0; t < 3000; t++)); do
        [ -e "go.$n" ] && break
        sleep 0.1
      done
    fi
  done >p
}

# trimmed: the screen on standard input without the blank lines below its
# text.
trimmed() {
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}
# look: keeps the pane's screen as the next look, numbered in four digits,
# and as last.
look() {
  looks=$((looks + 1))
  last=$(printf 'looked.%04d' $looks)
  term capture-pane -p -t "$run" | trimmed >"$last"
}
# lines FIRST LAST: the progress lines that the looks FIRST to LAST show,
# each once.
lines() {
  local n
  for ((n = $1; n <= $2; n++)); do
    grep -E '^ *[0-9]+\.[0-9]%  ' "$(printf 'looked.%04d' $n)" || true
  done | sort -u
}
# drawn [FIRST]: how many of the looks from FIRST on (1 if not given) show
# a progress line.
drawn() {
  local n count=0
  for ((n = ${1:-1}; n <= looks; n++)); do
    grep -qE '^ *[0-9]+\.[0-9]%  ' "$(printf 'looked.%04d' $n)" && count=$((count + 1))
  done
  echo $count
}

# state WHAT: whether the last look, or the run behind it, is in the state
# WHAT: "prompt", the shell's prompt with nothing typed at it on the last
# line; "after REGEX", that prompt below a line that REGEX matches whole;
# "typed TEXT", the last line ending in TEXT; "back TEXT", the last line
# TEXT; "line", a progress line shown; "new", a progress line that no look
# up to the last mark showed; "fg", the terminal given to a job (tmux names
# its foreground process group's command, the shell's no longer); "held N",
# the feed holding at N; "narrowed N", the pane's terminal N columns wide;
# "ended", the job whose number the screen shows ("[1] PID") ended.
state() {
  local pid size
  case $1 in
    prompt) [ "$(tail -n 1 "$last")" = '$' ] ;;
    after\ *) [ "$(tail -n 1 "$last")" = '$' ] && tail -n 2 "$last" | head -n 1 | grep -qxE "${1#after }" ;;
    typed\ *) [[ $(tail -n 1 "$last") == *"${1#typed }" ]] ;;
    back\ *) [ "$(tail -n 1 "$last")" = "${1#back }" ] ;;
    line) grep -qE '^ *[0-9]+\.[0-9]%  ' "$last" ;;
    new) [ -n "$(comm -13 <(lines 1 "${marks[-1]}") <(lines "$looks" "$looks"))" ] ;;
    fg) [ "$(term display-message -p -t "$run" '#{pane_current_command}')" != "$shell" ] ;;
    held\ *) [ -e "held.${1#held }" ] ;;
    narrowed\ *)
      size=$(stty -F "$(term display-message -p -t "$run" '#{pane_tty}')" size)
      [ "${size#* }" = "${1#narrowed }" ] ;;
    ended)
      pid=$(sed -n 's/^\[1\] \([0-9]*\)$/\1/p' "$last")
      [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null ;;
  esac
}
# until_state WHAT: looks at the pane ten times a second until the state
# WHAT holds; where it does not within a minute, shows WHAT and the last
# screen, and fails.
until_state() {
  local since=$SECONDS
  until look && state "$1"; do
    if ((SECONDS - since >= 60)); then
      echo "no '$1' within a minute; the last screen:"
      cat "$last"
      return 1
    fi
    sleep 0.1
  done
}
# settle: types a mark at the prompt, and erases it once it shows. A pty's
# output is one stream: the mark, echoed, shows only once all that the
# tool wrote before it has been drawn.
settle() {
  local before
  look
  before=$(tail -n 1 "$last")
  term send-keys -t "$run" -l ' #settled'
  until_state 'typed  #settled' || return
  term send-keys -t "$run" BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace BSpace
  until_state "back $before"
}

# at_shell ROW HOLDS STEPS...: types each step into an interactive bash in
# the pane ROW, while the feed holds after each piece in HOLDS: "keys K..."
# sends tmux keys, "type TEXT" types the text and no Enter and waits until
# it shows, "until WHAT" waits for a state (see state), "go N" lets the
# feed go on from hold N, "settle" waits until the pane has drawn all the
# tool wrote so far, "mark" notes the looks so far in marks, "narrow N"
# makes the pane N columns wide, and any other step is a line typed and
# entered. Then shows the screen the pane ends with. A step that waits in
# vain ends the steps, and at_shell fails.
at_shell() {
  run=$1 looks=0 marks=()
  local holds=$2 feeder step
  shift 2
  mkfifo p
  # shellcheck disable=SC2086
  feed $holds &
  feeder=$!
  term new-session -d -s "$run" -x 100 -y 20 -c "$PWD" "exec bash --norc --noprofile -i"
  term send-keys -t "$run" "PS1='\$ '; clear" Enter
  local ok=yes
  until_state prompt || ok=
  shell=$(term display-message -p -t "$run" '#{pane_current_command}')
  for step in "$@"; do
    [ -n "$ok" ] || break
    case $step in
      keys\ *) term send-keys -t "$run" ${step#keys } ;;
      type\ *) term send-keys -t "$run" -l "${step#type }" && until_state "typed ${step#type }" ;;
      until\ *) until_state "${step#until }" ;;
      go\ *) : >"go.${step#go }" ;;
      settle) settle ;;
      mark) marks+=("$looks") ;;
      narrow\ *) term resize-window -t "$run" -x "${step#narrow }" ;;
      *) term send-keys -t "$run" -l "$step" && term send-keys -t "$run" Enter ;;
    esac || ok=
  done
  # What is left of a progress line, whole or in part, shows as such: its
  # figures depend on the moment.
  term capture-pane -p -t "$run" | trimmed |
    sed -E 's/^ *[0-9]+\.[0-9]%  .*/(what is left of the progress line)/; s/^\[1\]\+ +(Done|Stopped) .*/[1]+ \1/; s/^\[1\] [0-9]+$/[1] PID/'
  term kill-session -t "$run"
  # Every hold is let go, so that the feed ends with the run.
  local n
  for ((n = 1; n <= $(wc -w <<<"$holds"); n++)); do : >"go.$n"; done
  [ -n "$ok" ] || kill "$feeder" 2>/dev/null || true
  wait "$feeder" 2>/dev/null || true
  [ -n "$ok" ]
}

row() {
  local i=$1
  shift
  mkdir "run$i"
  (
    cd "run$i"
    "$@"
  ) >"run$i.out" 2>"run$i.err" &
}

background() {
  title "started with &: no line, and the prompt and what is typed at it stay clean"
  at_shell background $hold1 'Quarnel p >/dev/null &' 'until after \[1\] [0-9]+' 'until held 1' \
    'type echo typed while it runs' 'go 1' 'until ended' 'settle' || return
  echo "looks that show a progress line: $(drawn)"
  streams p ../want
}
brought_back() {
  title "started with &, then fg: the line comes back"
  # The listing goes to a file: on the screen it would race the prompt that
  # bash prints as the job starts.
  at_shell fg "$hold1 $hold2" 'Quarnel p >listing &' 'until after \[1\] [0-9]+' 'until held 1' 'settle' 'mark' \
    'fg' 'until fg' 'go 1' 'until held 2' 'until line' 'go 2' 'until after Quarnel p > listing' || return
  echo "the listing, in its file: $(tr '\n' ';' <listing)"
  echo "looks that show a progress line: before fg, $(lines 1 "${marks[0]}" | wc -l | tr -d ' '); after it, $([ "$(drawn $((marks[0] + 1)))" -gt 0 ] && echo some || echo none)"
  streams p ../want
}
stopped() {
  title "Ctrl-Z and bg: the line stays where it was, and is not drawn again until fg"
  at_shell stopped "$hold1 $hold2 $hold3" 'Quarnel p' 'until held 1' 'until line' 'keys C-z' 'until after \[1\]\+ +Stopped .*' 'mark' \
    'bg' 'until after \[1\]\+ Quarnel p &' 'go 1' 'until held 2' 'settle' 'mark' \
    'fg' 'until fg' 'go 2' 'until held 3' 'until new' 'go 3' 'until after Done!' || return
  # The first mark is the look that shows Stopped, the second the last
  # before fg.
  echo "the line after bg as when stopped: $([ "$(lines "${marks[0]}" "${marks[1]}")" = "$(lines "${marks[0]}" "${marks[0]}")" ] && [ -n "$(lines "${marks[0]}" "${marks[0]}")" ] && echo yes || echo no)"
  echo "the line drawn anew after fg: $([ -n "$(comm -13 <(lines 1 "${marks[1]}") <(lines $((marks[1] + 1)) "$looks"))" ] && echo yes || echo no)"
  streams p ../want
}
narrowed() {
  title "narrowed from 100 to 30 columns while the line is drawn"
  at_shell narrowed $hold1 'Quarnel p' 'until held 1' 'until line' 'narrow 30' 'until narrowed 30' 'go 1' 'until after Done!' || return
  streams p ../want
}
interrupted() {
  title "Ctrl-C while the line is drawn"
  at_shell interrupted $hold1 'Quarnel p' 'until held 1' 'until line' 'keys C-c' 'until prompt' || return
  echo "stream files: each the first part of its stream, short of it: $(cmp -s p_000 ../want_000 || cmp -s p_001 ../want_001 || { cmp -s -n "$(size p_000)" p_000 ../want_000 && cmp -s -n "$(size p_001)" p_001 ../want_001 && echo yes; } || echo no)"
}
# extracted: the stream quarnel-extract was asked for, in x_001, against
# the expected one.
extracted() {
  cmp -s x_001 ../want_001 && echo "x_001: stream 1, as expected" || echo "x_001: not stream 1's bytes"
}
extract_background() {
  title "quarnel-extract started with &: no line, and the prompt and what is typed at it stay clean"
  at_shell extract_background $hold1 'quarnel-extract p 1:x_001 &' 'until after \[1\] [0-9]+' 'until held 1' \
    'type echo typed while it runs' 'go 1' 'until ended' 'settle' || return
  echo "looks that show a progress line: $(drawn)"
  extracted
}
extract_brought_back() {
  title "quarnel-extract started with &, then fg: the line comes back"
  at_shell extract_fg "$hold1 $hold2" 'quarnel-extract p 1:x_001 &' 'until after \[1\] [0-9]+' 'until held 1' 'settle' 'mark' \
    'fg' 'until fg' 'go 1' 'until held 2' 'until line' 'go 2' 'until after quarnel-extract p 1:x_001' || return
  echo "looks that show a progress line: before fg, $(lines 1 "${marks[0]}" | wc -l | tr -d ' '); after it, $([ "$(drawn $((marks[0] + 1)))" -gt 0 ] && echo some || echo none)"
  extracted
}
rows=(background brought_back stopped narrowed interrupted extract_background extract_brought_back)
for i in "${!rows[@]}"; do
  row "$i" "${rows[i]}"
done
wait
for i in "${!rows[@]}"; do
  cat "run$i.out"
  cat "run$i.err" >&2
done
