# Each folder is one library (static, shared in the sanitizer build) made of its *.cpp files; each *_test.cpp beside them is one
# GoogleTest program registered with CTest. Libraries say exactly which layers they may use.

set(TVR_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${TVR_TEST_HOME}/config ${TVR_TEST_HOME}/data ${TVR_TEST_HOME}/tmp)
set(TVR_TEST_ENV
    env QT_QPA_PLATFORM=offscreen HOME=${TVR_TEST_HOME} XDG_CONFIG_HOME=${TVR_TEST_HOME}/config
    XDG_DATA_HOME=${TVR_TEST_HOME}/data TMPDIR=${TVR_TEST_HOME}/tmp TVR_SOURCE_DIR=${PROJECT_SOURCE_DIR})

function(tvr_add_layer target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(sources)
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

# Registers every *_test.cpp of the calling folder; the program is named <prefix>_<file stem>.
function(tvr_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(test_source ${tests})
    get_filename_component(stem ${test_source} NAME_WE)
    set(name ${prefix}_${stem})
    add_executable(${name} ${test_source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # The environment goes through env(1) as the test launcher: a list-valued ENVIRONMENT property
    # does not survive test discovery (it is split into separate properties), so tests would run
    # with the real home folder.
    # A program may need more around it than the environment (TVR_TEST_WRAPPER_<name>: a command that
    # takes the program and its arguments).
    set(emulator ${TVR_TEST_ENV})
    if(DEFINED TVR_TEST_WRAPPER_${name})
      list(APPEND emulator ${TVR_TEST_WRAPPER_${name}})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
