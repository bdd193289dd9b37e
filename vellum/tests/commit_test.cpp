// A rewrite completes or leaves the target as it was: a copy is renamed over its target only
// on commit, and a write that fails at any step of a change (the file-size limit stands in
// for a full disk) leaves the file readable with its old bytes.
#include "fixture_files.hpp"
#include "rewrite_helpers.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace vellum::testkit {
namespace {

namespace fs = std::filesystem;

// Stream-buffer iterators take raw characters, whitespace included. A path that cannot be opened
// gives an empty vector, not an error.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation matters when the path already holds a longer file: the in-place test restores a grown
// file this way, and no old tail may remain.
void put_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Cutting to zero first means that no old tail survives when the new bytes are fewer. The first
// step to fail ends the change and its error goes to the caller.
Result<void> replace_stream(CompoundFile& file, const std::string& path,
                            const std::vector<std::uint8_t>& bytes) {
    auto s = file.open_stream(path);
    if (!s)
        return s.error();
    if (auto r = s->set_len(0); !r)
        return r;
    if (auto r = s->write_all(bytes); !r)
        return r;
    return s->flush();
}

// Every stream's bytes, by path.
std::map<std::string, std::vector<std::uint8_t>> all_streams(const CompoundFile& file) {
    // Storages are left out, and a map keyed by path lets two files be compared with a plain
    // equality.
    std::map<std::string, std::vector<std::uint8_t>> out;
    auto entries = file.walk();
    while (auto e = entries.next())
        if (e->type == ObjectType::stream)
            out[e->path] = read_all(file, e->path);
    return out;
}

// Two rounds on one target: the first drops the rewritten file without a commit, the second
// commits twice through the same object.
TEST(RewriteCopy, TheTargetChangesOnlyOnCommit) {
    TempDir dir;
    const fs::path target = dir.path() / "file.cfb";
    const auto original = sample_streams().bytes;
    put_file(target, original);
    ::chmod(target.c_str(), 0640);
    {
        auto file = CompoundFile::rewrite_copy(target, target);
        ASSERT_TRUE(file.ok()) << file.error().message();
        ASSERT_TRUE(replace_stream(*file, "/A/b", pattern_bytes(7000, 1)).ok());
        // The copy sits in the target's own folder, and a rename works only within one file
        // system.
        EXPECT_EQ(files_in(dir.path()).size(), 2u); // the target and its copy
    }
    // The block's end has destroyed the file object, which must take its copy with it and leave
    // the target's bytes alone.
    EXPECT_EQ(file_bytes(target), original) << "dropped without commit";
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"file.cfb"});

    auto file = CompoundFile::rewrite_copy(target, target);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(replace_stream(*file, "/A/b", pattern_bytes(7000, 1)).ok());
    ASSERT_TRUE(file->commit().ok());
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"file.cfb"});
    struct stat st {};
    // Commit puts a different file under the target's name, so the permission bits set above must
    // have been carried over to it. The mask 0777 drops the file-type bits that st_mode also
    // holds.
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The committed file stays usable, now under the target's name.
    ASSERT_TRUE(replace_stream(*file, "/Z", pattern_bytes(20, 2)).ok());
    ASSERT_TRUE(file->commit().ok());
    auto reread = CompoundFile::open_path(target);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(read_all(*reread, "/A/b"), pattern_bytes(7000, 1));
    EXPECT_EQ(read_all(*reread, "/Z"), pattern_bytes(20, 2));
    // No step wrote to this stream, so it must come through both commits with the sample's
    // content.
    EXPECT_EQ(read_all(*reread, "/big"), pattern_bytes(9000, 4));
}

// The changes every step-by-step case makes, each one commit: a stream overwritten past the
// mini-stream cutoff, and one grown.
Result<void> rewrite(CompoundFile& file, const std::string& mini, const std::string& regular) {
    {
        // The block closes this stream before the next one is opened. Writing starts at the front
        // without a cut, since 9000 bytes cover any stream below the 4096-byte cutoff whole.
        auto s = file.open_stream(mini);
        if (!s)
            return s.error();
        if (auto r = s->write_all(pattern_bytes(9000, 11)); !r)
            return r;
        if (auto r = s->flush(); !r)
            return r;
    }
    auto s = file.open_stream(regular);
    if (!s)
        return s.error();
    // Only the length changes here and no bytes are written: a 9000-byte stream becomes 39000, and
    // the in-place test expects the added 30000 to read as zeros.
    if (auto r = s->set_len(s->len() + 30000); !r)
        return r;
    return {};
}

