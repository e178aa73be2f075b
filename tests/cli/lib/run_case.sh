#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one command-line case in a scratch folder and compares what it printed
# and its exit status with the expectations beside it:
#   CASE.sh.stdout.exp  the transcript: each run's title, command, output,
#                       report and exit status, and what the case checked
#   CASE.sh.stderr.exp  what the case itself printed on standard error;
#                       where there is none, nothing
#   CASE.sh.exit.exp    its exit status; where there is none, 0: every step
#                       of the case ran. A step that fails outside a run (a
#                       fixture that cannot be made) stops the case with its
#                       status, named on standard error
# What differs between platforms is shown in one form: line numbers of report
# sites as LINE, the system's error texts as the names of their error numbers
# ([ENOENT] for "No such file or directory" here), and line ends as newlines;
# a case whose report carries a system text that errtext does not name fails.
# A case that needs machinery some platforms lack says so on a line
#   # needs: preload | prlimit | posix | guard | raise | stat | binary | terminal | foreground | ssh | strace
#            | pread
# and where it is missing, the case is skipped (exit status 77) with the
# reason printed.
# The case runs in an environment of the harness's making, whatever the
# caller's: the tool's own variables (QUARNEL_*) are cleared, but for
# QUARNEL_UPDATE, and set to what the build gives as NAME=VALUE after the
# case (QUARNEL_TARGET, QUARNEL_PLATFORM_STEPS, ...); the locale, the time
# zone, a home folder and a temporary folder (TMPDIR) of the case's own are
# set; variables that would change what the shells, tmux or GNU parallel do
# are cleared.
# usage: run_case.sh BIN_DIR CASE.sh [NAME=VALUE...]
#   (QUARNEL_UPDATE=1 rewrites the .exp files)
set -u
bin_dir=$(cd "$1" && pwd) || exit 2
case_file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
shift 2
lib=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-cli.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/work" "$scratch/tmp" "$scratch/home"
for name in $(compgen -e); do
  case $name in
    QUARNEL_UPDATE) ;;
    QUARNEL_*) unset "$name" ;;
  esac
done
for setting in "$@"; do
  case $setting in
    QUARNEL_*=*) export "${setting?}" ;;
    *) echo "run_case.sh: '$setting' is no QUARNEL_NAME=VALUE" >&2; exit 2 ;;
  esac
done
unset CDPATH ENV BASH_ENV POSIXLY_CORRECT TMUX PARALLEL PARALLEL_HOME LD_PRELOAD COLUMNS LINES
# What the tools a case runs leave in their temporary folder goes with the
# scratch folder.
export PATH="$bin_dir:$PATH" LC_ALL=C TZ=UTC HOME=$scratch/home TMPDIR=$scratch/tmp QUARNEL_TARGET=${QUARNEL_TARGET:-posix}
# shellcheck source=common.sh
source "$lib/common.sh"

# preload_takes_effect: whether the fault library, preloaded, runs in the
# tool: it writes its log when the tool exits.
preload_takes_effect() {
  (
    cd "$scratch/work" &&
      CASE_TMP=$scratch/tmp QUARNEL_FAIL_LOG=$scratch/preload.log \
      ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 \
      with_preload "$QUARNEL_FAIL_LIB" Quarnel
  ) >/dev/null 2>&1
  [ -s "$scratch/preload.log" ]
}

# statically_linked: whether the tool's binary names no program interpreter
# (readelf, binutils), so that nothing is loaded into it. A dynamically
# linked tool that ignores the fault library is a fault, which the case shows.
statically_linked() {
  local binary=${QUARNEL_BINARY:-$(command -v Quarnel)} headers
  headers=$(readelf -lW "$binary" 2>/dev/null) && ! grep -q 'program interpreter' <<<"$headers"
}

# runs_natively: whether this machine's processor runs the tool's own code,
# with no emulator between that strace would trace instead: the binary
# (readelf, binutils) is built for the processor of the shell running the
# case, or for 32-bit x86 on x86-64, whose kernel runs it as it is (the
# i686 target, through its own loader).
runs_natively() {
  local binary=${QUARNEL_BINARY:-$(command -v Quarnel)} tool host
  tool=$(readelf -h "$binary" 2>/dev/null | sed -n 's/^ *Machine: *//p')
  host=$(readelf -h "$BASH" 2>/dev/null | sed -n 's/^ *Machine: *//p')
  [ -n "$tool" ] && { [ "$tool" = "$host" ] ||
    { [ "$tool" = "Intel 80386" ] && [ "$host" = "Advanced Micro Devices X86-64" ]; }; }
}

