# Runs the blob fuzzer built by the clang sub-build for a bounded time.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/namewright_fuzz_corpus)
suite_fuzz_test(namewright_fuzz ${SUITE_FUZZ_BIN}/namewright/namewright_fuzz
                -max_total_time=${FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                ${CMAKE_BINARY_DIR}/namewright_fuzz_corpus
                ${CMAKE_SOURCE_DIR}/namewright/fuzz/corpus)

# The channel boundary: encoded method calls decoded and dispatched to the plug-in.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/namewright_channel_fuzz_corpus)
suite_fuzz_test(namewright_channel_fuzz ${SUITE_FUZZ_BIN}/namewright/namewright_channel_fuzz
                -max_total_time=${FUZZ_SECONDS} -rss_limit_mb=2048 -timeout=10
                ${CMAKE_BINARY_DIR}/namewright_channel_fuzz_corpus
                ${CMAKE_SOURCE_DIR}/namewright/fuzz/channel_corpus)
