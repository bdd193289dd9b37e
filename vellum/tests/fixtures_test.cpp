// Every real AAF file opens, walks, and reads back the same entries and bytes as an
// independent reader (olefile) sees.
#include "fixture_files.hpp"
#include "reference_reader.hpp"
#include "rewrite_helpers.hpp"

#include "vellum/compound_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <csignal>
#include <sys/resource.h>

namespace vellum {
namespace {

namespace fs = std::filesystem;

using common::TempDir;
using testkit::fixture_files;
using testkit::fixtures_dir;
using testkit::fnv1a64;
using testkit::reference_listing;

// Builds one line of type, length, hexadecimal hash and path. It must match the reference listing
// character for character, since the tests compare whole lines.
std::string fmt_line(ObjectType type, std::uint64_t len, std::uint64_t hash,
                     const std::string& path) {
    // Two 64-bit numbers need at most 20 decimal and 16 hexadecimal digits, plus three spaces and
    // the terminator: 40 bytes. The path has no such bound and is appended outside the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, " %llu %llx ", static_cast<unsigned long long>(len),
                  static_cast<unsigned long long>(hash));
    return to_string(type) + std::string(buf) + path;
}

// The set compares entries whatever order the other reader lists them in, while the vector keeps
// the walk order. An empty error means that every entry was read.
struct Walked {
    std::set<std::string> lines;
    std::vector<std::string> order;
    std::string error;
};

// Stops at the first failure, with the entry's path in the message; lines and order then hold only
// the entries before it.
Walked walk_and_read(const fs::path& path) {
    Walked w;
    auto file = CompoundFile::open_path(path);
    if (!file) {
        w.error = file.error().message();
        return w;
    }
    auto entries = file->walk();
    while (auto e = entries.next()) {
        // Stays zero for entries that are not streams, as they have no bytes to hash.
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
            // Checks the bytes read against the length in the directory entry, so a short read is
            // reported as such and not as a puzzling hash difference.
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
    // A shorter listing means that the other reader failed, and the lookups by path below would
    // then throw.
    ASSERT_EQ(reference.size(), files.size())
        << "the reference reader (python3-olefile) did not run";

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
    // The fixtures must cover both sector sizes between them, so a set with only one of them fails
    // here.
    EXPECT_EQ(sector_sizes, (std::set<std::uint32_t>{512, 4096}));
}

// A stream that cannot be read fails the test but does not stop the walk; its path is just absent
// from the result.
std::map<std::string, std::vector<std::uint8_t>> read_streams(const CompoundFile& file) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    auto entries = file.walk();
    while (auto e = entries.next()) {
        if (e->type != ObjectType::stream)
            continue;
        auto s = file.open_stream(e->path);
        EXPECT_TRUE(s.ok()) << e->path;
        if (!s)
            continue;
        auto bytes = s->read_to_end();
        EXPECT_TRUE(bytes.ok()) << e->path;
        if (bytes)
            out[e->path] = std::move(*bytes);
    }
    return out;
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    // The shifted term changes the pattern every 256 bytes, where i * 7 alone would repeat. With
    // seed 1, byte 0 is 1 and byte 256 is 2, so sectors read back in the wrong order show up.
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    return v;
}

// Sets the final length before writing, so a stream that crosses the cutoff does so in set_len,
// and one of unchanged size is overwritten without being cut first.
Result<void> replace_stream(CompoundFile& file, const std::string& path,
                            const std::vector<std::uint8_t>& bytes) {
    auto s = file.open_stream(path);
    if (!s)
        return s.error();
    if (auto r = s->set_len(bytes.size()); !r)
        return r;
    // Puts the position at the front, so the write does not depend on where set_len left it.
    if (auto r = s->rewind(); !r)
        return r;
    if (auto r = s->write_all(bytes); !r)
        return r;
    return s->flush();
}

// Copies every fixture, rewrites a few of its streams (grown past the mini-stream cutoff,
// shrunk below it, rewritten at the same size), and checks every stream afterwards with
// vellum and with the independent reader.
TEST(RealFiles, RewrittenCopiesReadBackEverywhere) {
    const auto files = fixture_files();
    if (files.empty())
        GTEST_SKIP() << "no AAF fixtures in " << fixtures_dir();
    TempDir tmp;
    std::vector<fs::path> copies;
    std::map<std::string, std::map<std::string, std::vector<std::uint8_t>>> expected;
    int index = 0;
    for (const auto& src : files) {
        SCOPED_TRACE(src.string());
        // Every other file is rewritten in place, the rest through a copy renamed on commit.
        const bool in_place = index % 2 == 0;
        const fs::path copy = tmp.path() / (std::to_string(index++) + ".aaf");
        // Only the in-place case needs a copy made beforehand; rewrite_copy makes its own from the
        // source. Neither way writes to the fixture.
        if (in_place)
            fs::copy_file(src, copy);
        auto file = in_place ? CompoundFile::open_rw(copy) : CompoundFile::rewrite_copy(src, copy);
        ASSERT_TRUE(file.ok()) << file.error().message();
        auto streams = read_streams(*file);
        std::string grow, shrink, same;
        // Each stream gets at most one role, in path order. Sizes 100, 5000 and 200 become grow,
        // shrink and same; a second large stream can also become same. Empty streams get none.
        for (const auto& [path, bytes] : streams) {
            if (grow.empty() && bytes.size() < 4096 && bytes.size() > 0)
                grow = path;
            else if (shrink.empty() && bytes.size() >= 4096)
                shrink = path;
            else if (same.empty() && bytes.size() > 0)
                same = path;
        }
        // Every fixture needs a small non-empty stream, while the other two roles may stay
        // unfilled.
        ASSERT_FALSE(grow.empty());
        // The map is changed first and then serves twice: as the source of the bytes written below
        // and as the expected content of the whole file.
        streams[grow] = pattern(6000, 1);
        if (!shrink.empty())
            streams[shrink] = pattern(100, 2);
        if (!same.empty())
            streams[same] = pattern(streams[same].size(), 3);
        for (const auto& path : {grow, shrink, same}) {
            if (path.empty())
                continue;
            auto r = replace_stream(*file, path, streams[path]);
            ASSERT_TRUE(r.ok()) << path << ": " << r.error().message();
        }
        // Both kinds of file are committed, but only the rewritten copy depends on it to appear
        // under its final name.
        ASSERT_TRUE(file->commit().ok());
        expected[copy.string()] = std::move(streams);
        copies.push_back(copy);
    }

    // Runs after the loop, when each file object has been destroyed, so the other reader sees
    // finished files.
    const auto reference = reference_listing(copies);
    ASSERT_EQ(reference.size(), copies.size())
        << "the reference reader (python3-olefile) did not run";
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.string());
        auto file = CompoundFile::open_path(copy);
        ASSERT_TRUE(file.ok()) << file.error().message();
        // Covers the untouched streams as well as the rewritten ones, so damage to a neighbour is
        // caught.
        EXPECT_EQ(read_streams(*file), expected[copy.string()]);
        const Walked w = walk_and_read(copy);
        ASSERT_EQ(w.error, "");
        EXPECT_EQ(w.lines, reference.at(copy.string()));
    }
}

