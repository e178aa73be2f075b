# SPDX-License-Identifier: MIT
# needs: terminal preload posix
# quarnel-pack's progress line, in a pseudo-terminal (a tmux pane) whose
# every byte is kept. A run is stopped a quarter of the way in (QUARNEL_STOP_AT:
# the fault library stops the process before its Nth call) and held there
# until more than progress_first_draw_after has passed, so that its clock
# is past the first draw once it goes on: it must then draw the line, with
# the bytes read so far of the total of the files, and erase it before it
# ends.
# With QUARNEL_PROGRESS=0, or standard error not the terminal, no line.
shim=${QUARNEL_FAIL_LIB:?the fault library is not given}
# A sanitized build's runtime is not the first library when another is
# preloaded; the check it makes of that is turned off, as the fault cases
# turn it off. Exported before the tmux server starts, whose panes get it.
export ASAN_OPTIONS=verify_asan_link_order=0
read_progress_schedule
for i in 0 1 2 3; do head -c 4194304 /dev/urandom >"f$i"; done
total_bytes=$((4 * 4194304))
QUARNEL_FAIL_LOG=log with_preload "$shim" quarnel-pack -o clean f0 f1 f2 f3
read -r calls _ <log
stop_at=$((calls / 4))

# The preloaded library, as with_preload hands it to the program.
lib=$CASE_TMP/preload/${shim##*/}
mkdir -p "$CASE_TMP/preload"
ln -sfn "$shim" "$lib"
preload=LD_PRELOAD
[ -z "${QUARNEL_WRAPPED:-}" ] || preload=QUARNEL_PRELOAD

term() {
  tmux -S "$CASE_TMP/tmux" -f /dev/null "$@"
}
trap 'term kill-server 2>/dev/null || true' EXIT
term new-session -d -s keep "exec sleep 600"

# held SETTING REDIRECT: runs quarnel-pack in a tmux pane, with the setting
# of QUARNEL_PROGRESS (or "unset") and its standard error as the
# redirection says, stopped at stop_at, held past the first draw, and let
# go; what the pane was sent is left in typescript.
held() {
  local setting=$1 redirect=$2 shell child state waited
  rm -f c typescript status
  local env_words="QUARNEL_STOP_AT=$stop_at $preload=$lib"
  [ "$setting" = unset ] || env_words="$env_words QUARNEL_PROGRESS=$setting"
  term new-session -d -s run -x 100 -y 20 -c "$PWD" \
    "env -u QUARNEL_PROGRESS $env_words quarnel-pack -o c f0 f1 f2 f3 $redirect; echo \$? >status"
  term pipe-pane -t run -o "cat >>'$PWD/typescript'"
  shell=$(term display-message -p -t run '#{pane_pid}')
  # The program stops itself: wait for that, a minute at most. The shell
  # that started it waits for it without job control, and so does not
  # take it on again.
  for waited in $(seq 1 600); do
    child=$shell
    while next=$(pgrep -P "$child") && [ -n "$next" ]; do child=${next%%$'\n'*}; done
    state=$(ps -o stat= -p "$child" 2>/dev/null | cut -c1) || true
    [ "$child" != "$shell" ] && [ "$state" = T ] && break
    sleep 0.1
  done
  if [ "$state" != T ]; then
    echo "quarnel-pack did not stop at call $stop_at within a minute" >&2
    term kill-session -t run
    return 1
  fi
  # What it had written when it stopped, for the bytes its line may show.
  written=$(wc -c <c.partial | tr -d ' ')
  # Held, so that the run's clock, started before its first read, passes
  # the first draw while it is stopped.
  sleep "$(awk -v s="$progress_first_draw_after" 'BEGIN { print s + 0.5 }')"
  kill -CONT "$child"
  for waited in $(seq 1 600); do
    [ -s status ] && break
    sleep 0.1
  done
  [ "$(cat status 2>/dev/null)" = 0 ] || echo "exit status $(cat status 2>/dev/null)"
  cmp -s c clean || echo "the container is not the clean run's"
  term kill-session -t run 2>/dev/null || true
  touch typescript
}

# judge: what the terminal got: the progress lines drawn, each "P%  DONE
# of TOTAL", and whether the last thing written was the line's erasing.
judge() {
  local lines
  lines=$(tr '\r' '\n' <typescript | grep -E '%  ' || true)
  if [ -z "$lines" ]; then
    echo "no progress line"
    return
  fi
  # The first line is drawn at the first look after the stop: no more than
  # a look and a write's buffer (1 MiB) past what was written by then, nor
  # less than that less its chunk headers.
  echo "$lines" | awk -v total="$total_bytes" -v written="$written" -v look="$progress_look_every" '
    function bytes(n, unit) {
      return n * (unit == "B" ? 1 : unit == "KiB" ? 1024 : unit == "MiB" ? 1048576 : 1073741824)
    }
    {
      percent = $1; sub(/%$/, "", percent)
      done = bytes($2, $3); of = bytes($5, $6)
      if ($4 != "of" || of != total) bad = bad "; not of the total of the files: " $0
      if (done > total) bad = bad "; more bytes done than the files hold: " $0
      if (n == 0 && (done - 0.05 * 1048576 > written + look + 1048576 ||
                     done + 0.05 * 1048576 < written - 65536))
        bad = bad "; the first line is not the bytes read when it was drawn: " $0 " (" written " written at the stop)"
      if (percent + 0.05 < 100 * (done - 0.05 * 1048576) / total - 0.1 ||
          percent - 0.05 > 100 * (done + 0.05 * 1048576) / total + 0.1)
        bad = bad "; a percent that is not the bytes done: " $0
      n++
    }
    END { print (n > 0 ? "a progress line of the total of the files" : "no line") (bad == "" ? "" : bad) }'
  # Erased at the end: the last thing the run wrote is a carriage return,
  # blanks and a carriage return.
  if LC_ALL=C grep -qE $'\r +\r$' <(tr -d '\n' <typescript); then
    echo "the line erased before the run ended"
  else
    echo "the line NOT erased at the end"
  fi
}

title "a run held past the first draw, then let go"
held unset ""
judge
title "the line turned off with QUARNEL_PROGRESS=0"
held 0 ""
if tr '\r' '\n' <typescript | grep -qE '%  '; then echo "a progress line"; else echo "no progress line"; fi
title "standard error into a file"
held unset "2>err"
if grep -qE '%  ' err typescript; then echo "a progress line"; else echo "no progress line"; fi
rm -f f0 f1 f2 f3 c clean typescript err log
