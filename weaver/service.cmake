# The weaver program: command line, service log, HTTP server and routes, and their tests.
find_package(Boost 1.74 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

# The command line and the one-shot parse, and the loader of the service module.
add_library(weaver_program STATIC
  src/server/cli.cpp
  src/server/program.cpp
  src/server/service_module.cpp)
target_link_libraries(weaver_program PUBLIC weaver_parse PRIVATE ${CMAKE_DL_LIBS})
suite_warnings(weaver_program)

# The HTTP server and its routes, with the units they call beyond the parse path.
add_library(weaver_routes STATIC
  src/server/app.cpp
  src/essence/extract_routes.cpp
  src/server/audio_routes.cpp
  src/server/disposition.cpp
  src/server/record_body.cpp
  src/server/check_route.cpp
  src/server/content_decoding.cpp
  src/server/http.cpp
  src/server/json_body.cpp
  src/server/rename_tracks.cpp
  src/server/routes.cpp
  src/server/server.cpp)
target_link_libraries(weaver_routes
  PUBLIC weaver_media nlohmann_json::nlohmann_json Boost::headers Threads::Threads
  PRIVATE ZLIB::ZLIB PkgConfig::BROTLIDEC PkgConfig::ZSTD ICU::uc)
# Beast on one thread per io_context: no locking inside each worker's loop.
target_compile_definitions(weaver_routes PUBLIC BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
set_target_properties(weaver_routes PROPERTIES POSITION_INDEPENDENT_CODE ON)
suite_warnings(weaver_routes)
suite_precompile(weaver_routes <nlohmann/json.hpp>)

# The whole service in one process, for the tests of its routes.
add_library(weaver_service INTERFACE)
target_link_libraries(weaver_service INTERFACE weaver_routes weaver_program weaver_core)

# ... and as the module the program loads when it serves. The module leaves the parse path and
# vellum to the program, which exports them, so that the log and every other shared state
# exist once.
add_library(weaver_service_module MODULE src/server/service_entry.cpp)
target_link_libraries(weaver_service_module PRIVATE weaver_routes)
set_target_properties(weaver_service_module PROPERTIES
  OUTPUT_NAME weaver_service
  PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/weaver")
suite_warnings(weaver_service_module)

add_executable(weaver src/main.cpp)
target_link_libraries(weaver PRIVATE weaver_program)
# Names in the failure report's call stack, and the module's references into the program, need
# the program's symbols exported. Bound within the program at link time, they cost the loader
# no symbol look-ups at start. The parse path and vellum go in whole, since the module may use
# any of them; libraries the program itself does not call are not loaded.
set_target_properties(weaver PROPERTIES ENABLE_EXPORTS ON
                                        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/weaver")
target_link_options(weaver PRIVATE LINKER:-Bsymbolic LINKER:--as-needed LINKER:--whole-archive
                    $<TARGET_FILE:weaver_parse> $<TARGET_FILE:vellum> LINKER:--no-whole-archive)
# Of ICU the parse path needs only the upper case of vellum's name order, whose tables are
# compiled into its code: taken from the static library, right after vellum, and kept out of
# the program's exports (the module has the shared library), a parse maps neither libicuuc nor
# the 30 MB of ICU data.
find_library(WEAVER_ICU_UC_ARCHIVE NAMES libicuuc.a)
if(WEAVER_ICU_UC_ARCHIVE)
  target_link_options(weaver PRIVATE "${WEAVER_ICU_UC_ARCHIVE}" LINKER:--exclude-libs,libicuuc.a)
endif()
add_dependencies(weaver weaver_service_module)
suite_warnings(weaver)

if(SUITE_BUILD_READER_TESTS)
  add_executable(weaver_server_tests
    tests/server/cli_test.cpp
    tests/server/json_body_test.cpp
    tests/server/logging_test.cpp
    tests/server/routes_test.cpp
    tests/server/program_test.cpp
    tests/server/check_route_test.cpp)
  target_link_libraries(weaver_server_tests PRIVATE weaver_service ZLIB::ZLIB PkgConfig::BROTLIDEC
                        PkgConfig::ZSTD GTest::gtest_main GTest::gmock)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  target_link_libraries(weaver_server_tests PRIVATE PkgConfig::BROTLIENC)
  suite_build_paths(weaver_server_tests WEAVER_EXE "$<TARGET_FILE:weaver>"
    AAF_FIXTURES_DIR "${AAF_FIXTURES_DIR}")
  add_dependencies(weaver_server_tests weaver)
  set_target_properties(weaver_server_tests PROPERTIES ENABLE_EXPORTS ON)
  suite_warnings(weaver_server_tests)
  suite_precompile(weaver_server_tests <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
  gtest_discover_tests(weaver_server_tests DISCOVERY_TIMEOUT 30)

  # The audio routes through the application's request handling.
  add_executable(weaver_audio_route_tests tests/audio/routes_test.cpp
                                         tests/audio/disposition_test.cpp)
  target_include_directories(weaver_audio_route_tests PRIVATE tests)
  target_link_libraries(weaver_audio_route_tests PRIVATE weaver_service GTest::gtest_main GTest::gmock)
  suite_build_paths(weaver_audio_route_tests AAF_FIXTURES_DIR "${AAF_FIXTURES_DIR}")
  suite_warnings(weaver_audio_route_tests)
  suite_precompile(weaver_audio_route_tests <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>)
  gtest_discover_tests(weaver_audio_route_tests DISCOVERY_TIMEOUT 30)
endif()

if(SUITE_BUILD_READER_TESTS)
  # The rename-tracks route through the application, on a copy of a real AAF file.
  add_executable(weaver_rename_tracks_tests tests/server/rename_tracks_test.cpp)
  target_link_libraries(weaver_rename_tracks_tests PRIVATE weaver_service GTest::gtest_main)
  suite_build_paths(weaver_rename_tracks_tests AAF_FIXTURES_DIR "${AAF_FIXTURES_DIR}")
  suite_warnings(weaver_rename_tracks_tests)
  gtest_discover_tests(weaver_rename_tracks_tests DISCOVERY_TIMEOUT 30)

  # Essence extraction: embedded and linked media, merging, trimming, output folders, routes.
  add_executable(weaver_essence_tests tests/essence/extract_test.cpp)
  target_include_directories(weaver_essence_tests PRIVATE tests)
  target_link_libraries(weaver_essence_tests PRIVATE weaver_service PkgConfig::LIBZIP PkgConfig::SNDFILE
                        GTest::gtest_main GTest::gmock)
  suite_build_paths(weaver_essence_tests AAF_FIXTURES_DIR "${AAF_FIXTURES_DIR}")
  suite_warnings(weaver_essence_tests)
  suite_gtests(weaver_essence_tests WHOLE_UNDER_SANITIZERS DISCOVERY_TIMEOUT 30)
endif()
