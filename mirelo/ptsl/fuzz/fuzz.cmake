# Runs the session-text parser fuzzer built by the clang sub-build for a bounded time.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/ptsl_session_text_parser_fuzz_corpus)
suite_fuzz_test(ptsl_session_text_parser_fuzz ${SUITE_FUZZ_BIN}/mirelo/ptsl_session_text_parser_fuzz
                -max_total_time=${FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                ${CMAKE_BINARY_DIR}/ptsl_session_text_parser_fuzz_corpus
                ${CMAKE_SOURCE_DIR}/mirelo/ptsl/fuzz/corpus)
