#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints why each skipped test of a ctest run was skipped, which ctest
# itself shows only under -V: the command-line harness's "skipped: ..."
# lines, and the line GoogleTest prints after a test's "Skipped", with the
# test's name; each indented by two spaces. ctest runs it after the tests
# (CTEST_CUSTOM_POST_TEST in the build folder's CTestCustom.cmake, which
# tests/CMakeLists.txt writes), so the reasons follow ctest's own summary.
# The log of the run still going is LastTest.log.tmp (ctest renames it to
# LastTest.log once it has ended, after this); where there is none, the
# last run's LastTest.log. It exits with status 0 whatever it finds, since
# ctest counts a failing command as a failed run.
# usage: skip-reasons.sh BUILD_DIR
log=$1/Testing/Temporary/LastTest.log
[ -f "$log.tmp" ] && log=$log.tmp
[ -f "$log" ] || exit 0
awk '/^skipped: / { print "  " $0 }
     /^\[ RUN +\] / { test = $NF }
     /: Skipped$/ { getline; print "  skipped: " test ": " $0 }' "$log" || true
exit 0
