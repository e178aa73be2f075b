# SPDX-License-Identifier: MIT
# quarnel-check and Quarnel agree on every container: over the suite's
# containers (the fuzzing seeds and corpus, as corpus.sh replays them) and
# over seeded random ones, whole and damaged, both end with the same exit
# status and the same report once each line's site is set aside, and for a
# whole container the checker lists the streams, bytes and file names that
# Quarnel lists and writes, and the bytes that its files hold.
bin=$(dirname "$(command -v Quarnel)")
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds containers
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds-offset offsets

# unsited FILE: the report with line ends as newlines and every site
# "file:line:function:" taken off.
unsited() {
  tr -d '\r' <"$1" | sed -E 's/^[A-Za-z0-9_./-]+\.cpp:[0-9]+:[A-Za-z_][A-Za-z0-9_]*://'
}

# newline_at INPUT: as in corpus.sh, the position of the newline that ends
# an offset input's first line, within 33 bytes; nothing where none does.
newline_at() {
  head -c 33 "$1" | od -An -v -tx1 | tr -s ' \n' '\n' | grep -v '^$' | grep -n -m 1 '^0a$' |
    cut -d : -f 1
}

# compare INPUT [OFFSET]: runs both on run/in, made from INPUT, and prints
# nothing where they agree, or what differs. Counts the outcome.
whole=0 refused=0 differ=0
compare() {
  local input=$1 status=0 check_status=0 problem=
  shift
  Quarnel run/in "$@" >q.out 2>q.err || status=$?
  quarnel-check run/in "$@" >c.out 2>c.err || check_status=$?
  [ "$status" = "$check_status" ] || problem="exit status $status, the checker's $check_status"
  [ "$(unsited q.err)" = "$(unsited c.err)" ] || problem="$problem; the reports differ"
  if [ "$status" = 0 ] && [ -z "$problem" ]; then
    # "i: name bytes bytes" against "i bytes  name", and each file's size.
    tr -d '\r' <q.out | sed -n -E 's/^([0-9]+): (.*) ([0-9]+) bytes$/\1 \3 \2/p' >q.list
    tr -d '\r' <c.out | sed -n -E 's/^ *([0-9]+) +([0-9]+)  /\1 \2 /p' >c.list
    cmp -s q.list c.list || problem="$problem; the listings differ"
    local _ bytes name sum=0
    while read -r _ bytes name; do
      [ "$(size "$name")" = "$bytes" ] || problem="$problem; $name is not $bytes bytes"
      sum=$((sum + bytes))
    done <q.list
    local totals trailing length
    totals=$(tr -d '\r' <c.out | grep -E '^[0-9]+ streams?, ' || true)
    [[ $totals == "$(wc -l <q.list | tr -d ' ') stream"*", $sum byte"* ]] ||
      problem="$problem; the totals line is not $sum bytes"
    # The bytes after the container: named on a line of their own, only
    # where there are some, as the input's length less the container's end.
    length=$(sed -n -E 's/.* ([0-9]+) bytes? of container$/\1/p' <<<"$totals")
    trailing=$(tr -d '\r' <c.out | sed -n -E 's/^([0-9]+) bytes? after the container.s end$/\1/p')
    [ "$(size run/in)" = $((${1:-0} + length + ${trailing:-0})) ] && [ "${trailing:-1}" != 0 ] ||
      problem="$problem; the trailing bytes are not the input's length less the container's end"
  fi
  if [ -n "$problem" ]; then
    differ=$((differ + 1))
    echo "$input${*:+ (offset '$*')}: DIFFER: ${problem#; }"
    sed 's/^/  Quarnel: /' q.out q.err
    sed 's/^/  checker: /' c.out c.err
  elif [ "$status" = 0 ]; then
    whole=$((whole + 1))
  else
    refused=$((refused + 1))
  fi
  rm -rf run
}

# tally WHAT: the counts since the last tally.
tally() {
  echo "$1: $whole whole, $refused refused alike, $differ differ"
  whole=0 refused=0 differ=0
}

