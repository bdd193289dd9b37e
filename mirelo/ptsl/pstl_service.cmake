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

# A test program of the Pro Tools operations against the stand-in in the same process.
# WEAVER: it imports real AAFs, which the stand-in reads with weaver; MACOS: it runs the macOS
# command stand-ins of tools/macos. LIBRARIES are linked beside mirelo_pstl; DEFINITIONS and
# DEPENDS are the program's own further compile definitions and build dependencies.
function(pstl_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WEAVER;MACOS" "" "SOURCES;LIBRARIES;DEFINITIONS;DEPENDS")
  add_executable(${name} ${arg_SOURCES}
    "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests/support.cpp")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tools/protools_standin/tests"
    "${CMAKE_SOURCE_DIR}/mirelo/tests/ptsl" "${CMAKE_SOURCE_DIR}/mirelo/ptsl/tests")
  target_link_libraries(${name} PRIVATE mirelo_pstl protools_standin_core GTest::gtest
                                        ${arg_LIBRARIES})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  if(arg_MACOS)
    target_compile_definitions(${name} PRIVATE MACOS_STANDINS_DIR="${CMAKE_SOURCE_DIR}/tools/macos")
  endif()
  if(arg_WEAVER)
    target_compile_definitions(${name} PRIVATE AAF_FIXTURES_DIR="${AAF_FIXTURES_DIR}")
    if(TARGET weaver)
      target_compile_definitions(${name} PRIVATE WEAVER_PROGRAM="$<TARGET_FILE:weaver>")
      add_dependencies(${name} weaver)
    endif()
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  suite_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30)
endfunction()

if(BUILD_TESTING)
  set(pstl_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests/ptsl")
  set(pstl_test_main "${CMAKE_CURRENT_LIST_DIR}/tests/main.cpp")
  # The service and its track operations (the backup imports AAFs).
  pstl_test(pstl_service_tests WEAVER LIBRARIES GTest::gmock
    SOURCES "${pstl_tests}/test_pstl_service.cpp" "${pstl_tests}/test_pstl_tracks.cpp")
  # The scripted actions through the osascript stand-in.
  pstl_test(script_action_tests MACOS
    SOURCES "${pstl_tests}/test_script_action.cpp" "${pstl_test_main}")
  # Stereo combining and track reordering.
  pstl_test(pstl_stereo_reorder_tests MACOS
    SOURCES "${pstl_tests}/test_pstl_stereo_reorder.cpp" "${pstl_test_main}")
  # The session import.
  pstl_test(pstl_import_tests WEAVER MACOS
    SOURCES "${pstl_tests}/test_pstl_import.cpp" "${pstl_test_main}")
  # Session templates: matching and materialisation (a template session stands for an AAF).
  pstl_test(pstl_templates_tests WEAVER
    SOURCES "${pstl_tests}/test_pstl_templates.cpp" "${pstl_test_main}")
  # Replaying recorded clip moves on a real AAF.
  pstl_test(pstl_movements_tests WEAVER
    SOURCES "${pstl_tests}/test_pstl_movements.cpp"
            "${pstl_tests}/test_pstl_movements_fixture.cpp" "${pstl_test_main}")
endif()
