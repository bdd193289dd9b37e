// What the tests of rewriting share: a small file with streams on both sides of the
// mini-stream cutoff, a reader of whole streams, scratch folders and a full disk.
#pragma once

#include "cfb_builder.hpp"

#include "common/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace vellum::testkit {

// Root: A {b (100 bytes), C (5000 bytes)}, Z (10 bytes), big (9000 bytes).
inline Cfb sample_streams(std::uint32_t sector_size = 512) {
    return build_cfb({Node::dir(u"A", {Node::stream(u"b", pattern_bytes(100, 1)),
                                       Node::stream(u"C", pattern_bytes(5000, 2))}),
                      Node::stream(u"Z", pattern_bytes(10, 3)),
                      Node::stream(u"big", pattern_bytes(9000, 4))},
                     {sector_size});
}

// A whole stream; a failure is reported and gives no bytes.
inline std::vector<std::uint8_t> read_all(const CompoundFile& file, const std::string& path) {
    auto s = file.open_stream(path);
    EXPECT_TRUE(s.ok()) << path;
    if (!s)
        return {};
    auto bytes = s->read_to_end();
    EXPECT_TRUE(bytes.ok()) << path << ": " << (bytes ? "" : bytes.error().message());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

using common::TempDir;

// The names in a folder.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename());
    return out;
}

// Runs `body` with the file-size limit at `limit` bytes (a full disk, for this process):
// writes past it fail with EFBIG.
template <class Body> auto with_file_size_limit(std::uint64_t limit, Body body) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit lowered = old;
    lowered.rlim_cur = limit;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    auto result = body();
    ::setrlimit(RLIMIT_FSIZE, &old);
    return result;
}

} // namespace vellum::testkit
