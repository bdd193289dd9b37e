// Whole-file reads and writes for the tests' own scratch files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace weaver::test {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace weaver::test
