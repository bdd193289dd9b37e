# Runs the AAF loading and navigation fuzz target for a bounded time, with the seeds of the
# compound-file fuzz target (small files and compact copies of real AAF files).
set(WEAVER_CORPUS "${CMAKE_BINARY_DIR}/weaver_fuzz_corpus")
file(MAKE_DIRECTORY "${WEAVER_CORPUS}")
suite_fuzz_test(weaver_fuzz "${SUITE_FUZZ_BIN}/weaver/weaver_fuzz" -max_total_time=${FUZZ_SECONDS}
                -max_len=65536 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1
                "${WEAVER_CORPUS}" "${CMAKE_BINARY_DIR}/vellum_fuzz_seeds")
set_tests_properties(weaver_fuzz PROPERTIES FIXTURES_REQUIRED vellum_seeds)

# Request bodies: every content coding, then the JSON reader of the AAF routes.
set(WEAVER_BODY_CORPUS "${CMAKE_BINARY_DIR}/weaver_body_fuzz_corpus")
file(MAKE_DIRECTORY "${WEAVER_BODY_CORPUS}")
suite_fuzz_test(weaver_body_fuzz "${SUITE_FUZZ_BIN}/weaver/weaver_body_fuzz"
                -max_total_time=${FUZZ_SECONDS} -max_len=4096 -rss_limit_mb=2048 -timeout=20
                -print_final_stats=1
                "${WEAVER_BODY_CORPUS}" "${CMAKE_SOURCE_DIR}/weaver/fuzz/body_corpus")

# WAV files: the metadata chunk walk and the waveform reading.
set(WEAVER_WAV_CORPUS "${CMAKE_BINARY_DIR}/weaver_wav_fuzz_corpus")
file(MAKE_DIRECTORY "${WEAVER_WAV_CORPUS}")
suite_fuzz_test(weaver_wav_fuzz "${SUITE_FUZZ_BIN}/weaver/weaver_wav_fuzz"
                -max_total_time=${FUZZ_SECONDS} -max_len=8192 -rss_limit_mb=2048 -timeout=20
                -print_final_stats=1 "${WEAVER_WAV_CORPUS}")
