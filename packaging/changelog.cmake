# SPDX-License-Identifier: MIT
# Run at build time, by the changelog target: writes the Debian changelog
# CHANGELOG_SOURCE, compressed with gzip -9n, to CHANGELOG_OUTPUT, which it
# leaves untouched where it already holds those bytes. Where
# SOURCE_DATE_EPOCH is set, the newest entry is dated with it, the time cpack
# also gives every file of the package; otherwise it keeps the date written
# in the source. Either way the result depends on nothing but the source and
# that variable.
# usage: cmake -DCHANGELOG_SOURCE=FILE -DCHANGELOG_OUTPUT=FILE.gz -DGZIP=PROGRAM -P changelog.cmake
foreach(var CHANGELOG_SOURCE CHANGELOG_OUTPUT GZIP)
  if(NOT ${var})
    message(FATAL_ERROR "changelog.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${CHANGELOG_SOURCE}" text)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a count of seconds")
  endif()
  # string(TIMESTAMP) reads SOURCE_DATE_EPOCH; the format is RFC 5322's, as
  # the changelog's trailer line takes it.
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  # The newest entry's trailer, " -- NAME <ADDRESS>  DATE", is the first line
  # that starts with " -- ".
  string(FIND "${text}" "\n -- " trailer)
  if(trailer EQUAL -1)
    message(FATAL_ERROR "${CHANGELOG_SOURCE}: no entry ends in a \" -- \" trailer line")
  endif()
  math(EXPR trailer "${trailer} + 1")
  string(SUBSTRING "${text}" 0 ${trailer} before)
  string(SUBSTRING "${text}" ${trailer} -1 rest)
  string(FIND "${rest}" "\n" line_end)
  if(line_end EQUAL -1)
    string(LENGTH "${rest}" line_end)
  endif()
  string(SUBSTRING "${rest}" 0 ${line_end} line)
  string(SUBSTRING "${rest}" ${line_end} -1 after)
  if(NOT line MATCHES "^( -- [^<>]+ <[^<>]+>  )[^ ].*$")
    message(FATAL_ERROR "${CHANGELOG_SOURCE}: the trailer line '${line}' is not \" -- NAME <ADDRESS>  DATE\"")
  endif()
  set(text "${before}${CMAKE_MATCH_1}${date}${after}")
endif()

get_filename_component(output_dir "${CHANGELOG_OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${output_dir}")
file(WRITE "${CHANGELOG_OUTPUT}.txt" "${text}")
# -n keeps the file's name and time out of the gzip header.
execute_process(COMMAND "${GZIP}" -9n -c "${CHANGELOG_OUTPUT}.txt"
                OUTPUT_FILE "${CHANGELOG_OUTPUT}.new" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${GZIP} -9n ${CHANGELOG_OUTPUT}.txt failed: ${result}")
endif()
file(COPY_FILE "${CHANGELOG_OUTPUT}.new" "${CHANGELOG_OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${CHANGELOG_OUTPUT}.txt" "${CHANGELOG_OUTPUT}.new")
