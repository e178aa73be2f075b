# SPDX-License-Identifier: MIT
# Run by the uninstall target (cmake --build BUILD_DIR --target uninstall):
# removes the files that the last cmake --install from this build folder
# put in place, as CMake listed them in install_manifest.txt, and then the
# package's own folders (lib/cmake/QuarnelReader, share/doc/quarnel) if they
# are left empty. Nothing else is removed: the folders the files lay in
# (bin, share/man/man1, lib/pkgconfig, ...) may have existed before the
# install or hold other software's files, so they stay, empty or not.
#
# CMake writes the list one path a line, so a path holding a line break
# spans several lines. The list is therefore not split at line breaks but
# matched against what this build installs, in the order it installs it:
# each path is the prefix followed by a known ending (/bin/Quarnel, ...), or
# a known absolute path for a folder configured as one, the same prefix
# throughout. CMake also writes a ';' in a path as a line break (the list is
# a CMake list, joined with line breaks), so a prefix read with a line break
# is also the prefix with a ';' there: prefixes "a;b" and "a<line break>b"
# give back the same list. Unless exactly one prefix gives back the list
# byte for byte, and every path is absolute, nothing is removed and the
# uninstall fails.
# CMake lists the paths without DESTDIR; an uninstall given DESTDIR (an
# absolute path) removes them below it, as the install put them.
#
# usage: cmake -DQUARNEL_MANIFEST=FILE -DQUARNEL_UNINSTALL_PARAMS=FILE -P uninstall.cmake
# The parameters file, written by CMakeLists.txt, sets QUARNEL_COUNT, and for
# each installed file i from 0: QUARNEL_TAIL_i, the path's known ending, and
# QUARNEL_KIND_i, rel (below the prefix) or abs; and QUARNEL_OWN_FILES, the
# indexes of files that lie in a folder of the package's own, with each
# one's name in QUARNEL_OWN_NAME_i.
#
# With -DQUARNEL_EMPTY_CHECK=ON, run in a folder, it exits with status 0
# where the folder is empty and 1 otherwise: a path given in a pattern would
# be read as a pattern, so the folder is looked into from inside.
cmake_minimum_required(VERSION 3.25)

if(QUARNEL_EMPTY_CHECK)
  file(GLOB children LIST_DIRECTORIES true "*")
  if(children)
    cmake_language(EXIT 1)
  endif()
  return()
endif()

foreach(var QUARNEL_MANIFEST QUARNEL_UNINSTALL_PARAMS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "uninstall.cmake: ${var} is not set")
  endif()
endforeach()
include("${QUARNEL_UNINSTALL_PARAMS}")

if(NOT EXISTS "${QUARNEL_MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${QUARNEL_MANIFEST} is missing, so nothing was installed from "
                      "this build folder (cmake --install writes it).")
endif()
file(READ "${QUARNEL_MANIFEST}" content)
string(LENGTH "${content}" content_length)
set_property(GLOBAL PROPERTY quarnel_solutions 0)

# quarnel_match(POS I ROOT): counts the ways in which the list from byte POS
# on is the paths from the Ith on, ROOT being the prefix found so far ("-"
# where none is found yet; a prefix is never "-", which is no absolute path).
# A folder configured as an absolute path has no root: CMake lists its
# files under that path.
function(quarnel_match pos i prefix)
  if(i EQUAL QUARNEL_COUNT)
    if(pos EQUAL content_length)
      get_property(n GLOBAL PROPERTY quarnel_solutions)
      math(EXPR n "${n} + 1")
      set_property(GLOBAL PROPERTY quarnel_solutions ${n})
      set_property(GLOBAL PROPERTY quarnel_prefix "${prefix}")
    endif()
    return()
  endif()
  # Every path after the first follows a line break.
  if(i GREATER 0)
    string(SUBSTRING "${content}" ${pos} 1 sep)
    if(NOT sep STREQUAL "\n")
      return()
    endif()
    math(EXPR pos "${pos} + 1")
  endif()
  set(tail "${QUARNEL_TAIL_${i}}")
  string(LENGTH "${tail}" tail_length)
  math(EXPR next "${i} + 1")
  if(QUARNEL_KIND_${i} STREQUAL "abs" OR NOT prefix STREQUAL "-")
    if(QUARNEL_KIND_${i} STREQUAL "abs")
      set(want "${tail}")
    else()
      set(want "${prefix}${tail}")
    endif()
    string(LENGTH "${want}" length)
    string(SUBSTRING "${content}" ${pos} ${length} got)
    if(got STREQUAL want)
      math(EXPR end "${pos} + ${length}")
      quarnel_match(${end} ${next} "${prefix}")
    endif()
    return()
  endif()
  # The prefix is not known yet: try every place where the ending follows.
  string(SUBSTRING "${content}" ${pos} -1 rest)
  set(offset 0)
  while(TRUE)
    string(SUBSTRING "${rest}" ${offset} -1 search)
    string(FIND "${search}" "${tail}" found)
    if(found EQUAL -1)
      break()
    endif()
    math(EXPR at "${offset} + ${found}")
    if(at GREATER 0)
      string(SUBSTRING "${rest}" 0 ${at} root)
      math(EXPR end "${pos} + ${at} + ${tail_length}")
      quarnel_match(${end} ${next} "${root}")
    endif()
    math(EXPR offset "${at} + 1")
  endwhile()
