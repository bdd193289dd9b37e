/*
 * Checks how a knowledge base is loaded through a cache folder, by arranging the files there and
 * looking at what a load returns and leaves behind. A load looks for a file named after the digest
 * of its JSON, uses it if its checksum and digest hold, and otherwise compiles the JSON and stores
 * the result. The tests tell the two paths apart by version number, since a blob planted under the
 * wrong JSON's digest reports the other version. Each fixture test works in a temporary folder of
 * its own, so no state passes between them.
 */
#include "kb_cache.hpp"
#include "kb_format.hpp"
#include "knowledge_base.hpp"
#include "sha256.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace namewright {
namespace {

namespace fs = std::filesystem;
using testing::digestOf;
using testing::fileNames;
using testing::readFile;
using testing::writeFile;

// The two documents differ in version and keyword, so 11 or 12 tells which one a knowledge base
// was compiled from.
const std::string jsonA =
    R"({"version": 11, "instruments": [{"category": "drums", "keep": "kick"}], "generalInfo": []})";
const std::string jsonB =
    R"({"version": 12, "instruments": [{"category": "bass", "keep": "bass"}], "generalInfo": []})";

class CacheStore : public ::testing::Test {
protected:
    // Throws on failure because the fatal assertions of GoogleTest cannot be used in a function
    // that returns a value; the test then fails with the error's description.
    KnowledgeBase load(const std::string& json) {
        auto kb = KnowledgeBase::fromJson(json, cache);
        if (!kb)
            throw std::runtime_error(kb.error().description());
        return std::move(kb).value();
    }
    fs::path fileFor(const std::string& json) const {
        return KBCache::fileURL(digestOf(json), cache);
    }

    // Must stay above the cache path, which is built from it: members are initialised in the order
    // of their declaration.
    testing::TempFolder temp;
    fs::path cache = temp.path() / "TarvoRenameKit";

    // The folder has to exist before a load, because storing does not create it.
    void SetUp() override { fs::create_directory(cache); }
};

TEST_F(CacheStore, FileNameCarriesTheDigestAndFormat) {
    // Only the first eight bytes go into the name, as 16 hex digits with leading zeros kept (01,
    // 00). The ninth byte, 0x99, must not show up.
    const std::uint8_t digest[32] = {0x01, 0xab, 0x00, 0xff, 0x10, 0x20, 0x30, 0x40, 0x99};
    EXPECT_EQ(KBCache::fileName(digest), "kb-01ab00ff10203040-fmt1.bin");
    EXPECT_EQ(KBCache::fileURL(digest, "/c"), fs::path("/c/kb-01ab00ff10203040-fmt1.bin"));
}

TEST_F(CacheStore, MissCompilesAndStoresOneValidFile) {
    const auto kb = load(jsonA);
    EXPECT_EQ(kb.version(), 11);
    ASSERT_EQ(fileNames(cache), std::vector<std::string>{fileFor(jsonA).filename().string()});
    const auto stored = KBCache::read(fileFor(jsonA));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(CompiledKB::validating(stored, digestOf(jsonA)));
}

TEST_F(CacheStore, HitReadsTheFileAndWritesNothing) {
    // Plant a blob compiled from another JSON under this JSON's digest: only a load that
    // reads the cache can report its version.
    const auto digest = digestOf(jsonA);
    // The blob holds the content of the second document but carries the digest of the first, so it
    // passes validation when the first one is loaded.
    auto planted = KnowledgeBase::compile(jsonB, digest);
    ASSERT_TRUE(planted);
    KBCache::store(*planted, fileFor(jsonA));
    struct stat before {};
    ASSERT_EQ(::stat(fileFor(jsonA).c_str(), &before), 0);

    const auto kb = load(jsonA);
    EXPECT_EQ(kb.version(), 12);
    EXPECT_EQ(kb.automaton().search("bass").size(), 1u);
    struct stat after {};
    ASSERT_EQ(::stat(fileFor(jsonA).c_str(), &after), 0);
    // A file moved into place by a rename brings its own inode number, so an unchanged number
    // shows that the load did not swap in a new file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fileNames(cache).size(), 1u);
}

TEST_F(CacheStore, DisabledTouchesNoFile) {
    const auto kb = KnowledgeBase::fromJson(jsonA, std::nullopt);
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->version(), 11);
    EXPECT_TRUE(fileNames(cache).empty());
    // Even a valid file for this JSON is not consulted.
    auto planted = KnowledgeBase::compile(jsonB, digestOf(jsonA));
    ASSERT_TRUE(planted);
    KBCache::store(*planted, fileFor(jsonA));
    // The planted file would answer 12, so 11 proves that the text itself was compiled.
    EXPECT_EQ(KnowledgeBase::fromData(jsonA)->version(), 11);
}

