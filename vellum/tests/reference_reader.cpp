/*
 * Runs an external lister over a set of files through a shell pipe and groups its output by file,
 * and hashes bytes so that stream contents can be compared with it. A line starting with "# "
 * names the file to which the lines after it belong.
 */
#include "reference_reader.hpp"
#include "common/build_paths.hpp"

#include <cstdio>

namespace vellum::testkit {
namespace {

// Single quotes stop the shell from expanding anything. A quote inside has to close, escape and
// reopen them: a'b becomes 'a'\''b'.
std::string quote_arg(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (auto b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

std::map<std::string, std::set<std::string>>
reference_listing(const std::vector<std::filesystem::path>& files) {
    // The system python3, which has olefile from Debian (a python3 earlier on PATH may not).
    std::string cmd = "/usr/bin/python3 " + quote_arg(VELLUM_REFERENCE_LISTER);
    for (const auto& f : files)
        cmd += " " + quote_arg(f.string());
    std::map<std::string, std::set<std::string>> out;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe)
        return out;
    std::string current;
    char line[8192];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        if (s.rfind("# ", 0) == 0)
            current = s.substr(2);
        else
            out[current].insert(s);
    }
    ::pclose(pipe);
    return out;
}

} // namespace vellum::testkit
