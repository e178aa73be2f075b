# SPDX-License-Identifier: MIT
# needs: posix
# The commands of README.md's section "Many containers", taken
# from the README as it stands, each run with bash and with POSIX sh on one
# tree of containers: nested folders, names with a blank, a quote and a
# newline, a symbolic link, two damaged containers, and the stream files
# and log an earlier run left. (A Windows file name holds no newline, and
# these are POSIX shell commands: the case runs on POSIX alone.)
# Every run must split each container beside itself, keep each container's
# listing and report in the log beside it, name the damaged ones on
# standard error, take no stream file or log for a container, and tell by
# its exit status that runs failed (xargs) or how many (parallel).

# readme_command TOOL: the first command of the section that pipes into
# TOOL; the case stops where the section shows none. The transcript shows
# what the commands do, not their text, so that the README may reword a
# command that still works.
readme_command() {
  local command
  command=$(awk -v tool="| $1 " '
    /^## / { inside = ($0 == "## Many containers") }
    inside && /^    / && index($0, tool) { print substr($0, 5); exit }' "$SOURCE_DIR/README.md")
  if [ -z "$command" ]; then
    echo "README.md's section Many containers shows no command that pipes into $1" >&2
    return 1
  fi
  printf '%s\n' "$command"
}
tools=(xargs parallel)
declare -A commands
for tool in "${tools[@]}"; do
  commands[$tool]=$(readme_command "$tool")
done

# The tree, made once and copied afresh for each run; want/ holds the
# stream files each container must give, named after it.
mkdir -p tree/sub/deeper media want
mkcontainer -e want/a tree/a.qrn 3 1,2,3 4,5,6
mkcontainer -e "want/two words" "tree/sub/deeper/two words.qrn" 2 10,20 30,40
mkcontainer -e "want/it's" "tree/sub/it's.qrn" 1 11 12
mkcontainer -e $'want/new\nline' $'tree/sub/new\nline.qrn' 2 13,14
mkcontainer -e want/linked media/linked.qrn 2 7,8
ln -s ../media/linked.qrn tree/linked.qrn
# A chunk of type 4, and a container cut 128 bytes into stream 0's slice
# of its second chunk: stream 0 keeps its first slice, stream 1 all of its.
mkcontainer -e want/badtype tree/sub/badtype.qrn 2 1,2 3,4 -y 1=4
mkcontainer -e want/cut whole.qrn 2 100,200 300,400
head -c 600 whole.qrn >tree/sub/cut.qrn
# What an earlier run of the same command left beside old.qrn.
mkcontainer -e want/old tree/old.qrn 2 5,6
cp want/old_000 tree/old.qrn_000
cp want/old_001 tree/old.qrn_001
echo "an earlier run's log" >tree/old.qrn.log
containers=(a "sub/deeper/two words" "sub/it's" $'sub/new\nline' linked sub/badtype sub/cut old)

# batch SHELL TOOL: runs the README's command for TOOL with SHELL in the
# folder above films, what it prints on standard error sorted, since runs
# side by side end in any order, and without GNU parallel's warning on a
# loaded machine. GNU parallel's files for the runs' output go in the
# case's folder for temporary files, not in /tmp.
batch() {
  local status=0
  TMPDIR=$CASE_TMP "$1" -c "${commands[$2]}" 2>"$CASE_TMP/batch.err" || status=$?
  without_pace_warnings "$CASE_TMP/batch.err" | sort >&2
  return $status
}

# The first run's outcome is shown whole; every other run must leave the
# same.
first=
for shell in bash sh; do
  for tool in "${tools[@]}"; do
    rm -rf films
    cp -R tree films
    title "$tool, under $shell"
    run batch "$shell" "$tool"
    outcome >"$CASE_TMP/outcome"
    if [ -z "$first" ]; then
      first="$tool under $shell"
      cp "$CASE_TMP/outcome" "$CASE_TMP/first"
      cat "$CASE_TMP/outcome"
    elif cmp -s "$CASE_TMP/first" "$CASE_TMP/outcome"; then
      echo "files, stream files and logs as after $first"
    else
      echo "files, stream files and logs differ from those after $first:"
      diff "$CASE_TMP/first" "$CASE_TMP/outcome" || true
    fi
  done
done
