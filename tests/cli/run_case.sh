#!/usr/bin/env bash
# Runs one command-line case in a scratch folder and compares what it printed
# and its exit status with the expectations beside it:
#   CASE.sh.stdout.exp  CASE.sh.stderr.exp  CASE.sh.exit.exp
# Line numbers of report sites are replaced by LINE in standard error, so that
# editing the source does not churn the expectations.
# usage: run_case.sh BIN_DIR CASE.sh    (QUARNEL_UPDATE=1 rewrites the .exp files)
set -u
bin_dir=$(cd "$1" && pwd) || exit 2
case_file=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-cli.XXXXXX") || exit 2
trap 'rm -rf "$scratch"' EXIT

(
  cd "$scratch" || exit 2
  # Descriptors inherited from the caller would count against open-file limits.
  for fd in /proc/$BASHPID/fd/*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ] && [ -e "/proc/$BASHPID/fd/$fd" ]; then eval "exec $fd>&-"; fi
  done
  export PATH="$bin_dir:$PATH" LC_ALL=C SOURCE_DIR="${here%/tests/cli}"
  # shellcheck source=common.sh
  source "$here/common.sh"
  source "$case_file"
) >"$scratch.stdout" 2>"$scratch.stderr"
echo $? >"$scratch.exit"
source "$here/common.sh"
unlined "$scratch.stderr" >"$scratch.unlined" && mv "$scratch.unlined" "$scratch.stderr"

status=0
for part in stdout stderr exit; do
  if [ "${QUARNEL_UPDATE:-}" = 1 ]; then
    cp "$scratch.$part" "$case_file.$part.exp"
  elif ! diff -u "$case_file.$part.exp" "$scratch.$part" >"$scratch.diff"; then
    echo "$(basename "$case_file"): $part differs from $(basename "$case_file").$part.exp:"
    head -n 60 "$scratch.diff"
    status=1
  fi
done
rm -f "$scratch.stdout" "$scratch.stderr" "$scratch.exit" "$scratch.diff"
exit $status
