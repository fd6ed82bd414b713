# Each folder is one library (static, shared in the sanitizer build) made of its *.cpp files; each *_test.cpp beside them is one
# GoogleTest program registered with CTest. Libraries say exactly which layers they may use.

set(TVR_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${TVR_TEST_HOME}/config ${TVR_TEST_HOME}/data ${TVR_TEST_HOME}/tmp)
set(TVR_TEST_ENV
    env QT_QPA_PLATFORM=offscreen HOME=${TVR_TEST_HOME} XDG_CONFIG_HOME=${TVR_TEST_HOME}/config
    XDG_DATA_HOME=${TVR_TEST_HOME}/data TMPDIR=${TVR_TEST_HOME}/tmp TVR_SOURCE_DIR=${PROJECT_SOURCE_DIR})

# A layer's files compiled several to a unit: each of them spends most of its time reading the same Qt and
# standard headers, and a unit reads them once. `make test` builds this way (a cold build on two cores takes
# far less time); a working build keeps one unit per file, so a change recompiles only its file. The units
# name their files relative to the source folder, so that the compiler cache serves another checkout too.
option(TVR_UNITY_BUILD "Compile each layer's files in units of several" OFF)
set(TVR_UNITY_BATCH_SIZE 8 CACHE STRING "Files of a layer in one unit of a unity build")

# Writes a unit's text, only when it changes: a new time stamp would rebuild the unit.
function(tvr_write_unit file text)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()

function(tvr_unity_sources target out)
  set(cpp ${ARGN})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  set(others ${ARGN})
  list(FILTER others EXCLUDE REGEX "\\.cpp$")
  list(SORT cpp)
  list(LENGTH cpp count)
  set(units)
  set(index 0)
  set(unit 0)
  while(index LESS count)
    set(text "// Made by the build: the files of one unit of ${target}.\n")
    set(taken 0)
    while(index LESS count AND taken LESS TVR_UNITY_BATCH_SIZE)
      list(GET cpp ${index} source)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR index "${index} + 1")
      math(EXPR taken "${taken} + 1")
    endwhile()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${unit}.cpp)
    tvr_write_unit(${file} "${text}")
    list(APPEND units ${file})
    math(EXPR unit "${unit} + 1")
  endwhile()
  set(${out} ${units} ${others} PARENT_SCOPE)
endfunction()