// A small file of the test writer and a real one, each with a mini and a regular stream.
struct Subject {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // Path of a non-empty stream shorter than 4096 bytes.
    std::string mini;
    // Path of a stream of 4096 bytes or more.
    std::string regular;
};

// Gives one subject when no fixture qualifies and two otherwise, with the sample first.
std::vector<Subject> subjects() {
    std::vector<Subject> out{{"sample", sample_streams().bytes, "/A/b", "/big"}};
    // The first real file with streams on both sides of the cutoff.
    for (const auto& path : fixture_files()) {
        auto file = CompoundFile::open_path(path);
        if (!file)
            continue;
        Subject real{path.filename().string(), file_bytes(path), "", ""};
        auto entries = file->walk();
        while (auto e = entries.next()) {
            // An empty stream has no bytes to overwrite or compare, so it is not picked for either
            // role.
            if (e->type != ObjectType::stream || e->stream_len == 0)
                continue;
            // The cutoff itself counts as regular: 4095 bytes is mini, 4096 is not. The emptiness
            // checks keep the first match in walk order.
            if (real.mini.empty() && e->stream_len < 4096)
                real.mini = e->path;
            if (real.regular.empty() && e->stream_len >= 4096)
                real.regular = e->path;
        }
        if (!real.mini.empty() && !real.regular.empty()) {
            out.push_back(std::move(real));
            break;
        }
    }
    return out;
}

// Limits that make each write of a change fail in turn: before the copy is complete, and
// at every sector by which the file grows.
std::vector<std::uint64_t> limits(std::uint64_t original, std::uint64_t final_size,
                                  std::uint32_t step) {
    // For original 10000, final size 11500 and step 512 the limits are 0, 5000, 9999, 10000, 10512
    // and 11024. The final size itself is excluded because a rewrite would succeed under it. The
    // original must not be zero, or the subtraction wraps round.
    std::vector<std::uint64_t> out{0, original / 2, original - 1};
    for (std::uint64_t l = original; l < final_size; l += step)
        out.push_back(l);
    return out;
}

TEST(RewriteCopy, AFullDiskAtAnyStepLeavesTheTargetAsItWas) {
    const auto all = subjects();
    // With fixtures present, at least one of them must have streams on both sides of the cutoff.
    // Otherwise the real-file case would drop out unnoticed.
    EXPECT_EQ(all.size(), fixture_files().empty() ? 1u : 2u);
    for (const auto& subject : all) {
        SCOPED_TRACE(subject.name);
        TempDir dir;
        const fs::path target = dir.path() / "file.aaf";
        put_file(target, subject.bytes);
        auto before = CompoundFile::open_path(target);
        ASSERT_TRUE(before.ok());
        const auto streams = all_streams(*before);
        const std::uint32_t sector_size = before->sector_size();

        // The size of a successful rewrite, made beside the target.
        const fs::path probe = dir.path() / "probe.aaf";
        {
            // A trial run without a limit, written to another name so that the target keeps its
            // starting bytes.
            auto file = CompoundFile::rewrite_copy(target, probe);
            ASSERT_TRUE(file.ok());
            ASSERT_TRUE(rewrite(*file, subject.mini, subject.regular).ok());
            ASSERT_TRUE(file->commit().ok());
        }
        const std::uint64_t final_size = fs::file_size(probe);
        // The probe has to go before the loop, which expects the target to be alone in the folder
        // after each failure.
        fs::remove(probe);

        int failures = 0;
        for (const std::uint64_t limit : limits(subject.bytes.size(), final_size, sector_size)) {
            SCOPED_TRACE("file size limit " + std::to_string(limit));
            // The file object lives inside the lambda, so it is destroyed, and its copy with it,
            // before the checks below look at the folder. The failure may come from making the
            // copy, from a change or from the commit; whichever is first is returned.
            const Result<void> r = with_file_size_limit(limit, [&]() -> Result<void> {
                auto file = CompoundFile::rewrite_copy(target, target);
                if (!file)
                    return file.error();
                if (auto changed = rewrite(*file, subject.mini, subject.regular); !changed)
                    return changed;
                return file->commit();
            });
            // A success here would have replaced the target, and later limits would then start
            // from the wrong bytes.
            ASSERT_FALSE(r.ok());
            ++failures;
            EXPECT_EQ(file_bytes(target), subject.bytes);
            EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"file.aaf"});
            auto after = CompoundFile::open_path(target);
            ASSERT_TRUE(after.ok());
            EXPECT_EQ(all_streams(*after), streams);
        }
        // Three of the limits lie below the original size, so more than three failures means that
        // growth was interrupted at least once too.
        EXPECT_GT(failures, 3);
    }
}