# has_step NAME: whether the build has the platform-specific step
# QUARNEL_HAVE_NAME.
has_step() {
  case ",${QUARNEL_PLATFORM_STEPS:-}," in
    *,QUARNEL_HAVE_$1=1,*) return 0 ;;
    *) return 1 ;;
  esac
}

# needs WHAT: prints why this platform cannot run a case that needs WHAT,
# or nothing where it can.
needs() {
  case $1 in
    preload)
      if [ -z "${QUARNEL_FAIL_LIB:-}" ] || [ ! -f "$QUARNEL_FAIL_LIB" ]; then
        echo "no library can be preloaded into the tool on this platform"
      elif ! preload_takes_effect && statically_linked; then
        echo "the tool is linked statically and loads no library, preloaded ones included"
      fi ;;
    prlimit)
      [ "$QUARNEL_TARGET" = posix ] && command -v prlimit >/dev/null ||
        echo "the tool's open files cannot be limited with prlimit on this platform" ;;
    posix)
      [ "$QUARNEL_TARGET" = posix ] ||
        echo "the tool does not run on POSIX here (FIFOs, /dev/full, file permissions)" ;;
    binary)
      [ "$QUARNEL_TARGET" = posix ] || has_step SETMODE ||
        echo "this build keeps standard input and output in the runtime's text mode (it has no _setmode), which changes bytes 0A, 0D and 1A" ;;
    guard)
      has_step FCNTL || echo "this build does not guard descriptors 0, 1 and 2 (it has no fcntl)" ;;
    terminal)
      if ! command -v tmux >/dev/null; then
        echo "tmux, which runs the tool in a pseudo-terminal, is not installed"
      elif ! has_step GETCONSOLEMODE && { ! has_step ISATTY || ! has_step CLOCK_GETTIME; }; then
        echo "this build draws no progress line (it has neither a console nor isatty and clock_gettime)"
      fi ;;
    stat)
      has_step STAT || has_step STAT64 ||
        echo "this build tells a regular file and its size only by opening it (it has no stat)" ;;
    raise)
      has_step SETRLIMIT ||
        echo "this build does not raise its limit on open file descriptors (it has no setrlimit)" ;;
    foreground)
      has_step TCGETPGRP ||
        echo "this build draws its progress line in the background too (it has no tcgetpgrp)" ;;
    ssh)
      local tool
      if [ "$QUARNEL_TARGET" != posix ]; then
        echo "the tool does not run on POSIX here, as a command that ssh starts must"
      else
        for tool in sshd:openssh-server ssh:openssh-client ssh-keygen:openssh-client parallel:parallel tar:tar; do
          if ! command -v "${tool%:*}" >/dev/null && ! [ -x "/usr/sbin/${tool%:*}" ]; then
            echo "${tool%:*} is not installed (Debian package ${tool#*:}), nor is it in /usr/sbin"
            return
          fi
        done
        if [ "$(id -u)" = 0 ] && ! unshare -m true 2>/dev/null; then
          echo "sshd, run as root, needs a mount namespace of its own for its /run/sshd, and unshare -m fails here"
        fi
      fi ;;
    strace)
      if [ "$QUARNEL_TARGET" != posix ]; then
        echo "the tool runs under Wine here, so strace would trace Wine's calls, not the tool's"
      elif ! command -v strace >/dev/null; then
        echo "strace, which lists the tool's writes, is not installed (Debian: strace)"
      elif ! strace -o /dev/null true 2>/dev/null; then
        echo "strace cannot trace here (ptrace is refused)"
      elif ! runs_natively; then
        echo "the tool runs through an emulator here, so strace would trace the emulator's calls, not the tool's"
      fi ;;
    pread)
      has_step PREAD || echo "this build has no pread, the positioned reads the case traces" ;;
    *) echo "unknown need '$1'" ;;
  esac
}
for what in $(sed -n 's/^# needs: //p' "$case_file"); do
  reason=$(needs "$what")
  if [ -n "$reason" ]; then
    echo "skipped: $(basename "$case_file") needs $what: $reason"
    exit 77
  fi
