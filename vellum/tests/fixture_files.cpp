/*
 * Locates the fixture folder and the AAF files below it, looking both up afresh on each call.
 */
#include "fixture_files.hpp"
#include "common/build_paths.hpp"

#include <algorithm>
#include <cstdlib>

namespace vellum::testkit {

namespace fs = std::filesystem;

fs::path fixtures_dir() {
    if (const char* env = std::getenv("AAF_FIXTURES_DIR"))
        return env;
    return AAF_FIXTURES_DIR;
}

std::vector<fs::path> fixture_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error code replaces exceptions: a missing folder gives an empty list, and an error
    // during the walk ends it with the files found so far.
    for (fs::recursive_directory_iterator it(fixtures_dir(), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".aaf")
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

fs::path fixture(const std::string& relative) {
    return fixtures_dir() / relative;
}

} // namespace vellum::testkit
