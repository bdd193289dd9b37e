# The session-text parser: plain C++ without Qt, so the clang fuzz sub-build builds it too.
find_package(nlohmann_json 3 REQUIRED)
add_library(ptsl_session_parser STATIC "${CMAKE_CURRENT_LIST_DIR}/session_parser.cpp")
target_include_directories(ptsl_session_parser PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(ptsl_session_parser PUBLIC common nlohmann_json::nlohmann_json)
suite_warnings(ptsl_session_parser)

if(SUITE_FUZZ_ONLY)
  suite_fuzz_library(ptsl_session_parser)
  suite_fuzz_program(ptsl_session_parser_fuzz
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/fuzz/session_parser_fuzz.cpp" LINK ptsl_session_parser)
  suite_warnings(ptsl_session_parser_fuzz)
elseif(BUILD_TESTING)
  # The parser's tables, and the round trip through the Pro Tools stand-in's session text.
  add_executable(ptsl_session_parser_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_session_text_parser.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_session_text_round_trip.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(ptsl_session_parser_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests")
  target_link_libraries(ptsl_session_parser_tests PRIVATE ptsl_session_parser protools_standin_core
                                                          GTest::gtest_main)
  target_compile_definitions(ptsl_session_parser_tests PRIVATE
    AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}" WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
  add_dependencies(ptsl_session_parser_tests weaver)
  suite_warnings(ptsl_session_parser_tests)
  gtest_discover_tests(ptsl_session_parser_tests DISCOVERY_TIMEOUT 30)
endif()
