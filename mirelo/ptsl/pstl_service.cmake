# The Pro Tools service over the shared PTSL client, with its tests against the stand-in.
add_library(mirelo_pstl STATIC "${CMAKE_CURRENT_LIST_DIR}/pstl_service.cpp"
                               "${CMAKE_CURRENT_LIST_DIR}/pstl_tracks.cpp"
                               "${CMAKE_CURRENT_LIST_DIR}/script_action.cpp")
target_sources(mirelo_pstl PRIVATE "${CMAKE_CURRENT_LIST_DIR}/pstl_stereo.cpp"
                                   "${CMAKE_CURRENT_LIST_DIR}/pstl_reorder.cpp"
                                   "${CMAKE_CURRENT_LIST_DIR}/pstl_templates.cpp"
                                   "${CMAKE_CURRENT_LIST_DIR}/pstl_movements.cpp")
target_sources(mirelo_pstl PRIVATE "${CMAKE_CURRENT_LIST_DIR}/pstl_import.cpp")
# Outside programs (osascript, pgrep, open) by name, with a time limit.
target_sources(mirelo_pstl PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src/services/outside_command.cpp")
target_link_libraries(mirelo_pstl PUBLIC mirelo_ptsl ptsl_session_parser mirelo_core)
suite_warnings(mirelo_pstl)

if(BUILD_TESTING)
  add_executable(pstl_service_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_service.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_tracks.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_service_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_SOURCE_DIR}/ptsl/tests")
  target_link_libraries(pstl_service_tests PRIVATE mirelo_pstl protools_standin_core GTest::gtest GTest::gmock)
  # The backup imports AAFs: the stand-in reads them with the real weaver.
  target_compile_definitions(pstl_service_tests PRIVATE AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}")
  if(TARGET weaver)
    target_compile_definitions(pstl_service_tests PRIVATE WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
    add_dependencies(pstl_service_tests weaver)
  endif()
  suite_warnings(pstl_service_tests)
  gtest_discover_tests(pstl_service_tests DISCOVERY_TIMEOUT 30)

  # The scripted actions through the osascript stand-in of tools/macos.
  add_executable(script_action_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_script_action.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tests/main.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(script_action_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_LIST_DIR}/tests")
  target_compile_definitions(script_action_tests PRIVATE
    MACOS_STANDINS_DIR="${CMAKE_SOURCE_DIR}/tools/macos")
  target_link_libraries(script_action_tests PRIVATE mirelo_pstl protools_standin_core GTest::gtest)
  suite_warnings(script_action_tests)
  gtest_discover_tests(script_action_tests DISCOVERY_TIMEOUT 30)

  # Stereo combining and track reordering on the stand-in.
  add_executable(pstl_stereo_reorder_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_stereo_reorder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tests/main.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_stereo_reorder_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl"
    "${CMAKE_CURRENT_LIST_DIR}/tests")
  target_link_libraries(pstl_stereo_reorder_tests PRIVATE mirelo_pstl protools_standin_core
                                                          GTest::gtest)
  target_compile_definitions(pstl_stereo_reorder_tests PRIVATE
    MACOS_STANDINS_DIR="${CMAKE_SOURCE_DIR}/tools/macos")
  suite_warnings(pstl_stereo_reorder_tests)
  gtest_discover_tests(pstl_stereo_reorder_tests DISCOVERY_TIMEOUT 30)

  # The session import against the stand-in, which reads the AAFs with the real weaver.
  add_executable(pstl_import_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_import.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tests/main.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_import_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_LIST_DIR}/tests")
  target_link_libraries(pstl_import_tests PRIVATE mirelo_pstl protools_standin_core GTest::gtest)
  target_compile_definitions(pstl_import_tests PRIVATE AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}"
                                                       MACOS_STANDINS_DIR="${CMAKE_SOURCE_DIR}/tools/macos")
  if(TARGET weaver)
    target_compile_definitions(pstl_import_tests PRIVATE WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
    add_dependencies(pstl_import_tests weaver)
  endif()
  suite_warnings(pstl_import_tests)
  gtest_discover_tests(pstl_import_tests DISCOVERY_TIMEOUT 30)
endif()

if(BUILD_TESTING)
  # Session templates: matching and materialisation on the stand-in.
  add_executable(pstl_templates_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_templates.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tests/main.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_templates_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl"
    "${CMAKE_CURRENT_LIST_DIR}/tests")
  target_link_libraries(pstl_templates_tests PRIVATE mirelo_pstl protools_standin_core GTest::gtest)
  # Importing a template session through the stand-in needs weaver and an AAF to stand for it.
  target_compile_definitions(pstl_templates_tests PRIVATE AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}")
  if(TARGET weaver)
    target_compile_definitions(pstl_templates_tests PRIVATE WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
    add_dependencies(pstl_templates_tests weaver)
  endif()
  suite_warnings(pstl_templates_tests)
  gtest_discover_tests(pstl_templates_tests DISCOVERY_TIMEOUT 30)
endif()

if(BUILD_TESTING)
  # Replaying recorded clip moves on the stand-in.
  add_executable(pstl_movements_tests
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_movements.cpp"
    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl/test_pstl_movements_fixture.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/tests/main.cpp"
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(pstl_movements_tests PRIVATE
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests" "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl"
    "${CMAKE_CURRENT_LIST_DIR}/tests")
  target_link_libraries(pstl_movements_tests PRIVATE mirelo_pstl protools_standin_core
                                                     GTest::gtest)
  # A real AAF imported through weaver.
  target_compile_definitions(pstl_movements_tests PRIVATE
    AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}" WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
  add_dependencies(pstl_movements_tests weaver)
  suite_warnings(pstl_movements_tests)
  gtest_discover_tests(pstl_movements_tests DISCOVERY_TIMEOUT 30)
endif()