TEST_F(CacheStore, LoadingAnotherJsonPrunesOnlyOldCacheFiles) {
    (void)load(jsonA);
    // A file is pruned when its name starts with "kb-" and ends in ".bin". This one fails the
    // second half, "other.bin" and ".kb-hidden.bin" the first, and all three stay.
    writeFile(cache / "kb-notes.txt", "keep me");
    writeFile(cache / "other.bin", "keep me");
    writeFile(cache / "kb-0000000000000000-fmt0.bin", "old format");
    writeFile(cache / ".kb-hidden.bin", "not a cache name");
    writeFile(cache / "kb-.bin", "a cache name all the same");

    (void)load(jsonB);
    // The lists are compared in order. The place of the new file does not depend on its digest, as
    // every hex digit sorts before the n of "notes".
    EXPECT_EQ(fileNames(cache),
              (std::vector<std::string>{".kb-hidden.bin", fileFor(jsonB).filename().string(),
                                        "kb-notes.txt", "other.bin"}));
}

struct Damage {
    const char* label;
    std::function<void(const fs::path& file)> apply;
};

// GoogleTest finds this by the type's namespace and prints the label in failures, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.label;
}

// Adds only the parameter interface, because TestWithParam would bring in a second Test base next
// to the one from the fixture.
class DamagedCacheFile : public CacheStore, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCacheFile, IsRecompiledAndReplaced) {
    (void)load(jsonA);
    const fs::path file = fileFor(jsonA);
    // The first load has put a valid file in place, so the damage is the only reason for the next
    // load to reject it.
    GetParam().apply(file);

