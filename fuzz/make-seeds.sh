#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed containers for fuzzing and for the corpus replay: valid
# containers of several shapes and one of each kind of fault, all made by
# mkcontainer and small enough to run thousands of times a second.
# usage: fuzz/make-seeds.sh BIN_DIR OUT_DIR
set -eu
mk=$1/mkcontainer
out=$2
mkdir -p "$out"
cd "$out"
"$mk" valid-one 1 10
"$mk" valid-three 3 5,0,7 1,30,0 0,2,9
"$mk" valid-none 0 - -
"$mk" valid-empty-slices 2 0,0 3,4
"$mk" valid-long-slice 2 2100,1
"$mk" valid-twelve 12 1:12 2:12
"$mk" fault-padding 1 10 -p 3=1
"$mk" fault-count 2 1,1 -c 1
"$mk" fault-zero-entry 2 1,1 -t 0=0
"$mk" fault-type 1 10 -y 0=2
"$mk" fault-size 2 1,2 3,4 -z 1=0x20
"$mk" fault-next-missing 1 10 -z 1=22
"$mk" fault-no-chunks 2 -t '*=5'
"$mk" fault-stream-longer 2 1,2 3,4 -t 1=5
"$mk" fault-limit 1000 1:1000
"$mk" fault-cut-table 3 5,0,7
truncate -s 74 fault-cut-table
"$mk" fault-cut-slice 3 5,0,7
truncate -s 150 fault-cut-slice
head -c 40 valid-one >fault-short-header
