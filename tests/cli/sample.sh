# SPDX-License-Identifier: MIT
# The shipped sample is what quarnel-pack makes, and splits as the README shows.
"$SOURCE_DIR/examples/make-sample.sh" "$(dirname "$(command -v quarnel-pack)")" fresh.qrn
cmp "$SOURCE_DIR/examples/sample.qrn" fresh.qrn && echo "the shipped sample is the one quarnel-pack makes"
cp "$SOURCE_DIR/examples/sample.qrn" .
title "the shipped sample"
run Quarnel sample.qrn
for f in sample.qrn_*; do echo "$f: $(size "$f") bytes"; done

# The listing's lines end as the platform's text lines do: CR LF on Windows,
# LF elsewhere.
title "the listing's line ends"
run with_stdout listing Quarnel sample.qrn
lines=$(wc -l <listing | tr -d ' ')
returns=$(tr -cd '\r' <listing | wc -c | tr -d ' ')
if [ "$QUARNEL_TARGET" = windows ]; then want=$lines; else want=0; fi
if [ "$returns" = "$want" ]; then
  echo "$lines listing lines, each ending in the platform's line end"
else
  echo "$lines listing lines, $returns of them ending in a carriage return"
fi
