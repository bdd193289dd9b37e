// Every real AAF file opens, walks, and reads back the same entries and bytes as an
// independent reader (olefile) sees.
#include "vellum/compound_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace vellum {
namespace {

namespace fs = std::filesystem;

fs::path fixtures_dir() {
    if (const char* env = std::getenv("AAF_FIXTURES_DIR"))
        return env;
    return AAF_FIXTURES_DIR;
}

std::vector<fs::path> fixture_files() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fixtures_dir(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".aaf")
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

std::uint64_t fnv1a64(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (auto b : bytes)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

std::string quote_arg(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Entry lines per file as the independent reader prints them.
std::map<std::string, std::set<std::string>> reference_listing(const std::vector<fs::path>& files) {
    std::string cmd = "/usr/bin/python3 " + quote_arg(VELLUM_REFERENCE_LISTER);
    for (const auto& f : files)
        cmd += " " + quote_arg(f.string());
    std::map<std::string, std::set<std::string>> out;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe)
        return out;
    std::string current;
    char line[4096];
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

std::string fmt_line(ObjectType type, std::uint64_t len, std::uint64_t hash, const std::string& path) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %llu %llx ", static_cast<unsigned long long>(len),
                  static_cast<unsigned long long>(hash));
    return to_string(type) + std::string(buf) + path;
}

struct Walked {
    std::set<std::string> lines;
    std::vector<std::string> order;
    std::string error;
};

Walked walk_and_read(const fs::path& path) {
    Walked w;
    auto file = CompoundFile::open_path(path);
    if (!file) {
        w.error = file.error().message();
        return w;
    }
    auto entries = file->walk();
    while (auto e = entries.next()) {
        std::uint64_t hash = 0;
        if (e->type == ObjectType::stream) {
            auto stream = file->open_stream(e->path);
            if (!stream) {
                w.error = e->path + ": " + stream.error().message();
                return w;
            }
            auto bytes = stream->read_to_end();
            if (!bytes) {
                w.error = e->path + ": " + bytes.error().message();
                return w;
            }
            if (bytes->size() != e->stream_len) {
                w.error = e->path + ": read " + std::to_string(bytes->size()) + " bytes";
                return w;
            }
            hash = fnv1a64(*bytes);
        }
        w.lines.insert(fmt_line(e->type, e->stream_len, hash, e->path));
        w.order.push_back(e->path);
    }
    return w;
}

TEST(RealFiles, OpenWalkAndReadLikeAnIndependentReader) {
    const auto files = fixture_files();
    if (files.empty())
        GTEST_SKIP() << "no AAF fixtures in " << fixtures_dir();
    const auto reference = reference_listing(files);
    ASSERT_EQ(reference.size(), files.size()) << "the reference reader (python3-olefile) did not run";

    std::set<std::uint32_t> sector_sizes;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const Walked w = walk_and_read(path);
        ASSERT_EQ(w.error, "");
        ASSERT_FALSE(w.order.empty());
        EXPECT_EQ(w.order.front(), "/");
        const auto& ref = reference.at(path.string());
        EXPECT_EQ(w.lines, ref);
        auto file = CompoundFile::open_path(path);
        ASSERT_TRUE(file.ok());
        sector_sizes.insert(file->sector_size());
    }
    EXPECT_EQ(sector_sizes, (std::set<std::uint32_t>{512, 4096}));
}

} // namespace
} // namespace vellum
