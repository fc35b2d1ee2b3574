# kv_add_test_dir(<dir> <target> LIBS <libs...>)
# One GoogleTest executable from every *.cpp directly in <dir>; any
# sub-folder of <dir> with its own CMakeLists.txt (test hosts, fake
# libraries) is added too.
function(kv_add_test_dir dir target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${target} ${_srcs} ${CMAKE_SOURCE_DIR}/cmake/kv_test_lsan.cpp
    ${CMAKE_SOURCE_DIR}/cmake/kv_test_home.cpp)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # The shared test-support headers beside the two sources above.
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake)
  target_compile_definitions(${target} PRIVATE
    KV_TEST_DATA_DIR="${KV_TEST_DATA_DIR}"
    KV_SHARE_DIR="${KV_SHARE_DIR}"
    KV_BUILD_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${target}_TESTS)
  # gtest_discover_tests cannot hand a list (an environment of two
  # variables) to its tests, so ctest sets the properties from this file,
  # which it reads after the discovered tests. A folder whose tests need a
  # fixture of their own (a server, say) says so in <dir>/fixture-tests.cmake:
  # it sets KV_FIXTURE_TESTS (a regular expression of test names) and
  # KV_FIXTURE_PROPERTIES (set_tests_properties text), and adds the
  # fixture's set-up and clean-up tests.
  set(KV_FIXTURE_TESTS "")
  if(EXISTS ${dir}/fixture-tests.cmake)
    include(${dir}/fixture-tests.cmake)
  endif()
  set(_text "foreach(_t IN LISTS ${target}_TESTS)\n")
  string(APPEND _text "  set_tests_properties(\"\${_t}\" PROPERTIES ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive\")\n")
  if(KV_FIXTURE_TESTS)
    string(APPEND _text "  if(_t MATCHES \"${KV_FIXTURE_TESTS}\")\n")
    string(APPEND _text "    set_tests_properties(\"\${_t}\" PROPERTIES ${KV_FIXTURE_PROPERTIES})\n")
    string(APPEND _text "  endif()\n")
  endif()
  string(APPEND _text "endforeach()\n")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake "${_text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(GLOB _subs LIST_DIRECTORIES true ${dir}/*)
  foreach(sub ${_subs})
    if(IS_DIRECTORY ${sub} AND EXISTS ${sub}/CMakeLists.txt)
      add_subdirectory(${sub})
    endif()
  endforeach()
endfunction()

# kv_glob_sources(<out-var> <dir>...) : every .c/.cpp/.h below the given
# folders, tests/ folders excluded.
function(kv_glob_sources out)
  set(_all)
  foreach(d ${ARGN})
    file(GLOB_RECURSE _s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c ${d}/*.h)
    list(APPEND _all ${_s})
  endforeach()
  list(FILTER _all EXCLUDE REGEX "/tests/")
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# kv_add_xvfb_test(<name> <test-target> <gtest-filter> [SCREEN <w>x<h>]) :
# runs the tests of the filter once more on an X server of their own (Xvfb,
# the xcb platform; a screen of 1280x1024 unless SCREEN says otherwise),
# where screenshot tests grab the screen instead of rendering off screen.
# Nothing when xvfb-run or the target is missing.
function(kv_add_xvfb_test name target filter)
  cmake_parse_arguments(ARG "" "SCREEN" "" ${ARGN})
  if(NOT ARG_SCREEN)
    set(ARG_SCREEN 1280x1024)
  endif()
  find_program(KV_XVFB_RUN xvfb-run)
  if(NOT TARGET ${target} OR NOT KV_XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${KV_XVFB_RUN} -a -s "-screen 0 ${ARG_SCREEN}x24" $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;OMP_WAIT_POLICY=passive"
    TIMEOUT 120)
endfunction()
