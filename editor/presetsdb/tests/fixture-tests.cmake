# The exchange tests (suites named Exchange*) run one at a time against
# loopback MariaDB servers of their own, started by a set-up test and stopped
# by a clean-up test in the build tree's exchange-server folder (the tests
# find it through KV_BUILD_DIR). Where the servers cannot start the tests
# skip themselves (GTEST_SKIP), and ctest counts them as not run.
set(_exchange_dir ${CMAKE_BINARY_DIR}/exchange-server)
set(_exchange_script ${CMAKE_CURRENT_LIST_DIR}/exchange-server.sh)
add_test(NAME exchange_server_start COMMAND bash ${_exchange_script} start ${_exchange_dir})
add_test(NAME exchange_server_stop COMMAND bash ${_exchange_script} stop ${_exchange_dir})
set_tests_properties(exchange_server_start PROPERTIES FIXTURES_SETUP exchange_db TIMEOUT 600)
set_tests_properties(exchange_server_stop PROPERTIES FIXTURES_CLEANUP exchange_db TIMEOUT 120)

set(KV_FIXTURE_TESTS "^Exchange")
set(KV_FIXTURE_PROPERTIES
  [=[FIXTURES_REQUIRED exchange_db RESOURCE_LOCK exchange_db SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"]=])