// A target that cannot grow (the file-size limit stands in for a full disk): the failure
// reaches the caller and the source file is untouched.
TEST(RealFiles, WriteFailureReachesTheCaller) {
    const auto files = fixture_files();
    if (files.empty())
        GTEST_SKIP() << "no AAF fixtures in " << fixtures_dir();
    const fs::path& src = files.front();
    const auto before = fs::file_size(src);
    TempDir tmp;
    const fs::path copy = tmp.path() / "full.aaf";
    fs::copy_file(src, copy);

    // By default this signal kills the process when a write passes the limit. Once ignored, the
    // write fails with EFBIG instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // Only the soft limit is lowered, to the copy's present size, so the file cannot grow at all.
    // The hard limit stays as it was, which lets the old value be restored without privileges.
    limit.rlim_cur = fs::file_size(copy);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);

    // Declared outside the block so that the result outlives the file, which is closed while the
    // limit still holds.
    Result<void> r;
    {
        auto file = CompoundFile::open_rw(copy);
        ASSERT_TRUE(file.ok());
        auto streams = read_streams(*file);
        ASSERT_FALSE(streams.empty());
        // 2 << 20 is 2097152 bytes, written to the first stream in path order.
        r = replace_stream(*file, streams.begin()->first, pattern(2 << 20, 9));
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::os);
    // The system's own error code must arrive unchanged, not just some failure.
    EXPECT_EQ(r.error().os_code(), EFBIG);
    EXPECT_EQ(fs::file_size(src), before);
    auto original = CompoundFile::open_path(src);
    EXPECT_TRUE(original.ok());
}

} // namespace
} // namespace vellum
