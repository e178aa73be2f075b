#!/usr/bin/env bash
# Runs one command-line case in a scratch folder and compares what it printed
# and its exit status with the expectations beside it:
#   CASE.sh.stdout.exp  the transcript: each run's title, command, output,
#                       report and exit status, and what the case checked
#   CASE.sh.stderr.exp  what the case itself printed on standard error
#   CASE.sh.exit.exp    0 when every step of the case ran; a step that fails
#                       outside a run (a fixture that cannot be made) stops
#                       the case with its status, named on standard error
# Line numbers of report sites are shown as LINE.
# usage: run_case.sh BIN_DIR CASE.sh    (QUARNEL_UPDATE=1 rewrites the .exp files)
set -u
bin_dir=$(cd "$1" && pwd) || exit 2
case_file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
lib=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-cli.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/work" "$scratch/tmp"

(
  cd "$scratch/work" || exit 2
  # Descriptors inherited from the caller would count against open-file limits.
  for fd in $(seq 3 255); do eval "exec $fd>&-" 2>/dev/null; done
  export PATH="$bin_dir:$PATH" LC_ALL=C SOURCE_DIR="${lib%/tests/cli/lib}" CASE_TMP="$scratch/tmp"
  # shellcheck source=common.sh
  source "$lib/common.sh"
  set -eE
  trap 'echo "the case stopped at line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
  # shellcheck disable=SC1090
  source "$case_file"
) >"$scratch/stdout" 2>"$scratch/stderr"
echo $? >"$scratch/exit"
# shellcheck source=common.sh
source "$lib/common.sh"
for part in stdout stderr; do
  unlined "$scratch/$part" >"$scratch/$part.lined"
  mv "$scratch/$part.lined" "$scratch/$part"
done

status=0
for part in stdout stderr exit; do
  if [ "${QUARNEL_UPDATE:-}" = 1 ]; then
    cp "$scratch/$part" "$case_file.$part.exp"
  elif ! diff -u "$case_file.$part.exp" "$scratch/$part" >"$scratch/diff"; then
    echo "$(basename "$case_file"): $part differs from $(basename "$case_file").$part.exp:"
    head -n 60 "$scratch/diff"
    status=1
  fi
done
exit $status
