// The real AAF files that tests and benchmarks read.
#pragma once

#include <filesystem>
#include <vector>

namespace vellum::testkit {

// AAF_FIXTURES_DIR from the environment, else the folder the build was configured with.
std::filesystem::path fixtures_dir();
// Every *.aaf below it, sorted; empty when the folder is absent.
std::vector<std::filesystem::path> fixture_files();
// A file below the folder by its relative path.
std::filesystem::path fixture(const std::string& relative);

} // namespace vellum::testkit
