# SPDX-License-Identifier: MIT
# Replays the fuzzing corpus (the generated seeds and the inputs fuzzing
# found, in fuzz/corpus) through Quarnel, one line per input with its
# outcome. Every run must end with exit status 0 or 1, never a signal or a
# sanitizer's report; a run that fails prints one report line (two for a
# chunk size that does not add up); a run that succeeds leaves every stream
# file with exactly its announced length.
"$SOURCE_DIR/fuzz/make-seeds.sh" "$(dirname "$(command -v Quarnel)")" seeds
whole=0 refused=0 broken=0
for input in seeds/* "$SOURCE_DIR"/fuzz/corpus/*; do
  [ -f "$input" ] || continue
  rm -rf run
  mkdir run
  cp "$input" run/in
  status=0
  Quarnel run/in >out.raw 2>err.raw || status=$?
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
      ;;
    *) problem="exit status $status" ;;
  esac
  if [ -n "$problem" ]; then
    broken=$((broken + 1))
    echo "${input#"$SOURCE_DIR/"}: BROKE THE RULES: $problem"
    sed 's/^/stderr: /' err
  else
    echo "${input#"$SOURCE_DIR/"}: $outcome"
    if [ $status = 0 ]; then whole=$((whole + 1)); else refused=$((refused + 1)); fi
  fi
done
echo "$((whole + refused + broken)) inputs replayed: $whole split whole, $refused refused, $broken broke the rules"
