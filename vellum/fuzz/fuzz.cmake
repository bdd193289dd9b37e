# Runs the compound-file fuzz target (built by the clang sub-build) for a bounded time,
# seeded with small files made by the test writer and from real AAF files.
set(VELLUM_SEEDS "${CMAKE_BINARY_DIR}/vellum_fuzz_seeds")
set(VELLUM_CORPUS "${CMAKE_BINARY_DIR}/vellum_fuzz_corpus")
file(MAKE_DIRECTORY "${VELLUM_CORPUS}")
add_test(NAME vellum_fuzz_seeds
         COMMAND vellum_make_seeds "${VELLUM_SEEDS}" "${AAF_FIXTURES_DIR}")
set_tests_properties(vellum_fuzz_seeds PROPERTIES FIXTURES_SETUP vellum_seeds)
suite_fuzz_test(vellum_fuzz "${SUITE_FUZZ_BIN}/vellum/vellum_fuzz" -max_total_time=${FUZZ_SECONDS}
                -max_len=65536 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1
                "${VELLUM_CORPUS}" "${VELLUM_SEEDS}")
set_tests_properties(vellum_fuzz PROPERTIES FIXTURES_REQUIRED vellum_seeds)
