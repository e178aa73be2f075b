# The shipped sample is what the generator makes, and splits as the README shows.
"$SOURCE_DIR/examples/make-sample.sh" "$(dirname "$(command -v mkcontainer)")" fresh.qrn
cmp "$SOURCE_DIR/examples/sample.qrn" fresh.qrn && echo "the shipped sample is the generator's"
cp "$SOURCE_DIR/examples/sample.qrn" .
title "the shipped sample"
run Quarnel sample.qrn
for f in sample.qrn_*; do echo "$f: $(size "$f") bytes"; done
