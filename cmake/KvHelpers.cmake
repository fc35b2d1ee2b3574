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
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive")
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

# kv_add_xvfb_test(<name> <test-target> <gtest-filter>) : runs the tests of
# the filter once more on an X server of their own (Xvfb, the xcb
# platform), where screenshot tests grab the screen instead of rendering
# off screen. Nothing when xvfb-run or the target is missing.
function(kv_add_xvfb_test name target filter)
  find_program(KV_XVFB_RUN xvfb-run)
  if(NOT TARGET ${target} OR NOT KV_XVFB_RUN)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${KV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;OMP_WAIT_POLICY=passive"
    TIMEOUT 120)
endfunction()
