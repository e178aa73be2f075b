# SPDX-License-Identifier: MIT
# needs: posix
# quarnel-check on an input it cannot seek in, a FIFO, reads the slices
# through and finds the same as on a file; and the JSON form escapes the
# names a POSIX file system allows.
mkcontainer c 2 3,4 5,0
mkfifo p
# feed FILE: writes the file into the FIFO in the background; a checker
# that stops early leaves the rest unread.
feed() {
  cat "$1" >p 2>/dev/null &
}
title "a whole container through a FIFO"
feed c
run quarnel-check p
wait
title "the last byte cut, through a FIFO"
head -c "$(($(size c) - 1))" c >cut
feed cut
run quarnel-check p
wait
title "a cut inside a chunk header, through a FIFO"
head -c 150 c >cut
feed cut
run quarnel-check p
wait
title "an offset in a FIFO is refused, as by Quarnel"
feed c
run quarnel-check p 64
wait || true
title "standard input, a pipe"
run quarnel-check --json /dev/stdin < <(cat c)

# Names: a quote, a backslash, a control character, a line end, a byte that
# is no UTF-8, and an é in UTF-8.
name=$'q"b\\s\x01n\nx\xffe\xc3\xa9'
cp c "$name"
title "the names' bytes escaped in JSON"
run quarnel-check --json "$name"
# A strict JSON parser reads it, and each file_hex gives back the name's
# bytes exactly.
quarnel-check --json "$name" >listing.json
python3 -c '
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
for s in data["streams"]:
    exact = bytes.fromhex(s["file_hex"]) == sys.argv[2].encode("utf-8", "surrogateescape") + b"_%03d" % s["index"]
    print(s["index"], "file_hex is the name" if exact else "file_hex is NOT the name")
' listing.json "$name"
# That object, and the pipe's above, are ones the shipped schema takes.
quarnel-check --json /dev/stdin < <(cat c) >stdin.json
schema_valid listing.json stdin.json
title "and printed as they are in the text form"
run with_stdout listing quarnel-check "$name"
od -An -c listing | head -n 2
