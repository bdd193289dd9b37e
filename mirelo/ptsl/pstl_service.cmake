# The Pro Tools service over the shared PTSL client, with its tests against the stand-in.
add_library(mirelo_pstl STATIC "${CMAKE_CURRENT_LIST_DIR}/pstl_service.cpp"
                               "${CMAKE_CURRENT_LIST_DIR}/pstl_import.cpp")
target_link_libraries(mirelo_pstl PUBLIC mirelo_ptsl ptsl_session_parser mirelo_core)
suite_warnings(mirelo_pstl)

if(BUILD_TESTING)
  add_executable(pstl_service_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_service.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_service_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests")
  target_link_libraries(pstl_service_tests PRIVATE mirelo_pstl protools_standin_core GTest::gtest)
  suite_warnings(pstl_service_tests)
  gtest_discover_tests(pstl_service_tests DISCOVERY_TIMEOUT 30)

  # The session import against the stand-in, which reads the AAFs with the real weaver.
  add_executable(pstl_import_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_import.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_import_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests"
    "${CMAKE_CURRENT_SOURCE_DIR}/ptsl/tests")
  target_link_libraries(pstl_import_tests PRIVATE mirelo_pstl protools_standin_core GTest::gtest)
  target_compile_definitions(pstl_import_tests PRIVATE AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}")
  if(TARGET weaver)
    target_compile_definitions(pstl_import_tests PRIVATE WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
    add_dependencies(pstl_import_tests weaver)
  endif()
  suite_warnings(pstl_import_tests)
  gtest_discover_tests(pstl_import_tests DISCOVERY_TIMEOUT 30)
endif()
