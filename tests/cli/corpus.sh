# SPDX-License-Identifier: MIT
# Replays the fuzzing corpus (the generated seeds and the inputs fuzzing
# found, in fuzz/corpus) through Quarnel, one line per input with its
# outcome. Every run must end with exit status 0 or 1, never a signal or a
# sanitizer's report; a run that fails prints one report line (two for a
# chunk size that does not add up); a run that succeeds leaves every stream
# file with exactly its announced length. The offset harness's inputs (its
# seeds, and what it found, in fuzz/corpus/offset) are replayed as that
# harness reads them: their first line, where a newline ends it within the
# first 33 bytes, is the offset argument (cut at a NUL byte, as an argument
# would be) and the rest is the input file.
#
# Each seed must also meet what its name says, so that a seed that drifts
# away from the fault it was made for is caught: the table below gives,
# for every seed, the stream files it leaves, the bytes in them, and how its
# last line ends (Done! or the report, with error texts as [NAME]).
bin=$(dirname "$(command -v Quarnel)")
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds containers
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds-offset offsets

declare -A wanted
while read -r seed files bytes ending; do
  wanted[$seed]="$files stream files, $bytes bytes, ending '$ending'"
done <<'TABLE'
valid-one                1   10    Done!
valid-three              3   54    Done!
valid-none               0   0     Done!
valid-empty-slices       2   7     Done!
valid-long-slice         2   2101  Done!
valid-twelve             12  36    Done!
valid-trailing           1   10    Done!
fault-short-header       0   0     main:fread header: unexpected EOF
fault-cut-first-size     0   0     get_32_be:fread: unexpected EOF
fault-cut-table          0   0     get_32_be:fread: unexpected EOF
fault-zero-entry         0   0     main: expected 0 padding after...
fault-padding            0   0     main: expected 0 padding after...
fault-count              0   0     main: stream count mismatch
fault-limit              0   0     main: arbitrary limit of max 999 streams
fault-type               1   0     main: expected 0x03 chunk
fault-size               2   3     main: size doesn't match calculated
fault-next-missing       1   10    get_32_be:fread: unexpected EOF
fault-cut-sizes          3   0     get_32_be:fread: unexpected EOF
fault-cut-slice          3   6     dump_here:fread: unexpected EOF
fault-cut-long-slice     2   2048  dump_here:fread: unexpected EOF
fault-cut-shared-slice   12  32    dump_here:fread: unexpected EOF
fault-no-chunks          2   0     main: didn't read exactly whole stream
fault-stream-longer      2   10    main: didn't read exactly whole stream
fault-stream-shorter     12  36    main: didn't read exactly whole stream
offset-decimal           3   54    Done!
offset-hex               3   54    Done!
offset-octal             3   54    Done!
offset-blank-sign        3   54    Done!
offset-empty             3   54    Done!
offset-none              3   54    Done!
offset-bad-format        0   0     read_long: bad number format
offset-out-of-range      0   0     read_long:strtol: [ERANGE]
offset-negative          0   0     main:fseek: [EINVAL]
offset-past-end          0   0     main:fread header: unexpected EOF
offset-size              2   3     main: size doesn't match calculated
offset-cut-slice         3   6     dump_here:fread: unexpected EOF
TABLE

# The target's error texts by the names of their error numbers.
declare -A error_text
while IFS=$'\t' read -r name text; do
  error_text[$name]=$text
done < <(errtext | tr -d '\r')

# newline_at INPUT: prints the position, from 1, of the newline that ends
# the input's offset line, or nothing where none does within 33 bytes.
newline_at() {
  head -c 33 "$1" | od -An -v -tx1 | tr -s ' \n' '\n' | grep -v '^$' | grep -n -m 1 '^0a$' |
    cut -d : -f 1
}

