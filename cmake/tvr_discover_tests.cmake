# Run as a script after a test program is linked: lists its test cases and writes the CTest file that runs
# them in groups, each group one process of the program with a filter naming its cases.
#
# A case's process used to start the program for that case alone: the start (loading the program and its
# libraries, the application object, the fonts) took longer than most cases, and more than half of a test
# pass went to it (under the sanitizers most of a second a process). Every program's cases pass together
# in one process as they do apart, so a group runs up to GROUP_SIZE cases: of one suite, or of several
# small suites one after another; groups stay small enough that the slowest cases still spread over
# every core.
#
# Variables: TEST_PROGRAM (path), TEST_NAME (the program's name), LAUNCHER (|-list run before it),
# LISTER (|-list run before it to list its cases),
# OUT (the CTest file to write), GROUP_SIZE, CASE_TIMEOUT (seconds a case may take), FRESH (|-list of
# suites that share their process with no suite outside the list), SLOW (|-list of suites whose groups start
# first).
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" LAUNCHER "${LAUNCHER}")
string(REPLACE "|" ";" LISTER "${LISTER}")
string(REPLACE "|" ";" FRESH "${FRESH}")
string(REPLACE "|" ";" SLOW "${SLOW}")
# Listing the cases is not a test: a leak report of a sanitizer build at its exit must not fail the build.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")

execute_process(COMMAND ${LISTER} ${TEST_PROGRAM} --gtest_list_tests
                OUTPUT_VARIABLE listing
                ERROR_VARIABLE errors
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_NAME}: listing its tests failed (${result}):\n${listing}\n${errors}")
endif()

# gtest lists "Suite." lines with their cases below, two spaces in; parameters follow a '#'.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^  ([^ ]+)$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "${TEST_NAME}: case '${CMAKE_MATCH_1}' outside a suite")
    endif()
    list(APPEND "cases_${suite_index}" "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^([^ ]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(LENGTH suites suite_index)
    list(APPEND suites "${suite}")
    set("cases_${suite_index}" "")
  endif()
endforeach()

set(launcher_text "")
foreach(part IN LISTS LAUNCHER)
  string(APPEND launcher_text " [==[${part}]==]")
endforeach()

set(text "# Written by tvr_discover_tests.cmake from the listing of ${TEST_NAME}; do not edit.\n")

# One process: the filter naming its cases and the test's name. CTest starts tests of a higher COST first.
function(tvr_add_group name cases)
  list(LENGTH cases size)
  string(REPLACE ";" ":" filter "${cases}")
  math(EXPR timeout "${CASE_TIMEOUT} * ${size}")
  set(cost 0)
  list(LENGTH SLOW slow_count)
  foreach(case IN LISTS cases)
    string(REGEX REPLACE "\\..*" "" suite "${case}")
    string(REGEX REPLACE "^.*/" "" suite "${suite}")
    list(FIND SLOW "${suite}" rank)
    if(rank GREATER_EQUAL 0)
      math(EXPR rank_cost "100 + ${slow_count} - ${rank}")
      if(rank_cost GREATER cost)
        set(cost ${rank_cost})
      endif()
    endif()
  endforeach()
  string(APPEND text
         "add_test([==[${name}]==]${launcher_text} [==[${TEST_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} COST ${cost})\n")
  set(text "${text}" PARENT_SCOPE)
endfunction()

# A suite larger than a group is split in groups of its own; smaller suites that follow one another share
# a process up to GROUP_SIZE cases, so that a program's start is paid once for several of them.
set(packed_cases "")
set(packed_suites "")
set(packed_fresh OFF)
macro(tvr_flush_pack)
  if(NOT packed_suites STREQUAL "")
    string(REPLACE ";" " + " suites_text "${packed_suites}")
    tvr_add_group("${TEST_NAME}: ${suites_text}" "${packed_cases}")
  endif()
  set(packed_cases "")
  set(packed_suites "")
endmacro()

set(index 0)
foreach(suite IN LISTS suites)
  set(cases "${cases_${index}}")
  math(EXPR index "${index} + 1")
  list(LENGTH cases count)
  if(count EQUAL 0)
    continue()
  endif()
  list(TRANSFORM cases PREPEND "${suite}.")
  # Suites of the FRESH list share a process only with one another.
  if(suite IN_LIST FRESH)
    set(fresh ON)
  else()
    set(fresh OFF)
  endif()
  if(NOT fresh STREQUAL packed_fresh)
    tvr_flush_pack()
    set(packed_fresh ${fresh})
  endif()
  # A slow suite's groups are its own: packed with the next suite it would keep that one's cases on its
  # core until it ends. A suite of parameters is named by its instantiation before a '/'.
  string(REGEX REPLACE "^.*/" "" bare_suite "${suite}")
  if(count GREATER GROUP_SIZE OR bare_suite IN_LIST SLOW)
    math(EXPR groups "(${count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
    set(first 0)
    foreach(group RANGE 1 ${groups})
      math(EXPR size "${count} - ${first}")
      if(size GREATER GROUP_SIZE)
        set(size ${GROUP_SIZE})
      endif()
      list(SUBLIST cases ${first} ${size} group_cases)
      math(EXPR first "${first} + ${size}")
      if(groups EQUAL 1)
        tvr_add_group("${TEST_NAME}: ${suite}" "${group_cases}")
      else()
        tvr_add_group("${TEST_NAME}: ${suite} (${group}/${groups})" "${group_cases}")
      endif()
    endforeach()
    continue()
  endif()
  list(LENGTH packed_cases packed)
  math(EXPR together "${packed} + ${count}")
  if(together GREATER GROUP_SIZE)
    tvr_flush_pack()
  endif()
  list(APPEND packed_cases ${cases})
  list(APPEND packed_suites "${suite}")
endforeach()
tvr_flush_pack()
file(WRITE "${OUT}" "${text}")