done

# The target's error texts, longest first, each with the sed command that
# shows it as its error number's name; and the C library's other texts,
# which errtext does not name (see below).
errtext --all | tr -d '\r' >"$scratch/errtexts"
awk -F '\t' '$1 != "-" {print length($2) "\t" $0}' "$scratch/errtexts" | sort -rn | cut -f 2- |
  while IFS=$'\t' read -r name text; do
    printf 's/%s/[%s]/g\n' "$(printf '%s' "$text" | sed 's/[][\\/.*^$]/\\&/g')" "$name"
  done >"$scratch/errtexts.sed"

(
  cd "$scratch/work" || exit 2
  # Descriptors inherited from the caller would count against open-file limits.
  for fd in $(seq 3 255); do eval "exec $fd>&-" 2>/dev/null; done
  export SOURCE_DIR="${lib%/tests/cli/lib}" CASE_TMP="$scratch/tmp"
  set -eE
  trap 'echo "the case stopped at line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
  # shellcheck disable=SC1090
  source "$case_file"
) >"$scratch/stdout" 2>"$scratch/stderr"
echo $? >"$scratch/exit"
# A system text that errtext does not name would go into the transcript as
# it is, and hold on this platform alone: where one stands as a report's
# text does, after a ": " and up to the line's end, the case fails, naming
# it, and no expectation is rewritten.
awk -F '\t' 'FILENAME == ARGV[1] { if ($1 == "-") other[$2] = 1; else named[$2] = 1; next }
  { line = $0; sub(/\r$/, "", line)
    while ((i = index(line, ": ")) > 0) {
      line = substr(line, i + 2)
      if ((line in other) && !(line in named)) { print line; break }
    } }' "$scratch/errtexts" "$scratch/stdout" "$scratch/stderr" | sort -u >"$scratch/unnamed"
if [ -s "$scratch/unnamed" ]; then
  echo "$(basename "$case_file"): its output holds system error texts that errtext does not name, which would"
  echo "go into the transcript as they are: add their error numbers to tests/cli/lib/errtext.cpp"
  sed 's/^/  /' "$scratch/unnamed"
  exit 1
fi
for part in stdout stderr; do
  unlined "$scratch/$part" | sed -e 's/\r$//' -f "$scratch/errtexts.sed" >"$scratch/$part.shown"
  mv "$scratch/$part.shown" "$scratch/$part"
done

# The usual outcome, an empty standard error and exit status 0, has no file:
# CASE.sh.stderr.exp and CASE.sh.exit.exp stand beside a case only where it
# ends otherwise, so that they draw the eye.
printf '' >"$scratch/usual.stderr"
echo 0 >"$scratch/usual.exit"
status=0
for part in stdout stderr exit; do
  expected=$case_file.$part.exp
  against=$(basename "$expected")
  if [ "$part" != stdout ] && [ ! -e "$expected" ]; then
    expected=$scratch/usual.$part
    against="the usual $part (there is no $against)"
  fi
  if [ "${QUARNEL_UPDATE:-}" = 1 ]; then
    if [ "$part" != stdout ] && cmp -s "$scratch/$part" "$scratch/usual.$part"; then
      rm -f "$case_file.$part.exp"
    else
      cp "$scratch/$part" "$case_file.$part.exp"
    fi
  elif [ ! -e "$expected" ]; then
    # A new case: say how to write its transcript, and what it would hold.
    echo "$(basename "$case_file"): there is no $against yet. Write it, and read every line of it, with"
    group=cli
    [[ $case_file != */slow/* ]] || group=slow
    echo "  QUARNEL_UPDATE=1 ctest --test-dir BUILD_DIR -R '^$group\\.$(basename "$case_file" .sh)\$'"
    echo "The case printed:"
    head -n 60 "$scratch/$part"
    status=1
  elif ! diff -u "$expected" "$scratch/$part" >"$scratch/diff"; then
    echo "$(basename "$case_file"): $part differs from $against:"
    head -n 60 "$scratch/diff"
    status=1
  fi
done
exit $status