whole=0 refused=0 broken=0 met=0 missed=0
seen=" "
for input in seeds/* seeds-offset/* "$SOURCE_DIR"/fuzz/corpus/* "$SOURCE_DIR"/fuzz/corpus/offset/*; do
  [ -f "$input" ] || continue
  rm -rf run
  mkdir run
  args=(run/in)
  shown_offset=
  at=
  case $input in seeds-offset/* | "$SOURCE_DIR"/fuzz/corpus/offset/*) at=$(newline_at "$input") ;; esac
  if [ -n "$at" ]; then
    offset=$(head -c $((at - 1)) "$input" | tr '\0' '\n' | head -n 1)
    tail -c +$((at + 1)) "$input" >run/in
    args+=("$offset")
    shown_offset=" (offset '$offset')"
  else
    cp "$input" run/in
  fi
  status=0
  Quarnel "${args[@]}" >out.raw 2>err.raw || status=$?
  # Line ends as newlines, whatever the platform's.
  tr -d '\r' <out.raw >out
  tr -d '\r' <err.raw >err
  problem=
  case $status in
    0)
      # Each listing line "i: name length bytes" against the file left.
      while read -r _ name length _; do
        [ -f "$name" ] && [ "$(size "$name")" = "$length" ] || problem="$name is not $length bytes"
      done < <(awk '/^[0-9]+: /' out)
      [ "$(tail -n 1 out)" = "Done!" ] || problem="no Done!"
      [ ! -s err ] || problem="it printed on standard error"
      outcome="split whole into $(awk '/^[0-9]+: /' out | wc -l | tr -d ' ') stream files"
      last=$(tail -n 1 out)
      ;;
    1)
      lines=$(wc -l <err)
      if grep -qE '==[0-9]+==|runtime error' err; then
        problem="a sanitizer reported"
      elif [ "$lines" = 2 ]; then
        head -n 1 err | grep -qE '^offset = [0-9a-f]+ size \(from previous\) = [0-9a-f]+$' &&
          tail -n 1 err | grep -q "size doesn't match calculated$" ||
          problem="two report lines"
      elif [ "$lines" != 1 ]; then
        problem="$lines report lines"
      fi
      outcome="refused: $(tail -n 1 err)"
      last=$(tail -n 1 err)
      ;;
    *) problem="exit status $status" ;;
  esac
  shown=${input#"$SOURCE_DIR/"}$shown_offset
  if [ -n "$problem" ]; then
    broken=$((broken + 1))
    echo "$shown: BROKE THE RULES: $problem (exit status $status)"
    # Both outputs, so that a run that went wrong shows how far it came.
    sed 's/^/stdout: /' out
    sed 's/^/stderr: /' err
    continue
  fi
  echo "$shown: $outcome"
  if [ $status = 0 ]; then whole=$((whole + 1)); else refused=$((refused + 1)); fi

  # A seed against what its name says.
  case $input in seeds/* | seeds-offset/*) ;; *) continue ;; esac
  seed=${input##*/}
  seen+="$seed "
  stream_files=(run/in_[0-9][0-9][0-9])
  [ -e "${stream_files[0]}" ] || stream_files=()
  bytes=0
  [ ${#stream_files[@]} = 0 ] || bytes=$(cat "${stream_files[@]}" | wc -c | tr -d ' ')
  want=${wanted[$seed]:-}
  # The ending with each [NAME] replaced by the target's error text.
  ending=$(sed -n "s/.*, ending '\(.*\)'$/\1/p" <<<"$want")
  while [[ $ending =~ \[([A-Z0-9]+)\] ]]; do
    ending=${ending/"${BASH_REMATCH[0]}"/${error_text[${BASH_REMATCH[1]}]:-?}}
  done
  if [ -z "$want" ]; then
    missed=$((missed + 1))
    echo "$seed: MISSED WHAT ITS NAME SAYS: the table has no line for it"
  elif [ "${want%%, ending*}" != "${#stream_files[@]} stream files, $bytes bytes" ] ||
       [[ $last != *"$ending" ]]; then
    missed=$((missed + 1))
    echo "$seed: MISSED WHAT ITS NAME SAYS: it left ${#stream_files[@]} stream files, $bytes bytes," \
         "ending '$last'; wanted $want"
  else
    met=$((met + 1))
  fi
done
for seed in $(printf '%s\n' "${!wanted[@]}" | sort); do
  [[ $seen == *" $seed "* ]] && continue
  missed=$((missed + 1))
  echo "$seed: MISSED WHAT ITS NAME SAYS: no such seed was made, or it broke the rules"
done
echo "$((whole + refused + broken)) inputs replayed: $whole split whole, $refused refused, $broken broke the rules"
echo "$((met + missed)) seeds against their names: $met met what their names say, $missed missed"
