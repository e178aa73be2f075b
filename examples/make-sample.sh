#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates the shipped sample container with the project's generator:
# three streams over four chunks, with empty slices and a slice longer than
# the copy buffer.
# usage: examples/make-sample.sh BIN_DIR [OUT]
set -eu
"$1/mkcontainer" "${2:-$(dirname "$0")/sample.qrn}" 3 \
  120,0,35 4000,64,0 0,64,1 16,16,16
