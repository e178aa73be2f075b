# SPDX-License-Identifier: MIT
# Helpers for the command-line cases, sourced before each case runs. A case
# is a script of steps; each run of the tool shows, in the transcript, its
# title, its command, what it printed, its exit status and, where the case
# asks, the state of the stream files it left.

# unlined FILE...: the text with the line number of every report site
# replaced by LINE, so that editing the source does not churn expectations.
unlined() {
  sed -E 's/([A-Za-z0-9_./-]+\.cpp):[0-9]+:/\1:LINE:/g' "$@"
}

# title TEXT: heads the next run in the transcript. Every run has one.
title() {
  case_title=$*
  echo "## $*"
}

# shown ARG...: the arguments as a shell would need them typed; any argument
# that is not a plain word is quoted, so that blanks and empty arguments show.
shown() {
  local arg out=
  for arg in "$@"; do
    if [[ $arg =~ ^[A-Za-z0-9_./:=,+%@-]+$ ]]; then
      out+=" $arg"
    else
      out+=" '${arg//\'/\'\\\'\'}'"
    fi
  done
  echo "${out# }"
}

# run CMD...: runs one command under the current title and shows, one after
# the other, the command, its standard output, its standard error (each line
# after "stderr: ") and its exit status. The status is shown, not returned:
# a case goes on after a run that fails on purpose.
run() {
  if [ -z "${case_title:-}" ]; then
    echo "run without a title: $(shown "$@")" >&2
    return 2
  fi
  case_title=
  echo "\$ $(shown "$@")"
  local status=0
  "$@" 2>"$CASE_TMP/run.err" || status=$?
  sed 's/^/stderr: /' "$CASE_TMP/run.err"
  echo "[exit $status]"
}

# last_report: what the last run printed on standard error, for a case that
# checks it beyond the transcript; line ends are newlines, as there.
last_report() {
  sed 's/\r$//' -- "$CASE_TMP/run.err"
}

# schema_valid FILE...: holds each file, quarnel-check's --json output, to
# the shipped schema of its format (lib/schema.py): prints a WRONG line for
# each file it does not take, then how many it took; fails where one was
# not taken.
schema_valid() {
  python3 "$SOURCE_DIR/tests/cli/lib/schema.py" "$SOURCE_DIR/doc/quarnel-check.schema.json" "$@"
}

# size FILE: the file's length in bytes.
size() {
  wc -c <"$1" | tr -d ' '
}