endfunction()

quarnel_match(0 0 "-")
get_property(solutions GLOBAL PROPERTY quarnel_solutions)
if(NOT solutions EQUAL 1)
  if(solutions EQUAL 0)
    set(why "does not list the files this build installs")
  else()
    set(why "can be read in ${solutions} ways")
  endif()
  message(FATAL_ERROR "Nothing removed: ${QUARNEL_MANIFEST} ${why}. Install again from this build folder, "
                      "then uninstall.")
endif()
get_property(prefix GLOBAL PROPERTY quarnel_prefix)
# Each line break in the prefix read is a line break or a ';' in the prefix
# installed to, and nothing tells which the install had: the prefix with
# every line break and the one with every ';' are both named.
string(FIND "${prefix}" "\n" break)
if(NOT break EQUAL -1)
  string(REPLACE "\n" ";" other "${prefix}")
  message(FATAL_ERROR "Nothing removed: ${QUARNEL_MANIFEST} can be read under more than one prefix, as CMake "
                      "writes a ';' in a path as a line break: '${prefix}' and '${other}', at least. Remove the "
                      "files of such a prefix by hand.")
endif()

# An install under DESTDIR lists its paths without it; the uninstall is
# given the same DESTDIR. The install took a relative one from the folder
# it ran in, which this step, run in the build folder, cannot know.
set(destdir "$ENV{DESTDIR}")
if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
  message(FATAL_ERROR "Nothing removed: DESTDIR is '${destdir}', a relative path; give it as an absolute one.")
endif()

# Every path is checked before any is removed.
math(EXPR last "${QUARNEL_COUNT} - 1")
foreach(i RANGE ${last})
  if(QUARNEL_KIND_${i} STREQUAL "rel")
    set(path_${i} "${prefix}${QUARNEL_TAIL_${i}}")
  else()
    set(path_${i} "${QUARNEL_TAIL_${i}}")
  endif()
  if(NOT IS_ABSOLUTE "${path_${i}}")
    message(FATAL_ERROR "Nothing removed: ${QUARNEL_MANIFEST} lists '${path_${i}}', a relative path.")
  endif()
  set(path_${i} "${destdir}${path_${i}}")
endforeach()

set(missing "")
foreach(i RANGE ${last})
  if(IS_SYMLINK "${path_${i}}" OR (EXISTS "${path_${i}}" AND NOT IS_DIRECTORY "${path_${i}}"))
    message(STATUS "Removing: ${path_${i}}")
    file(REMOVE "${path_${i}}")
  else()
    string(APPEND missing "\n  ${path_${i}}")
  endif()
endforeach()

# The package's own folders (its CMake package's, and its documentation
# folder where that is named after it), each once it is empty.
foreach(i IN LISTS QUARNEL_OWN_FILES)
  set(own_file "${path_${i}}")
  string(LENGTH "${own_file}" length)
  string(LENGTH "${QUARNEL_OWN_NAME_${i}}" name_length)
  math(EXPR length "${length} - ${name_length} - 1")
  string(SUBSTRING "${own_file}" 0 ${length} own_dir)
  if(IS_DIRECTORY "${own_dir}" AND NOT IS_SYMLINK "${own_dir}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DQUARNEL_EMPTY_CHECK=ON -P "${CMAKE_CURRENT_LIST_FILE}"
                    WORKING_DIRECTORY "${own_dir}" RESULT_VARIABLE not_empty)
    if(not_empty EQUAL 0)
      message(STATUS "Removing the empty folder: ${own_dir}")
      file(REMOVE_RECURSE "${own_dir}")
    endif()
  endif()
endforeach()

if(NOT missing STREQUAL "")
  message(FATAL_ERROR "These installed files were not found (removed already?):${missing}")
endif()
