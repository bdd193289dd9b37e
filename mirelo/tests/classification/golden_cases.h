// Golden cases of the classification's timeline stages: each file holds a small session
// description, the stages to run on it, and the description and log lines they must give.
// Run the tests with MIRELO_UPDATE_GOLDENS=1 to write what the stages give now into the files
// (review the diff before committing it).
#pragma once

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
