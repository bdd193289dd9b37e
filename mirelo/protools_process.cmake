# Pro Tools as a process: starting it and waiting until it answers, opening a session in it,
# and the session watch, with their tests against the stand-in and the macOS command stand-ins.
add_library(mirelo_protools STATIC
  src/providers/pt_session_watch_provider.cpp
  src/services/protools_service.cpp
  src/utils/pt_session_watch.cpp)
target_link_libraries(mirelo_protools PUBLIC mirelo_core mirelo_pstl QCoro6::Core)
suite_warnings(mirelo_protools)

if(BUILD_TESTING)
  pstl_test(protools_process_tests MACOS LIBRARIES mirelo_protools GTest::gmock
    SOURCES tests/ptsl/test_protools_process.cpp tests/ptsl/test_pt_session_watch.cpp
            tests/ptsl/test_pstl_tracks_scripted.cpp ptsl/tests/main.cpp
    DEFINITIONS PT_STANDIN_PROGRAM="$<TARGET_FILE:protools-standin>"
    DEPENDS protools-standin)
endif()
