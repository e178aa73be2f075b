# Replays the fuzzing corpus (the generated seeds and the inputs fuzzing
# found, in fuzz/corpus) through Quarnel. Every run must end with exit status
# 0 or 1, never a signal or a sanitizer's report; a run that fails prints one
# report line (two for a chunk size that does not add up); a run that
# succeeds leaves every stream file with exactly its announced length.
"$SOURCE_DIR/fuzz/make-seeds.sh" "$(dirname "$(command -v Quarnel)")" seeds
whole=0 refused=0 broken=0
for input in seeds/* "$SOURCE_DIR"/fuzz/corpus/*; do
  [ -f "$input" ] || continue
  rm -rf run
  mkdir run
  cp "$input" run/in
  Quarnel run/in >out 2>err
  status=$?
  problem=
  case $status in
    0)
      # Each listing line "i: name length bytes" against the file left.
      while read -r _ name length _; do
        [ "$(stat -c %s "$name" 2>/dev/null)" = "$length" ] || problem="$name is not $length bytes"
      done < <(grep -E '^[0-9]+: ' out)
      [ "$(tail -n 1 out)" = "Done!" ] || problem="no Done!"
      [ -s err ] && problem="it printed on standard error"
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
      ;;
    *) problem="exit status $status" ;;
  esac
  if [ -n "$problem" ]; then
    broken=$((broken + 1))
    echo "${input#"$SOURCE_DIR/"}: $problem"
    cat err
  elif [ $status = 0 ]; then
    whole=$((whole + 1))
  else
    refused=$((refused + 1))
  fi
done
echo "$((whole + refused + broken)) inputs replayed: $whole split whole, $refused refused, $broken broke the rules"
[ $broken = 0 ]