for input in seeds/* seeds-offset/* "$SOURCE_DIR"/fuzz/corpus/* "$SOURCE_DIR"/fuzz/corpus/offset/*; do
  [ -f "$input" ] || continue
  mkdir run
  at=
  case $input in seeds-offset/* | "$SOURCE_DIR"/fuzz/corpus/offset/*) at=$(newline_at "$input") ;; esac
  if [ -n "$at" ]; then
    tail -c +$((at + 1)) "$input" >run/in
    compare "${input#"$SOURCE_DIR/"}" "$(head -c $((at - 1)) "$input" | tr '\0' '\n' | head -n 1)"
  else
    cp "$input" run/in
    compare "${input#"$SOURCE_DIR/"}"
  fi
done
tally "the suite's containers"

# Seeded random containers: up to 4 streams, up to 4 chunks, slices of up to
# 300 bytes and now and then one of 3000; each made whole, then cut at a
# random byte, then with a random byte changed.
# RANDOM is read only in this shell, never inside a command substitution:
# a subshell seeds its own.
RANDOM=29
for round in $(seq 1 16); do
  n=$((RANDOM % 5))
  chunks=()
  last_chunk=$((RANDOM % 4))
  for _ in $(seq 0 "$last_chunk"); do
    if [ "$n" = 0 ]; then chunks+=(-); continue; fi
    slices=
    for _ in $(seq 1 "$n"); do
      size=$((RANDOM % 300))
      [ $((RANDOM % 8)) != 0 ] || size=3000
      slices+=${slices:+,}$size
    done
    chunks+=("$slices")
  done
  mkcontainer made "$n" "${chunks[@]}"
  length=$(size made)
  mkdir run && cp made run/in
  compare "random $round ($n streams: ${chunks[*]})"
  mkdir run && head -c $(((RANDOM * 32768 + RANDOM) % length)) made >run/in
  compare "random $round, cut"
  at=$(((RANDOM * 32768 + RANDOM) % length))
  byte=$((RANDOM % 256))
  mkdir run
  { head -c "$at" made; printf "\\x$(printf %02x "$byte")"; tail -c +$((at + 2)) made; } >run/in
  compare "random $round, byte $at changed"
done
tally "seeded random containers, whole, cut and changed"

# Hostile rows: slice sizes whose sum passes 4 GiB inside one chunk, so that
# the chunk's announced size, in 32 bits, adds up only modulo 2^32. Both
# must take the size as adding up and stop where the slices run past the
# input's end, or, announced one byte off, both report the size; each row
# also shows Quarnel's report there, and the bytes its stream files got. Columns: the payload bytes the input holds of
# the last chunk, what the announced size is off by, and the chunks, each
# its slice sizes joined by commas; every chunk but the last is whole.

# be32 VALUE...: each value as 4 bytes, most significant first.
be32() {
  local v escapes=
  for v in "$@"; do
    printf -v escapes '%s\\x%02x\\x%02x\\x%02x\\x%02x' "$escapes" $((v >> 24 & 255)) \
      $((v >> 16 & 255)) $((v >> 8 & 255)) $((v & 255))
  done
  printf "$escapes"
}

# wrapping FILE PAYLOAD OFF CHUNK...: writes the container.
wrapping() {
  local file=$1 payload=$2 off=$3 chunk sizes s i n
  shift 3
  local chunks=("$@") totals=() announced=()
  IFS=, read -r -a sizes <<<"${chunks[0]}"
  n=${#sizes[@]}
  for chunk in "${chunks[@]}"; do
    IFS=, read -r -a sizes <<<"$chunk"
    local sum=0
    for i in "${!sizes[@]}"; do
      s=$((sizes[i]))
      totals[i]=$(((${totals[i]:-0} + s) & 0xffffffff))
      sum=$((sum + s))
    done
    announced+=($(((8 + 4 * n + sum) & 0xffffffff)))
  done
  local last=$((${#announced[@]} - 1))
  announced[last]=$(((announced[last] + off) & 0xffffffff))
  for i in "${!totals[@]}"; do [ "${totals[i]}" != 0 ] || totals[i]=1; done
  {
    head -c 48 /dev/zero
    be32 "$n"
    head -c 12 /dev/zero
    be32 "${announced[0]}" "${totals[@]}" 0
    head -c 60 /dev/zero
    for i in "${!chunks[@]}"; do
      IFS=, read -r -a sizes <<<"${chunks[i]}"
      be32 3 "${announced[i + 1]:-0}"
      for s in "${sizes[@]}"; do be32 $((s)); done
      if [ "$i" = "$last" ]; then
        yes 'payload' | head -c "$payload"
      else
        local bytes=0
        for s in "${sizes[@]}"; do bytes=$((bytes + s)); done
        yes 'payload' | head -c "$bytes"
      fi
    done
  } >"$file"
}

while read -r payload off chunks; do
  [ -n "$payload" ] || continue
  mkdir run
  # shellcheck disable=SC2086
  wrapping run/in "$payload" "$off" $chunks
  what="slices ${chunks// /, then }, $payload bytes of the last chunk's payload"
  [ "$off" = 0 ] || what="$what, announced $off off"
  compare "$what"
  mkdir run
  # shellcheck disable=SC2086
  wrapping run/in "$payload" "$off" $chunks
  (cd run && Quarnel in >/dev/null 2>../q.err) || true
  echo "$what: Quarnel: $(tr -d '\r' <q.err | unlined | paste -sd '|'), its files of $(cd run && wc -c in_* |
    sed '$d' | awk '{ print $1 }' | paste -sd ' ') bytes"
  rm -rf run
  # The same container 64 bytes into a file.
  mkdir run
  # shellcheck disable=SC2086
  { head -c 64 /dev/zero; wrapping /dev/stdout "$payload" "$off" $chunks; } >run/in
  compare "$what, at offset 64" 64
done <<'TABLE'
100  0  0x80000000,0x80000010
60   0  10,0xfffffff0,0x20
15   0  5,7,0xfffffffa
50   0  0xffffffff,0xffffffff
10   0  0x40000000,0x40000000,0x40000000,0x40000000
0    0  0,0xffffffff,1
100  1  0x80000000,0x80000010
100  -1 0x80000000,0x80000010
40   0  3,4 5,6 0xfffffff0,0x20
40   1  3,4 5,6 0xfffffff0,0x20
TABLE
# 999 streams of 4299267 bytes each: 4294967733 bytes, 437 past 4 GiB.
mkdir run
wrapping run/in 1000 0 "$(printf '4299267%.0s,' $(seq 1 998))4299267"
compare "999 slices of 4299267 bytes"
tally "slice sums past 4 GiB inside one chunk, at the start and 64 bytes in"
