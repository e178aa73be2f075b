# Helpers for the command-line cases, sourced before each case runs.

# unlined: replaces the line number of every report site with LINE, so that
# editing the source does not churn the expectations.
unlined() {
  sed -E 's/^([A-Za-z0-9_./-]+\.cpp):[0-9]+:/\1:LINE:/' "$@"
}

# run CMD...: shows the command on both streams, runs it, shows its status.
run() {
  echo "\$ $*"
  echo "\$ $*" >&2
  "$@"
  local status=$?
  echo "[exit $status]"
  return $status
}

# streams PREFIX WANT: compares every stream file PREFIX_NNN with the
# expected WANT_NNN that mkcontainer -e wrote, naming each one that differs.
streams() {
  local prefix=$1 want=$2 total=0 good=0 f w size wsize
  local made=("$prefix"_[0-9][0-9][0-9]) wanted=("$want"_[0-9][0-9][0-9])
  [ -e "${made[0]}" ] || made=()
  [ -e "${wanted[0]}" ] || wanted=()
  # All as expected: the same names, sizes and bytes, seen in one pass.
  if [ ${#made[@]} -gt 0 ] && [ ${#made[@]} -eq ${#wanted[@]} ] &&
     [ "$(stat -c %s "${made[@]}")" = "$(stat -c %s "${wanted[@]}")" ] &&
     [ "$(printf '%s\n' "${made[@]#"$prefix"}")" = "$(printf '%s\n' "${wanted[@]#"$want"}")" ] &&
     cmp -s <(cat "${made[@]}") <(cat "${wanted[@]}"); then
    echo "${#made[@]} stream files, ${#made[@]} as expected, 0 missing"
    return
  fi
  for f in "${made[@]}"; do
    total=$((total + 1))
    w=$want${f#"$prefix"}
    size=$(stat -c %s "$f")
    if [ ! -e "$w" ]; then
      echo "$f: $size bytes, not expected"
      continue
    fi
    wsize=$(stat -c %s "$w")
    if cmp -s "$f" "$w"; then
      good=$((good + 1))
    elif [ "$size" -lt "$wsize" ] && cmp -s -n "$size" "$f" "$w"; then
      echo "$f: $size bytes, the first part of the expected $wsize"
    else
      echo "$f: $size bytes, differs from the expected $wsize"
    fi
  done
  local missing=0
  for w in "${wanted[@]}"; do
    [ -e "$prefix${w#"$want"}" ] || missing=$((missing + 1))
  done
  echo "$total stream files, $good as expected, $missing missing"
}

# title TEXT: heads the next part of the transcript on both streams.
title() {
  echo "## $*"
  echo "## $*" >&2
}

# clean: removes the containers and stream files of the last case of a table.
clean() {
  rm -rf -- ./*
}
