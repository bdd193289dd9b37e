# Runs the AAF loading and navigation fuzz target for a bounded time, with the seeds of the
# compound-file fuzz target (small files and compact copies of real AAF files).
set(WEAVER_CORPUS "${CMAKE_BINARY_DIR}/weaver_fuzz_corpus")
file(MAKE_DIRECTORY "${WEAVER_CORPUS}")
add_test(NAME weaver_fuzz
         COMMAND "${SUITE_FUZZ_BIN}/weaver/weaver_fuzz" -max_total_time=${FUZZ_SECONDS}
                 -max_len=65536 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1
                 "${WEAVER_CORPUS}" "${CMAKE_BINARY_DIR}/vellum_fuzz_seeds")
set_tests_properties(weaver_fuzz PROPERTIES FIXTURES_REQUIRED vellum_seeds TIMEOUT 600 LABELS fuzz)