function(tvr_add_layer target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(sources)
    if(TVR_UNITY_BUILD)
      tvr_unity_sources(${target} sources ${sources})
    endif()
    add_library(${target} ${TVR_LAYER_KIND} ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    # Tests reach past a layer into what it uses privately (a picture test calls the JPEG library), as a
    # static layer lets them; a shared one passes those libraries on for linking only.
    if(TVR_LAYER_KIND STREQUAL "SHARED" AND ARG_PRIVATE_LIBS)
      foreach(lib ${ARG_PRIVATE_LIBS})
        target_link_libraries(${target} INTERFACE $<LINK_ONLY:${lib}>)
      endforeach()
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# A test program's own file is mostly assertions expanded from macros: optimised as the layers are and with
# full debug information it took twice as long to compile, and its checks run the same at -O1. Line tables
# (-g1) still name the function and line of a failure. The layers under test keep the build type's flags.
function(tvr_test_program_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1> -g1)
endfunction()

# Cases that run in one process of their program. Under the sanitizers a process takes most of a second
# to start and to check for leaks at its end, and the cases take longer: twice as many share one.
if(TVR_SANITIZE)
  set(tvr_group_size 12)
else()
  set(tvr_group_size 6)
endif()
set(TVR_TEST_GROUP_SIZE ${tvr_group_size} CACHE STRING "Test cases run in one process")

# Suites whose groups take the longest (up to a minute and a half under the sanitizers on a busy machine),
# the slowest first. A fresh build folder has no record of how long its tests took, so CTest would start them
# in the order of their numbers, the program tests last, and every other core would wait for them at the end
# of the pass: the groups that hold one of these start first, in this order, and none of them shares its
# process with another suite (two slow suites in one process took the time of both on one core). A suite
# missing here costs time, nothing else.
set(TVR_SLOW_SUITES
    WindowSizesOfPanes WindowSizes ChannelFilterGrid ProgramRun ProgramScenario ClipDialogTest PrintRoads
    AsciiExportBlocksTest IniKeptFileTest ChannelFilterRoads LabelLayoutTest PlotDrawPositionsTest MemoryLimitOpen
    MemoryLimitOrder FirstPictureTest SaveFixture PagedChannelShortOfMemory KeySortShortOfMemory LongJob
    WritingRoads LoadProgress TvdReaderWorkers)

# A test program `name` made of SOURCES: links LIBS, takes the test flags and lists its cases for CTest when
# it is linked.
function(tvr_test_program name)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  tvr_test_program_flags(${name})
  # The environment goes through env(1) as the test launcher, so every case runs with the test home. A
  # program may need more around it than the environment (TVR_TEST_WRAPPER_<name>: a command that takes
  # the program and its arguments); its cases are listed without it.
  # The cases are listed when the program is linked (on every core, not one after another when the
  # tests start) and run in groups: see tvr_discover_tests.cmake.
  set(runner ${TVR_TEST_ENV})
  if(DEFINED TVR_TEST_WRAPPER_${name})
    list(APPEND runner ${TVR_TEST_WRAPPER_${name}})
  endif()
  # A program whose cases leave the process in a state the next case trips over runs each case alone
  # (TVR_TEST_GROUP_SIZE_<name>).
  set(group_size ${TVR_TEST_GROUP_SIZE})
  if(DEFINED TVR_TEST_GROUP_SIZE_${name})
    set(group_size ${TVR_TEST_GROUP_SIZE_${name}})
  endif()
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  string(REPLACE ";" "|" lister "${TVR_TEST_ENV}")
  string(REPLACE ";" "|" launcher "${runner}")
  # Suites that must not share a process with other suites (TVR_TEST_FRESH_SUITES of the folder): they
  # fork a child that draws, which needs a process in which nothing has drawn yet.
  string(REPLACE ";" "|" fresh "${TVR_TEST_FRESH_SUITES}")
  string(REPLACE ";" "|" slow "${TVR_SLOW_SUITES}")
  add_custom_command(
    TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_PROGRAM=$<TARGET_FILE:${name}> -D TEST_NAME=${name} -D LISTER=${lister}
            -D LAUNCHER=${launcher} -D OUT=${tests_file} -D GROUP_SIZE=${group_size}
            -D FRESH=${fresh} -D SLOW=${slow}
            -D CASE_TIMEOUT=300 -P ${PROJECT_SOURCE_DIR}/cmake/tvr_discover_tests.cmake
    VERBATIM)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include_file}
       "if(EXISTS [==[${tests_file}]==])\n  include([==[${tests_file}]==])\nelse()\n"
       "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# In a unity build the test files of a folder are one program, compiled several files to a unit, as the
# layers are: a test file spends most of its compile time reading the same Qt, GoogleTest and layer
# headers, and a program per file added a link and a listing of its cases for each. Each file
# keeps its own names: a unit includes the headers of its files first, then each file inside a namespace
# of its own (its includes are then already read), so that two files' helpers of the same name, in
# anonymous namespaces or not, stay apart.
set(TVR_TEST_UNITY_BATCH_SIZE 6 CACHE STRING "Test files in one unit of a unity build")

function(tvr_test_unity_sources target out)
  set(sources ${ARGN})
  list(SORT sources)
  list(LENGTH sources count)
  set(units)
  set(index 0)
  set(unit 0)
  while(index LESS count)
    set(headers "")
    set(bodies "")
    set(taken 0)
    while(index LESS count AND taken LESS TVR_TEST_UNITY_BATCH_SIZE)
      list(GET sources ${index} source)
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
      get_filename_component(stem ${source} NAME_WE)
      file(STRINGS ${source} includes REGEX "^#include ")
      foreach(line IN LISTS includes)
        string(APPEND headers "${line}\n")
      endforeach()
      # Test files that draw text each name the leak suppressions of the font library for the sanitizers;
      # in one program they are one symbol. `make test` gives the sanitizers the same list (tests/lsan.supp).
      string(APPEND bodies "#define __lsan_default_suppressions tvr_lsan_suppressions_${stem}\n"
             "namespace tvr_test_file_${stem} {\n#include \"${relative}\"\n}\n"
             "#undef __lsan_default_suppressions\n")
      # A changed list of includes must reach the unit.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
      math(EXPR index "${index} + 1")
      math(EXPR taken "${taken} + 1")
    endwhile()
    set(text "// Made by the build: the test files of one unit of ${target}.\n${headers}${bodies}")
    set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${unit}.cpp)
    tvr_write_unit(${file} "${text}")
    list(APPEND units ${file})
    math(EXPR unit "${unit} + 1")
  endwhile()
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# Registers every *_test.cpp of the calling folder: the program of a file is named <prefix>_<file stem>; in
# a unity build the files are one program, <prefix>_tests, except those that need a program of their own:
# a wrapper or a group size of their own, or TVR_TEST_ALONE_<name> set (a global test environment, a file
# of its own for the meta-object compiler). tvr_test_target gives the program that holds a file's cases.
function(tvr_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(merged)
  foreach(test_source ${tests})
    get_filename_component(stem ${test_source} NAME_WE)
    set(name ${prefix}_${stem})
    if(TVR_UNITY_BUILD AND NOT DEFINED TVR_TEST_WRAPPER_${name} AND NOT DEFINED TVR_TEST_GROUP_SIZE_${name}
       AND NOT TVR_TEST_ALONE_${name})
      list(APPEND merged ${test_source})
      set_property(GLOBAL PROPERTY TVR_TEST_TARGET_${name} ${prefix}_tests)
    else()
      tvr_test_program(${name} LIBS ${ARG_LIBS} SOURCES ${test_source})
      set_property(GLOBAL PROPERTY TVR_TEST_TARGET_${name} ${name})
    endif()
  endforeach()
  if(merged)
    tvr_test_unity_sources(${prefix}_tests units ${merged})
    tvr_test_program(${prefix}_tests LIBS ${ARG_LIBS} SOURCES ${units})
    # A fixture in an anonymous namespace of a file that a unit includes: g++ takes the file for a header
    # and warns of a type that other units could not name, which is the point of the namespace.
    target_compile_options(${prefix}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The program that holds the cases of the test file <name> (<prefix>_<file stem>).
function(tvr_test_target name out)
  get_property(target GLOBAL PROPERTY TVR_TEST_TARGET_${name})
  if(NOT target)
    message(FATAL_ERROR "${name} is no test program")
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()