    const auto kb = load(jsonA);
    EXPECT_EQ(kb.version(), 11);
    EXPECT_EQ(kb.automaton().search("kick").size(), 1u);
    EXPECT_EQ(kb.entries().at(0).keep, "kick");
    const auto stored = KBCache::read(file);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(CompiledKB::validating(stored, digestOf(jsonA)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCacheFile,
    ::testing::Values(Damage{"truncated",
                             [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 9); }},
                      Damage{"empty", [](const fs::path& f) { fs::resize_file(f, 0); }},
                      Damage{"from another JSON",
                             [](const fs::path& f) {
                                 auto other = KnowledgeBase::compile(jsonB, digestOf(jsonB));
                                 writeFile(f, std::string(other->begin(), other->end()));
                             }},
                      Damage{"a FIFO in its place",
                             [](const fs::path& f) {
                                 // The file must go first, since mkfifo fails on a name that
                                 // exists. A plain open of a FIFO for reading waits for a writer,
                                 // so a load that did not guard against this would hang.
                                 fs::remove(f);
                                 ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
                             }},
                      // A flipped bit in the last string of the pool still validates as a
                      // blob; only the checksum tells.
                      Damage{"a flipped bit in a keyword",
                             [](const fs::path& f) {
                                 std::string bytes = readFile(f);
                                 const auto at = bytes.rfind("kick");
                                 ASSERT_NE(at, std::string::npos);
                                 // Turns the k (0x6b) into an i (0x69), so the keyword becomes
                                 // "iick", which is still ordinary text.
                                 bytes[at] = static_cast<char>(bytes[at] ^ 0x02);
                                 writeFile(f, bytes);
                             }},
                      Damage{"a blob without its checksum", [](const fs::path& f) {
                                 auto blob = KnowledgeBase::compile(jsonA, digestOf(jsonA));
                                 writeFile(f, std::string(blob->begin(), blob->end()));
                             }}));

// Another process may truncate the cache file while a knowledge base read from it is in use;
// the knowledge base holds its own copy, so searching goes on.
TEST_F(CacheStore, TruncatingTheFileUnderALoadedKnowledgeBaseIsHarmless) {
    (void)load(jsonA);
    const auto kb = load(jsonA);
    {
        // Empties the file in place and keeps its inode. If the knowledge base were a mapping of
        // the file, touching it after this would raise SIGBUS.
        const int fd = ::open(fileFor(jsonA).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_EQ(kb.automaton().search("kick kick").size(), 2u);
    EXPECT_EQ(kb.entries().at(0).keep, "kick");
}

TEST_F(CacheStore, StoreIntoAMissingFolderFailsQuietly) {
    const std::uint8_t bytes[] = {1, 2, 3};
    KBCache::store(bytes, temp.path() / "absent" / "kb-x.bin");
    EXPECT_FALSE(fs::exists(temp.path() / "absent"));
    // Loading still works when the folder is gone.
    fs::remove_all(cache);
    EXPECT_EQ(load(jsonA).version(), 11);
}

TEST_F(CacheStore, ReplacesAFileWhole) {
    const fs::path file = cache / "kb-0123456789abcdef-fmt1.bin";
    const std::uint8_t first[] = {1, 2, 3, 4, 5, 6};
    // Shorter than the first content, so writing over the old file without cutting it would leave
    // old bytes behind the 9.
    const std::uint8_t second[] = {9};
    KBCache::store(first, file);
    KBCache::store(second, file);
    const auto stored = KBCache::read(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(Blob::Bytes(stored->bytes().begin(), stored->bytes().end()), Blob::Bytes{9});
    // Also shows that no temporary file is left next to the stored one.
    EXPECT_EQ(fileNames(cache), std::vector<std::string>{file.filename().string()});
}

TEST(CacheFolder, FollowsTheXdgRule) {
    EXPECT_EQ(KBCache::cachesFolder("/x/cache", "/home/u"), fs::path("/x/cache"));
    // A relative cache path counts as unset, and so does an empty one, so the folder under the
    // home directory is used.
    EXPECT_EQ(KBCache::cachesFolder("relative", "/home/u"), fs::path("/home/u/.cache"));
    EXPECT_EQ(KBCache::cachesFolder("", "/home/u"), fs::path("/home/u/.cache"));
    EXPECT_EQ(KBCache::cachesFolder(nullptr, "/home/u"), fs::path("/home/u/.cache"));
    // Without a home directory there is no folder to fall back on, and the answer is nothing.
    EXPECT_EQ(KBCache::cachesFolder(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(KBCache::cachesFolder(nullptr, ""), std::nullopt);
}

TEST(CacheFolder, IsCreatedInsideTheCachesFolder) {
    const testing::TempFolder temp;
    // Neither "deeper" nor "cache" exists yet, so the missing parents must be created too.
    const auto folder = KBCache::directoryIn(temp.path() / "deeper" / "cache");
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, temp.path() / "deeper" / "cache" / "TarvoRenameKit");
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(KBCache::directoryIn(temp.path() / "deeper" / "cache"), folder); // exists already
}

TEST(CacheFolder, IsNothingWhenAFileHoldsItsName) {
    const testing::TempFolder temp;
    writeFile(temp.path() / "TarvoRenameKit", "in the way");
    EXPECT_FALSE(KBCache::directoryIn(temp.path()));
    // The file in the way belongs to someone else and must be neither removed nor overwritten.
    EXPECT_EQ(readFile(temp.path() / "TarvoRenameKit"), "in the way");
}

} // namespace
} // namespace namewright
