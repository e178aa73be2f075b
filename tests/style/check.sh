#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C++ sources stay as Debian 12's clang-format (version 14) writes them
# in the style of .clang-format. Where clang-format is missing, or is
# another version, which may lay out the same code otherwise, the check is
# skipped (exit status 77) with the reason.
# usage: check.sh SOURCE_DIR
set -eu
cd "$1"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "skipped: the formatting check needs clang-format (package clang-format), not found on PATH"
  exit 77
fi
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "skipped: the sources are formatted as clang-format 14 (Debian 12's) writes them; this is version ${version:-unknown}"
  exit 77
fi
# The tracked sources, or in a source archive, which has no git, every one.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h'
else
  find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run --Werror
echo "formatting: the C++ sources are as clang-format $version writes them"
