# SPDX-License-Identifier: MIT
# quarnel-check --json for scripts: over the suite's containers (the fuzzing
# seeds and corpus, as agree.sh replays them), seeded random ones whole,
# cut and changed, and the inputs of the checker's other cases (offsets,
# trailing bytes, a FIFO, a missing file, offsets that are refused, names
# that are not UTF-8), every object printed is held to the shipped schema,
# doc/quarnel-check.schema.json, and to what the run did:
#   - standard output is one JSON object and nothing else, whatever the
#     exit status;
#   - "ok" is true exactly when the exit status is 0, and a fault has exit
#     status 1;
#   - "file" and "offset" are the path and the offset as given;
#   - at a fault, "error"."report" is the report's line exactly as standard
#     error shows it, the last line there;
#   - for a whole container, "trailing" is the file's length less the
#     container's end, where the input can seek, and null where it cannot.
# A usage error prints nothing on standard output, with exit status 2.
bin=$(dirname "$(command -v Quarnel)")
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds containers >/dev/null
"$SOURCE_DIR/fuzz/make-seeds.sh" "$bin" seeds-offset offsets >/dev/null
python3 -c 'import jsonschema' 2>/dev/null ||
  { echo "python3 has no jsonschema module (Debian: python3-jsonschema)" >&2; exit 2; }
mkdir runs
count=0
# The rows that only POSIX can make are judged as the others, but left out
# of the counts, which then hold on every platform.
group=all

# checked INPUT [OFFSET]: runs quarnel-check --json on INPUT and keeps what
# it printed, and its status, for the judge below; a FIFO is fed by the
# caller.
checked() {
  count=$((count + 1))
  local status=0
  quarnel-check --json "$@" >"runs/$count.out" 2>"runs/$count.err" || status=$?
  printf '%s\0' "$status" "$1" "${2-}" "${2+given}" "$group" >"runs/$count.run"
}

# newline_at INPUT: as in corpus.sh, the position of the newline that ends
# an offset input's first line, within 33 bytes; nothing where none does.
newline_at() {
  head -c 33 "$1" | od -An -v -tx1 | tr -s ' \n' '\n' | grep -v '^$' | grep -n -m 1 '^0a$' |
    cut -d : -f 1
}

n=0
for input in seeds/* seeds-offset/* "$SOURCE_DIR"/fuzz/corpus/* "$SOURCE_DIR"/fuzz/corpus/offset/*; do
  [ -f "$input" ] || continue
  n=$((n + 1))
  at=
  case $input in seeds-offset/* | "$SOURCE_DIR"/fuzz/corpus/offset/*) at=$(newline_at "$input") ;; esac
  if [ -n "$at" ]; then
    tail -c +$((at + 1)) "$input" >"in$n"
    checked "in$n" "$(head -c $((at - 1)) "$input" | tr '\0' '\n' | head -n 1)"
  else
    cp "$input" "in$n"
    checked "in$n"
  fi
done

RANDOM=31
for round in $(seq 1 12); do
  streams=$((RANDOM % 4))
  chunk=
  for _ in $(seq 1 "$streams"); do chunk+=${chunk:+,}$((RANDOM % 200)); done
  mkcontainer "r$round" "$streams" "${chunk:--}" "${chunk:--}"
  checked "r$round"
  head -c $((RANDOM % $(size "r$round"))) "r$round" >"r$round.cut"
  checked "r$round.cut"
  { cat "r$round"; printf 'and after it'; } >"r$round.more"
  checked "r$round.more"
done

# The checker's own inputs.
mkcontainer c 2 3,4 5,0
{ head -c 64 /dev/zero; cat c; printf 'after the chain'; } >outer
for offset in 64 0x40 0100 12ab 2147483648 -1 1000 ''; do checked outer "$offset"; done
checked missing
checked missing 12ab
checked .
if [ "$QUARNEL_TARGET" = posix ]; then
  group=posix
  name=$'q"b\\s\x01n\nx\xffe\xc3\xa9'
  cp c "$name"
  checked "$name"
  mkfifo p
  cat c >p &
  checked p
  wait
  head -c 150 c >p &
  checked p
  wait
fi

python3 - "$SOURCE_DIR/doc/quarnel-check.schema.json" "$count" <<'PYTHON'
import json
import os
import sys

import jsonschema

schema = json.load(open(sys.argv[1], encoding="utf-8"))
validator = jsonschema.Draft202012Validator(schema)


def strtol(text):
    # The offset as the C library's strtol with base 0 reads all of it.
    text = text.lstrip(" \t\n\v\f\r")
    sign = -1 if text.startswith("-") else 1
    text = text[1:] if text[:1] in "+-" and text else text
    if text[:2] in ("0x", "0X"):
        return sign * int(text[2:], 16)
    if text.startswith("0") and len(text) > 1:
        return sign * int(text[1:], 8)
    return sign * int(text or "0", 10)


wrong = 0
kinds = {}
for i in range(1, int(sys.argv[2]) + 1):
    status, path, offset, given, group = open("runs/%d.run" % i, "rb").read().decode(
        "utf-8", "surrogateescape").split("\0")[:5]
    out = open("runs/%d.out" % i, "rb").read()
    err = open("runs/%d.err" % i, "rb").read().decode("utf-8", "replace").replace("\r\n", "\n")
    problems = []
    try:
        data = json.loads(out.decode("utf-8"))
    except ValueError as error:
        data = None
        problems.append("standard output is not one JSON object (%s)" % error)
    if data is not None:
        problems += [e.message for e in validator.iter_errors(data)]
    if data is not None and not problems:
        if data["ok"] != (status == "0") or status not in ("0", "1"):
            problems.append("ok is %s, the exit status %s" % (data["ok"], status))
        shown = path.encode("utf-8", "surrogateescape")
        if bytes.fromhex(data.get("file_hex", data["file"].encode("utf-8").hex())) != shown:
            problems.append("file is not the path given")
        if data["ok"]:
            if given and strtol(offset) != data["offset"]:
                problems.append("offset %d, not %s" % (data["offset"], offset))
            end = data["offset"] + data["length"]
            if os.path.isfile(path):
                if data["trailing"] != os.path.getsize(path) - end:
                    problems.append("trailing %s, not %d" % (data["trailing"], os.path.getsize(path) - end))
            elif data["trailing"] is not None:
                problems.append("trailing %s where the input cannot seek" % data["trailing"])
            if err:
                problems.append("standard error holds %r" % err)
        else:
            lines = err.rstrip("\n").split("\n")
            if data["error"]["report"] != lines[-1]:
                problems.append("the report %r is not standard error's %r" % (data["error"]["report"], lines[-1]))
    kind = "whole" if data and data.get("ok") else "fault"
    if group == "all":
        kinds[kind] = kinds.get(kind, 0) + 1
    if problems:
        wrong += 1
        print("%s%s: WRONG: %s" % (path, " (offset %r)" % offset if given else "", "; ".join(problems)))
print("%d objects held to the schema and to their runs: %d whole, %d faults, %d wrong" %
      (kinds.get("whole", 0) + kinds.get("fault", 0), kinds.get("whole", 0), kinds.get("fault", 0), wrong))
PYTHON

# Usage errors: standard error alone.
for args in "" "--list c" "c 0 x"; do
  status=0
  # shellcheck disable=SC2086
  quarnel-check --json $args >out 2>err || status=$?
  echo "quarnel-check --json${args:+ $args}: exit status $status, $(size out) bytes on standard output"
done
