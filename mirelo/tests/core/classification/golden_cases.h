// Golden cases of the classification's timeline stages: each file holds a small session
// description, the stages to run on it, and the description and log lines they must give.
// Run the tests with MIRELO_UPDATE_GOLDENS=1 to write what the stages give now into the files
// (review the diff before committing it).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirelo::testing_support {

// The case files of a folder below the goldens folder, sorted by name.
std::vector<std::filesystem::path> goldenCaseFiles(const std::string& folder);

// A test name made of the file's stem.
std::string goldenCaseName(const std::filesystem::path& file);

// Runs one case file and reports any difference as a test failure.
void runGoldenCase(const std::filesystem::path& file);

} // namespace mirelo::testing_support

// Defines the test suite `suite` with one test `Matches` per case file of the folder below the
// goldens folder, each instance named after its file.
#define GOLDEN_CASE_TESTS(suite, folder)                                                           \
    class suite : public ::testing::TestWithParam<std::filesystem::path> {};                       \
    TEST_P(suite, Matches) {                                                                       \
        ::mirelo::testing_support::runGoldenCase(GetParam());                                      \
    }                                                                                              \
    INSTANTIATE_TEST_SUITE_P(                                                                      \
        Cases, suite, ::testing::ValuesIn(::mirelo::testing_support::goldenCaseFiles(folder)),     \
        [](const auto& test) { return ::mirelo::testing_support::goldenCaseName(test.param); })
