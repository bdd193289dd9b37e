# The session-text parser: plain C++ without Qt, so the clang fuzz sub-build builds it too.
find_package(nlohmann_json 3 REQUIRED)
add_library(ptsl_session_text_parser STATIC "${CMAKE_CURRENT_LIST_DIR}/session_text_parser.cpp")
target_include_directories(ptsl_session_text_parser PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(ptsl_session_text_parser PUBLIC common nlohmann_json::nlohmann_json)
suite_warnings(ptsl_session_text_parser)

if(SUITE_FUZZ_ONLY)
  suite_fuzz_library(ptsl_session_text_parser)
  suite_fuzz_program(ptsl_session_text_parser_fuzz
    SOURCES "${CMAKE_CURRENT_LIST_DIR}/fuzz/session_text_parser_fuzz.cpp"
    LINK ptsl_session_text_parser)
  suite_warnings(ptsl_session_text_parser_fuzz)
endif()
