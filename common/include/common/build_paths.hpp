// Paths that test and development programs of a build tree need: the programs they start, the data
// they read, the folders they write for review. The build writes them to build-paths.tsv at the
// root of the build folder (see suite_build_paths in the top CMakeLists); a program finds that file
// in the nearest folder above its own executable, so it runs the same under ctest or started by
// hand.
//
// The paths stay out of the compile commands on purpose: a compiler cache then serves a clone of
// the sources in any other folder, as every CI run is.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view build_paths_file = "build-paths.tsv";

namespace detail {

// Reads "<key>\t<path>" lines; a line without a tab or with an empty key is an error.
inline std::map<std::string, std::string, std::less<>>
read_build_paths(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::map<std::string, std::string, std::less<>> paths;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty())
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos || tab == 0)
            throw std::runtime_error(file.string() + ":" + std::to_string(number) +
                                     ": expected <key><tab><path>");
        paths.insert_or_assign(line.substr(0, tab), line.substr(tab + 1));
    }
    return paths;
}

// The build-paths file of the build tree the running program belongs to.
inline std::filesystem::path find_build_paths() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        throw std::runtime_error("cannot tell where this program is (/proc/self/exe): " +
                                 ec.message());
    for (auto folder = self.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        const auto candidate = folder / build_paths_file;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
        if (folder == folder.root_path())
            break;
    }
    throw std::runtime_error("no " + std::string(build_paths_file) + " in any folder above " +
                             self.string() + ": the program must run from its build tree");
}

} // namespace detail

// The path the build recorded under `key`, as a string that lives as long as the program. Throws
// std::runtime_error naming the file and the key when either is missing.
inline const char* build_path(std::string_view key) {
    static const auto file = detail::find_build_paths();
    static const auto paths = detail::read_build_paths(file);
    const auto found = paths.find(key);
    if (found == paths.end())
        throw std::runtime_error(file.string() + " records no path for " + std::string(key));
    return found->second.c_str();
}

} // namespace common
