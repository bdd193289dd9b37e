# Pro Tools as a process: starting it and waiting until it answers, opening a session in it,
# and the session watch, with their tests against the stand-in and the macOS command stand-ins.
add_library(mirelo_protools STATIC
  src/providers/pt_session_watch_provider.cpp
  src/services/outside_command.cpp
  src/services/protools_service.cpp
  src/utils/pt_session_watch.cpp)
target_link_libraries(mirelo_protools PUBLIC mirelo_core mirelo_pstl QCoro6::Core)
suite_warnings(mirelo_protools)

if(BUILD_TESTING)
  add_executable(protools_process_tests
    tests/ptsl/test_protools_process.cpp
    tests/ptsl/test_pt_session_watch.cpp
    tests/ptsl/test_pstl_tracks_scripted.cpp
    ptsl/tests/main.cpp
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(protools_process_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_SOURCE_DIR}/ptsl/tests")
  target_link_libraries(protools_process_tests PRIVATE mirelo_protools protools_standin_core
                                                       GTest::gtest GTest::gmock)
  target_compile_definitions(protools_process_tests PRIVATE
    MACOS_STANDINS_DIR="${CMAKE_SOURCE_DIR}/tools/macos"
    PT_STANDIN_PROGRAM="$<TARGET_FILE:protools-standin>")
  add_dependencies(protools_process_tests protools-standin)
  suite_warnings(protools_process_tests)
  gtest_discover_tests(protools_process_tests DISCOVERY_TIMEOUT 30)
endif()
