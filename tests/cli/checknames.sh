# SPDX-License-Identifier: MIT
# needs: posix
# The checker's JSON names, byte by byte. Each row is a container whose
# name holds the row's bytes between an n and a z; its one stream's file is
# that name and _000. A strict JSON parser (Python's, with every laxity it
# has turned off) reads each listing, which must be UTF-8 throughout, and
# decodes the name back:
#   - "file" must be the name with every byte that starts no valid UTF-8
#     sequence as U+FFFD, one for each such byte; what is valid is decided
#     by Python's strict UTF-8 decoder, not by the checker's rules;
#   - "file_hex" must be the name's exact bytes, where and only where the
#     name is not valid UTF-8;
#   - both hold for the container's path, in the object's head, as for its
#     stream's file, and the listing holds no control byte unescaped.
# A file name cannot hold the byte 00 (nor /), so the control characters
# run from 01.
mkcontainer c 1 5
mkdir names out
# Columns: what the row holds, its bytes in hexadecimal.
rows=()
while read -r what hexes; do
  [ -n "$what" ] || continue
  rows+=("$what|$hexes")
done <<'TABLE'
ascii                         61 62
quote                         22
backslash                     5c
quote-backslash-quote         22 5c 22
delete-7f                     7f
valid-U+0080                  c2 80
valid-U+07FF                  df bf
valid-U+0800                  e0 a0 80
valid-U+D7FF                  ed 9f bf
valid-U+E000                  ee 80 80
valid-U+FFFD                  ef bf bd
valid-U+FFFF                  ef bf bf
valid-U+10000                 f0 90 80 80
valid-U+10FFFF                f4 8f bf bf
lead-c0                       c0 80
lead-c1                       c1 bf
lead-f5                       f5 80 80 80
lead-f6                       f6
lead-f7                       f7
lead-f8                       f8 88 80 80 80
lead-f9                       f9
lead-fa                       fa
lead-fb                       fb
lead-fc                       fc 84 80 80 80 80
lead-fd                       fd
lead-fe                       fe
lead-ff                       ff
continuation-alone-80         80
continuation-alone-bf         bf
overlong-2-slash              c0 af
overlong-3-nul                e0 80 80
overlong-3-U+07FF             e0 9f bf
overlong-4-nul                f0 80 80 80
overlong-4-U+FFFF             f0 8f bf bf
surrogate-U+D800              ed a0 80
surrogate-U+DBFF-U+DC00       ed af bf ed b0 80
surrogate-U+DFFF              ed bf bf
past-U+10FFFF-f4-90           f4 90 80 80
past-U+10FFFF-f4-bf           f4 bf bf bf
cut-2-of-2                    c3
cut-2-of-3                    e2 82
cut-1-of-3                    e2
cut-1-of-4                    f0
cut-2-of-4                    f0 9f
cut-3-of-4                    f0 9f 98
cut-then-valid                e2 82 c3 a9
bad-second-of-2               c3 28
bad-second-of-3               e2 28 a1
bad-second-of-4               f0 28 8c bc
bad-third-of-3                e2 82 28
bad-third-of-4                f0 90 28 bc
bad-fourth-of-4               f0 90 8c 28
bad-second-is-lead            c3 c3 a9
invalid-among-escapes         22 ff 0a 5c fe
TABLE
controls=
for code in $(seq 1 31); do controls+=" $(printf %02x "$code")"; done
for code in $controls 7f; do rows+=("control-$code|$code"); done
rows+=("every-control-at-once|$controls 7f")

# Each row's listing, under the name made of its bytes; the manifest pairs
# the row with its name's bytes and its listing.
i=0
for row in "${rows[@]}"; do
  what=${row%%|*}
  i=$((i + 1))
  name=names/n$(bytes ${row#*|})z
  cp c "$name"
  status=0
  quarnel-check --json "$name" >"out/$i" 2>"out/$i.err" || status=$?
  printf '%s\t%s\t%s\t%s\n' "$what" "$(printf '%s' "$name" | od -An -v -tx1 | tr -d ' \n')" \
    "out/$i" "$status" >>manifest
done

# Every listing is one the shipped schema takes.
# shellcheck disable=SC2046
schema_valid $(seq -f 'out/%g' 1 "$i")

python3 - manifest "$SOURCE_DIR/tests/cli/lib" <<'PYTHON'
import sys

sys.path.insert(0, sys.argv[2])
import schema


def replaced(raw):
    # Each byte that starts no valid sequence, by the strict decoder, is
    # one U+FFFD; a valid sequence is taken whole.
    out, at = [], 0
    while at < len(raw):
        for length in (1, 2, 3, 4):
            try:
                out.append(raw[at:at + length].decode("utf-8"))
                at += length
                break
            except UnicodeDecodeError:
                pass
        else:
            out.append("\ufffd")
            at += 1
    return "".join(out)


for line in open(sys.argv[1], encoding="ascii"):
    what, name_hex, listing, status = line.rstrip("\n").split("\t")
    problems = []
    raw = open(listing, "rb").read()
    try:
        data = schema.load(raw)
    except ValueError as error:
        data = None
        problems.append("not strict JSON in UTF-8 (%s)" % error)
    if status != "0":
        problems.append("exit status %s" % status)
    raw_controls = sorted({b for b in raw if (b < 0x20 and b != 0x0a) or b == 0x7f})
    if raw_controls:
        problems.append("control bytes not escaped: %s" % bytes(raw_controls).hex())
    valid = True
    if data is not None:
        # The container's path as given, in the object's head, and its one
        # stream's file: both held to the same rules.
        head_keys = [k for k in data if k in ("file", "file_hex")]
        for where, holder, name in (
                ("", data, bytes.fromhex(name_hex)),
                ("stream's ", data["streams"][0], bytes.fromhex(name_hex) + b"_000")):
            try:
                name.decode("utf-8")
                name_valid = True
            except UnicodeDecodeError:
                name_valid = valid = False
            if holder is data:
                want_keys = ["file"] + ([] if name_valid else ["file_hex"])
                have_keys = head_keys
            else:
                want_keys = ["index", "bytes", "file"] + ([] if name_valid else ["file_hex"])
                have_keys = list(holder)
            if have_keys != want_keys:
                problems.append("%skeys %s, not %s" % (where, have_keys, want_keys))
            if any(0xD800 <= ord(ch) <= 0xDFFF for ch in holder["file"]):
                problems.append("a surrogate escaped in %sfile" % where)
            if holder["file"] != replaced(name):
                problems.append("%sfile decodes to %r, not %r" % (where, holder["file"], replaced(name)))
            if not name_valid and holder.get("file_hex") != name.hex():
                problems.append("%sfile_hex is %r, not the name's bytes %s"
                                % (where, holder.get("file_hex"), name.hex()))
    verdict = "; ".join(problems) if problems else (
        "decoded back" + ("" if valid else ", file_hex exact"))
    print("%-28s %s" % (what, verdict))
PYTHON
if grep -l . out/*.err >/dev/null 2>&1; then
  echo "reports:"
  cat out/*.err
fi