// Here there is no copy to throw away, so the file may end up partly changed. The promise is
// weaker than for a rewritten copy: it must still open, and each stream in it must be wholly old
// or wholly new.
TEST(RewriteInPlace, AFullDiskAtAnyStepKeepsEveryStreamReadable) {
    for (const auto& subject : subjects()) {
        SCOPED_TRACE(subject.name);
        TempDir dir;
        const fs::path path = dir.path() / "file.aaf";
        put_file(path, subject.bytes);
        std::map<std::string, std::vector<std::uint8_t>> streams;
        std::uint32_t sector_size = 0;
        {
            auto file = CompoundFile::open_path(path);
            ASSERT_TRUE(file.ok());
            streams = all_streams(*file);
            sector_size = file->sector_size();
        }
        // The expected result of a full rewrite, built in memory to mirror the two changes: the
        // mini stream replaced, the regular one padded with zeros.
        auto changed = streams;
        changed[subject.mini] = pattern_bytes(9000, 11);
        changed[subject.regular].resize(changed[subject.regular].size() + 30000, 0);
        {
            // An unlimited run on the file itself, only to learn how large it grows; the loop puts
            // the old bytes back.
            auto file = CompoundFile::open_rw(path);
            ASSERT_TRUE(file.ok());
            ASSERT_TRUE(rewrite(*file, subject.mini, subject.regular).ok());
        }
        const std::uint64_t final_size = fs::file_size(path);

        // Starts at the original size, where existing sectors can still be overwritten but the
        // first growth fails, then allows one more sector each time.
        for (std::uint64_t limit = subject.bytes.size(); limit < final_size; limit += sector_size) {
            SCOPED_TRACE("file size limit " + std::to_string(limit));
            // The run before this one may have left the file partly changed and longer.
            put_file(path, subject.bytes);
            const Result<void> r = with_file_size_limit(limit, [&]() -> Result<void> {
                auto file = CompoundFile::open_rw(path);
                if (!file)
                    return file.error();
                return rewrite(*file, subject.mini, subject.regular);
            });
            ASSERT_FALSE(r.ok());
            // Opened afresh, so the checks see what reached the file and not the state of the
            // writer that failed.
            auto file = CompoundFile::open_path(path);
            ASSERT_TRUE(file.ok()) << file.error().message();
            // Each stream holds its old bytes or its new ones, never a mix or nothing.
            for (const auto& [stream, bytes] : all_streams(*file))
                EXPECT_TRUE(bytes == streams.at(stream) || bytes == changed.at(stream)) << stream;
        }
    }
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
// open would hang the test.
TEST(Opening, AFifoIsRefusedWithoutBlocking) {
    TempDir dir;
    const fs::path fifo = dir.path() / "pipe.aaf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each lambda has its own type; std::function lets the three ways of opening share one array
    // and one set of checks.
    const std::function<Result<CompoundFile>()> opens[] = {
        [&] { return CompoundFile::open_path(fifo); },
        [&] { return CompoundFile::open_rw(fifo); },
        [&] { return CompoundFile::rewrite_copy(fifo, dir.path() / "copy.aaf"); },
    };
    for (const auto& open : opens) {
        auto file = open();
        ASSERT_FALSE(file.ok());
        EXPECT_EQ(file.error().kind(), ErrorKind::invalid_input);
        EXPECT_EQ(file.error().message(), "Not a regular file: " + fifo.string());
    }
    // The refused rewrite must not leave a copy.aaf behind.
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"pipe.aaf"});
}

} // namespace
} // namespace vellum::testkit