# streams PREFIX WANT: compares every stream file, each file whose name is
# PREFIX_ and anything after it, with the expected file of the same name
# after WANT_ that mkcontainer -e wrote, naming each one that differs or
# that was not expected. The names come from the folder's listing, not from
# a pattern of digits, so that a stream file of a wrong name (c_1000, c_0001)
# shows as not expected.
streams() {
  local prefix=$1 want=$2 total=0 good=0 f w got wanted_size nullglob
  nullglob=$(shopt -p nullglob) || true
  shopt -s nullglob
  local made=("$prefix"_*) wanted=("$want"_*)
  eval "$nullglob"
  # All as expected: the same names and bytes, seen in one pass.
  if [ ${#made[@]} -gt 0 ] && [ ${#made[@]} -eq ${#wanted[@]} ] &&
     [ "$(printf '%s\n' "${made[@]#"$prefix"}")" = "$(printf '%s\n' "${wanted[@]#"$want"}")" ] &&
     all_equal "$prefix" "$want" "${made[@]#"$prefix"}"; then
    echo "${#made[@]} stream files, ${#made[@]} as expected, 0 missing"
    return
  fi
  for f in "${made[@]}"; do
    total=$((total + 1))
    w=$want${f#"$prefix"}
    got=$(size "$f")
    if [ ! -e "$w" ]; then
      echo "$f: $got bytes, not expected"
      continue
    fi
    wanted_size=$(size "$w")
    if cmp -s -- "$f" "$w"; then
      good=$((good + 1))
    elif [ "$got" -lt "$wanted_size" ] && cmp -s -n "$got" -- "$f" "$w"; then
      echo "$f: $got bytes, the first part of the expected $wanted_size"
    else
      echo "$f: $got bytes, differs from the expected $wanted_size"
    fi
  done
  local missing=0
  for w in "${wanted[@]}"; do
    [ -e "$prefix${w#"$want"}" ] || missing=$((missing + 1))
  done
  echo "$total stream files, $good as expected, $missing missing"
}

# all_equal PREFIX WANT SUFFIX...: whether every PREFIX+SUFFIX has exactly the
# bytes of WANT+SUFFIX. The files are compared as one concatenation, with
# their sizes, so that 999 files cost two processes rather than 999.
all_equal() {
  local prefix=$1 want=$2 s
  shift 2
  local made=() wanted=()
  for s in "$@"; do
    made+=("$prefix$s")
    wanted+=("$want$s")
  done
  [ "$(wc -c -- "${made[@]}" | sed '$d' | awk '{print $1}')" = \
    "$(wc -c -- "${wanted[@]}" | sed '$d' | awk '{print $1}')" ] &&
    cmp -s <(cat -- "${made[@]}") <(cat -- "${wanted[@]}")
}

# bytes HEX...: writes the bytes given in hexadecimal, two digits each.
bytes() {
  local b
  for b in "$@"; do printf "\\x$b"; done
}

# clean: removes the containers and stream files of the last case of a table.
clean() {
  rm -rf -- ./*
}

# with_stdout FILE CMD...: runs the command with its standard output in FILE.
with_stdout() {
  local file=$1
  shift
  "$@" >"$file"
}

# with_preload LIB CMD...: runs the command with the library preloaded into
# the tool. Where the tool runs through an emulator (QUARNEL_WRAPPED), its
# wrapper hands the library to the tool alone, since the host programs on
# the way would refuse a library built for the target. The loader splits
# LD_PRELOAD at blanks and colons, and qemu's QEMU_SET_ENV at commas, so the
# library goes in through a link in the case's scratch folder, whatever
# folder the build lies in.
with_preload() {
  local lib=$CASE_TMP/preload/${1##*/}
  case $lib in
    *[[:space:]:,]*)
      echo "with_preload: $lib holds a blank, a colon or a comma" >&2
      return 2 ;;
  esac
  mkdir -p "$CASE_TMP/preload"
  ln -sfn "$1" "$lib"
  shift
  if [ -n "${QUARNEL_WRAPPED:-}" ]; then
    QUARNEL_PRELOAD=$lib "$@"
  else
    LD_PRELOAD=$lib "$@"
  fi
}

# copy_quarnel: copies Quarnel into the current folder, from where a user
# who cannot enter the build folder can still run it (as ./Quarnel). Where
# Quarnel is a wrapper that starts the build's binary (QUARNEL_WRAPPED), the
# binary (QUARNEL_BINARY) is copied beside it as Quarnel.target, which the
# copied wrapper starts instead.
copy_quarnel() {
  cp "$(command -v Quarnel)" ./Quarnel
  if [ -n "${QUARNEL_WRAPPED:-}" ]; then
    cp "${QUARNEL_BINARY:?the binary behind the Quarnel wrapper is not given}" ./Quarnel.target
  fi
}

# hex FILE: the file's bytes in hexadecimal, two digits each.
hex() {
  od -An -v -tx1 "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

# closing FDS CMD...: runs the command with the descriptors FDS, a list of
# numbers joined by commas (0,2 for standard input and standard error),
# closed.
closing() {
  local fds=$1 fd
  shift
  (
    for fd in ${fds//,/ }; do eval "exec $fd>&-"; done
    exec "$@"
  )
}

# together FILE CMD...: runs the command with its standard output and
# standard error both in FILE, in the order they were written.
together() {
  local file=$1
  shift
  "$@" >"$file" 2>&1
}

# outcome: for the cases that split a tree of containers (films/, with
# media/ beside it, each container's expected stream files in want/ under
# its base name, its path below films/ in the array containers): every file
# left in films and media, each container's stream files against the
# expected ones, and every log; a newline in a name is shown as \n.
outcome() {
  local c log
  find films media ! -type d -print0 | sort -z | sed -z 's/\n/\\n/g' | tr '\0' '\n'
  for c in "${containers[@]}"; do
    echo "films/${c//$'\n'/\\n}.qrn: $(streams "films/$c.qrn" "want/${c##*/}" | tr '\n' ';' | sed 's/;$//; s/;/; /g')"
  done
  find films -name '*.log' -print0 | sort -z | while IFS= read -r -d '' log; do
    echo "== ${log//$'\n'/\\n}"
    cat "$log"
  done
}

# without_pace_warnings FILE: FILE without GNU parallel's warning that
# starting its processes took long, which it gives by how loaded the
# machine is, whatever the command does.
without_pace_warnings() {
  grep -v -x -E 'parallel: Warning: (Starting [0-9]+ processes took > [0-9.]+ sec\.|Consider adjusting -j\. Press CTRL-C to stop\.)' "$1" || true
}

# read_progress_schedule: sets progress_look_every, progress_first_draw_after
# and progress_redraw_every to the progress line's schedule as the build
# has it, from progress_schedule (progress.h), for the cases that judge the
# line; fails, naming what is wrong, where it prints anything else or
# leaves one out.
read_progress_schedule() {
  local name value
  progress_look_every= progress_first_draw_after= progress_redraw_every=
  while IFS='=' read -r name value; do
    case $name in
      progress_look_every | progress_first_draw_after | progress_redraw_every)
        printf -v "$name" %s "$value" ;;
      *)
        echo "read_progress_schedule: '$name=$value' is none of the schedule's figures" >&2
        return 2 ;;
    esac
  done < <(progress_schedule | tr -d '\r')
  if [[ ! $progress_look_every =~ ^[0-9]+$ ]] || [[ ! $progress_first_draw_after =~ ^[0-9.]+$ ]] ||
    [[ ! $progress_redraw_every =~ ^[0-9.]+$ ]]; then
    echo "read_progress_schedule: progress_schedule left a figure out or unread" >&2
    return 2
  fi
}

# pieces_past SECONDS PERIOD: the fewest pieces of a feed that writes one
# every PERIOD seconds whose time lies more than a piece's time past
# SECONDS; computed in milliseconds.
pieces_past() {
  awk -v s="$1" -v p="$2" 'BEGIN { s = int(s * 1000 + 0.5); p = int(p * 1000 + 0.5); print int((s + p) / p) + 1 }'
}
