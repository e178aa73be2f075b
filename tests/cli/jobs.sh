# SPDX-License-Identifier: MIT
# needs: terminal foreground
# The progress line under a shell's job control, as a person at a terminal
# meets it: each row types its commands into an interactive bash in a tmux
# pane of its own, 100 columns wide, which splits an 8 MiB container fed
# through a FIFO p in about three seconds (256 KiB ten times a second). The
# pane is looked at ten times a second. A run in the background (started
# with &, or moved there with Ctrl-Z and bg) must draw no line, and leave
# the prompt and what is typed at it as they are; fg must bring the line
# back. A pane narrowed during a run, and a run ended with Ctrl-C, end with
# the screens that README.md's section "Progress at a terminal" describes.
# The rows run side by side, each in a folder of its own. (A Windows
# console has no background process group: the case needs tcgetpgrp.)
mkcontainer -e want c 2 65536:2 -r 64

term() {
  tmux -S "$CASE_TMP/tmux" -f /dev/null "$@"
}
trap 'term kill-server 2>/dev/null || true' EXIT
term new-session -d -s keep "exec sleep 600"

# feed: writes c into p, 256 KiB ten times a second, until the reader is
# gone, and then writes fed.
feed() {
  local i pieces=$((($(size ../c) + 262143) / 262144))
  for ((i = 0; i < pieces; i++)); do
    dd if=../c bs=262144 skip=$i count=1 status=none 2>/dev/null || break
    sleep 0.1
  done >p
  : >fed
}

# look: keeps the pane's screen as the next look, numbered in four digits.
look() {
  looks=$((looks + 1))
  term capture-pane -p -t "$run" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' >"$(printf 'looked.%04d' $looks)"
}
# watch N: looks at the pane N times, ten times a second.
watch() {
  local i
  for ((i = 0; i < $1; i++)); do
    look
    sleep 0.1
  done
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

# at_shell ROW STEPS...: types each step into an interactive bash in the
# pane ROW: "keys K..." sends tmux keys, "type TEXT"
# types the text and no Enter, "watch N" looks N times in N tenths of a second,
# "narrow N" makes the pane N columns wide, and any other step is a line
# typed and entered. Then waits for the feed to end and the run with it,
# and shows the screen the pane ends with.
at_shell() {
  run=$1 looks=0
  shift
  mkfifo p
  feed &
  local feeder=$! step
  term new-session -d -s "$run" -x 100 -y 20 -c "$PWD" "exec bash --norc --noprofile -i"
  term send-keys -t "$run" "PS1='\$ '; clear" Enter
  sleep 0.3
  for step in "$@"; do
    case $step in
      keys\ *) term send-keys -t "$run" ${step#keys } ;;
      type\ *) term send-keys -t "$run" -l "${step#type }" ;;
      watch\ *) watch "${step#watch }" ;;
      narrow\ *) term resize-window -t "$run" -x "${step#narrow }" ;;
      *) term send-keys -t "$run" -l "$step" && term send-keys -t "$run" Enter ;;
    esac
  done
  local i
  for ((i = 0; i < 100; i++)); do
    [ -e fed ] && break
    look
    sleep 0.1
  done
  wait "$feeder" 2>/dev/null || true
  sleep 0.5
  look
  # What is left of a progress line, whole or in part, shows as such: its
  # figures depend on the moment.
  term capture-pane -p -t "$run" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' |
    sed -E 's/^ *[0-9]+\.[0-9]%  .*/(what is left of the progress line)/; s/^\[1\]\+ +(Done|Stopped) .*/[1]+ \1/; s/^\[1\] [0-9]+$/[1] PID/'
  term kill-session -t "$run"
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
  at_shell background 'Quarnel p >/dev/null &' 'watch 10' 'type echo typed while it runs' 'watch 10'
  echo "looks that show a progress line: $(drawn)"
  streams p ../want
}
brought_back() {
  title "started with &, then fg: the line comes back"
  # The listing goes to a file: on the screen it would race the prompt that
  # bash prints as the job starts.
  at_shell fg 'Quarnel p >listing &' 'watch 10' 'fg' 'watch 10'
  echo "the listing, in its file: $(tr '\n' ';' <listing)"
  echo "looks that show a progress line: before fg, $(lines 1 10 | wc -l | tr -d ' '); after it, $([ "$(drawn 11)" -gt 0 ] && echo some || echo none)"
  streams p ../want
}
stopped() {
  title "Ctrl-Z and bg: the line stays where it was, and is not drawn again until fg"
  at_shell stopped 'Quarnel p' 'watch 15' 'keys C-z' 'watch 3' 'bg' 'watch 5' 'fg' 'watch 5'
  # Looks 16 to 18 follow Ctrl-Z, 19 to 23 bg, 24 on fg.
  echo "the line after bg as when stopped: $([ "$(lines 16 23)" = "$(lines 18 18)" ] && [ -n "$(lines 18 18)" ] && echo yes || echo no)"
  echo "the line drawn anew after fg: $([ -n "$(comm -13 <(lines 1 23) <(lines 24 "$looks"))" ] && echo yes || echo no)"
  streams p ../want
}
narrowed() {
  title "narrowed from 100 to 30 columns while the line is drawn"
  at_shell narrowed 'Quarnel p' 'watch 15' 'narrow 30' 'watch 5'
  streams p ../want
}
interrupted() {
  title "Ctrl-C while the line is drawn"
  at_shell interrupted 'Quarnel p' 'watch 15' 'keys C-c'
  echo "stream files: each the first part of its stream, short of it: $(cmp -s p_000 ../want_000 || cmp -s p_001 ../want_001 || { cmp -s -n "$(size p_000)" p_000 ../want_000 && cmp -s -n "$(size p_001)" p_001 ../want_001 && echo yes; } || echo no)"
}
rows=(background brought_back stopped narrowed interrupted)
for i in "${!rows[@]}"; do
  row "$i" "${rows[i]}"
done
wait
for i in "${!rows[@]}"; do
  cat "run$i.out"
  cat "run$i.err" >&2
done
