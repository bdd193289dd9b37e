// Reading and rewriting streams: buffering, moves between the mini stream and regular
// sectors, and failures that must reach the caller.
#include "rewrite_helpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>

namespace vellum::testkit {
namespace {

// Takes the length from the directory entry, not from reading the stream. A missing path gives the
// largest 64-bit value, which no expected size equals, so the comparison fails visibly.
std::uint64_t entry_len(const CompoundFile& file, const std::string& path) {
    auto entries = file.walk();
    while (auto e = entries.next())
        if (e->path == path)
            return e->stream_len;
    return ~std::uint64_t{0};
}

TEST(StreamRead, ShortDestinationsReadInPieces) {
    MemFile mem(sample_streams().bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    auto s = file->open_stream("/Z");
    ASSERT_TRUE(s.ok());
    std::uint8_t buf[4];
    std::vector<std::size_t> counts;
    std::vector<std::uint8_t> got;
    for (int i = 0; i < 4; ++i) {
        auto n = s->read(buf);
        ASSERT_TRUE(n.ok());
        counts.push_back(*n);
        got.insert(got.end(), buf, buf + *n);
    }
    // Ten bytes through a 4-byte buffer: two full reads, a short one, then 0 for the end. The
    // fourth read is needed to show that the end is reported as a count of zero and not as an
    // error.
    EXPECT_EQ(counts, (std::vector<std::size_t>{4, 4, 2, 0}));
    EXPECT_EQ(got, pattern_bytes(10, 3));
}

// A file open for reading only keeps short chains apart from long ones: streams on either
// side of that length, in the mini stream and in sectors, read alike in pieces of any size,
// opened either way.
TEST(StreamRead, ChainsOfEveryLengthReadAlikeOpenedEitherWay) {
    // The cutoff lies between 4095 and 4096. On the mini-stream side, with 64-byte mini sectors,
    // 1024 bytes make a chain of 16 and 1025 one of 17. On the other side, with 512-byte sectors,
    // 8192 bytes make 16 and 8193 make 17. 70000 bytes need 137 sectors.
    const std::size_t sizes[] = {1000, 1024, 1025, 4095, 4096, 8192, 8193, 70000};
    std::vector<Node> nodes;
    for (std::size_t k = 0; k < std::size(sizes); ++k)
        nodes.push_back(Node::stream(u"s" + std::u16string(k + 1, u'x'),
                                     pattern_bytes(sizes[k], static_cast<std::uint8_t>(k))));
    MemFile mem(build_cfb(nodes).bytes);
    for (const bool read_only : {true, false}) {
        auto file = read_only ? mem.open_read_only() : mem.open();
        ASSERT_TRUE(file.ok()) << file.error().message();
        for (std::size_t k = 0; k < std::size(sizes); ++k) {
            const std::string path = "/s" + std::string(k + 1, 'x');
            // 7 divides neither sector size, so reads start and end inside sectors. 65536 is
            // larger than most of the streams and still needs a second read for the 70000-byte
            // one.
            for (const std::size_t piece :
                 {std::size_t{7}, std::size_t{4096}, std::size_t{65536}}) {
                auto s = file->open_stream(path);
                ASSERT_TRUE(s.ok()) << path;
                std::vector<std::uint8_t> buf(piece);
                std::vector<std::uint8_t> got;
                while (true) {
                    auto n = s->read(buf);
                    ASSERT_TRUE(n.ok()) << path << ": " << n.error().message();
                    if (*n == 0)
                        break;
                    // Only the first *n bytes belong to this read; the rest of the buffer still
                    // holds earlier data.
                    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(*n));
                }
                EXPECT_EQ(got, pattern_bytes(sizes[k], static_cast<std::uint8_t>(k)))
                    << path << " in pieces of " << piece << (read_only ? ", read only" : "");
            }
        }
    }
}

// The parameter is the sector size of the built file.
class Rewrite : public ::testing::TestWithParam<std::uint32_t> {};

// Each case rewrites one stream, checks it and every other stream after reopening.
TEST_P(Rewrite, ResizeAndWriteAcrossTheCutoff) {
    // `change` acts on the freshly opened stream, at position 0, and `expected` is the whole
    // content afterwards, including the bytes the change did not touch.
    struct Case {
        const char* name;
        const char* path;
        std::function<Result<void>(Stream&)> change;
        std::vector<std::uint8_t> expected;
    };
    const auto grown = pattern_bytes(5000, 20);
    // What a stream holds after growing through set_len: the old bytes, then zeros. Leftovers from
    // reused sectors would show up as a mismatch.
    auto head_then_zeros = [](std::vector<std::uint8_t> head, std::size_t len) {
        head.resize(len, 0);
        return head;
    };
    auto first = [](std::vector<std::uint8_t> v, std::size_t n) {
        v.resize(n);
        return v;
    };
    // Streams shorter than 4096 bytes live in the mini stream. The lengths cross that line in both
    // directions (100 to 5000, and 5000 to 100), and shrinking to exactly 4096 checks that the
    // cutoff itself still counts as regular.
    const Case cases[] = {
        {"mini stream grows into regular sectors", "/A/b",
         [&](Stream& s) { return s.write_all(grown); }, grown},
        {"regular stream shrinks into the mini stream", "/A/C",
         [](Stream& s) { return s.set_len(100); }, first(pattern_bytes(5000, 2), 100)},
        {"mini stream resized past the cutoff reads zeros", "/A/b",
         [](Stream& s) { return s.set_len(5000); }, head_then_zeros(pattern_bytes(100, 1), 5000)},
        {"regular stream grows", "/big", [](Stream& s) { return s.set_len(20000); },
         head_then_zeros(pattern_bytes(9000, 4), 20000)},
        {"regular stream shrinks and stays regular", "/big",
         [](Stream& s) { return s.set_len(4096); }, first(pattern_bytes(9000, 4), 4096)},
        {"stream emptied", "/big", [](Stream& s) { return s.set_len(0); }, {}},
        {"same size, new bytes", "/A/C",
         [](Stream& s) { return s.write_all(pattern_bytes(5000, 30)); }, pattern_bytes(5000, 30)},
        {"mini stream shrinks", "/A/b", [](Stream& s) { return s.set_len(3); },
         first(pattern_bytes(100, 1), 3)},
        {"write past the end after seeking by reading", "/Z",
         [](Stream& s) -> Result<void> {
             // Reading six bytes moves the position to 6. The eight bytes written next replace the
             // last four of the ten and add four more, so the stream ends at 14.
             std::uint8_t skip[6];
             if (auto n = s.read(skip); !n)
                 return n.error();
             return s.write_all(pattern_bytes(8, 40));
         },
         [&] {
             auto v = first(pattern_bytes(10, 3), 6);
             auto tail = pattern_bytes(8, 40);
             v.insert(v.end(), tail.begin(), tail.end());
             return v;
         }()},
        {"set_len then rewind then write", "/big",
         [](Stream& s) -> Result<void> {
             // Shrinking 9000 bytes to 50 moves the stream below the cutoff, and the write then
             // fills exactly the new length. A position or buffer left over from the longer stream
             // would show in the result.
             if (auto r = s.set_len(50); !r)
                 return r;
             if (auto r = s.rewind(); !r)
                 return r;
             return s.write_all(pattern_bytes(50, 50));
         },
         pattern_bytes(50, 50)},
    };
    const std::map<std::string, std::vector<std::uint8_t>> originals{
        {"/A/b", pattern_bytes(100, 1)},
        {"/A/C", pattern_bytes(5000, 2)},
        {"/Z", pattern_bytes(10, 3)},
        {"/big", pattern_bytes(9000, 4)}};

    // Each case starts from a newly built file, so no case depends on what an earlier one did.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cfb f = sample_streams(GetParam());
        MemFile mem(f.bytes);
        {
            // The inner scope closes the stream and the file before the reopening below, so the
            // checks see what was stored and not what this object still holds in memory.
            auto file = mem.open();
            ASSERT_TRUE(file.ok());
            auto s = file->open_stream(c.path);
            ASSERT_TRUE(s.ok());
            auto r = c.change(*s);
            ASSERT_TRUE(r.ok()) << r.error().message();
            // Flushed explicitly so that a failed write is reported here; the destructor has no
            // result to return.
            ASSERT_TRUE(s->flush().ok());
            EXPECT_EQ(s->len(), c.expected.size());
        }
        auto file = mem.open();
        ASSERT_TRUE(file.ok()) << file.error().message();
        // The entry's length and the bytes are compared separately, and the other streams are read
        // too, because moving one stream rewrites allocation tables that they all share.
        EXPECT_EQ(entry_len(*file, c.path), c.expected.size());
        for (const auto& [path, bytes] : originals)
            EXPECT_EQ(read_all(*file, path.c_str()), path == c.path ? c.expected : bytes) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, Rewrite, ::testing::Values(512u, 4096u));

TEST(StreamWrite, ManyMegabytesInOneCall) {
    MemFile mem(sample_streams().bytes);
    // 3145745 bytes: the extra 17 keep the length from being a multiple of a sector, so the last
    // sector is partly filled. The stream grows from 10 bytes in the mini stream within a single
    // call.
    const auto big = pattern_bytes(3 * 1024 * 1024 + 17, 60);
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok());
        auto s = file->open_stream("/Z");
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s->write_all(big).ok());
        EXPECT_EQ(s->len(), big.size());
        ASSERT_TRUE(s->flush().ok());
    }
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(read_all(*file, "/Z"), big);
    EXPECT_EQ(read_all(*file, "/A/C"), pattern_bytes(5000, 2));
}

TEST(StreamWrite, DestroyingAStreamWritesItsBuffer) {
    MemFile mem(sample_streams().bytes);
    {
        // No flush here on purpose. `s` is declared after `file` and so is destroyed first, while
        // the file it writes to still exists; the opposite order would lose the bytes.
        auto file = mem.open();
        ASSERT_TRUE(file.ok());
        auto s = file->open_stream("/A/b");
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s->write_all(pattern_bytes(5000, 70)).ok());
    }
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(read_all(*file, "/A/b"), pattern_bytes(5000, 70));
}

TEST(StreamWrite, SetLenToTheCurrentLengthKeepsTheBufferPending) {
    MemFile mem(sample_streams().bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    auto s = file->open_stream("/Z");
    ASSERT_TRUE(s.ok());
    // A snapshot of the stored bytes, to tell a write that is only buffered from one that has
    // reached the file.
    const auto before = mem.bytes();
    ASSERT_TRUE(s->write_all(pattern_bytes(4, 80)).ok());
    // /Z is already 10 bytes long, so this changes nothing and must not push the four buffered
    // bytes out. The flush below is what makes the file differ.
    ASSERT_TRUE(s->set_len(10).ok());
    EXPECT_EQ(mem.bytes(), before);
    ASSERT_TRUE(s->flush().ok());
    EXPECT_NE(mem.bytes(), before);
}

TEST(StreamWrite, ReadsSeeBufferedWrites) {
    MemFile mem(sample_streams().bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    auto s = file->open_stream("/A/C");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->write_all(pattern_bytes(10, 90)).ok());
    // The ten bytes have not been flushed, and the rewind must not discard them. The read then has
    // to give the new head followed by the 4990 old bytes.
    ASSERT_TRUE(s->rewind().ok());
    auto bytes = s->read_to_end();
    ASSERT_TRUE(bytes.ok());
    auto expected = pattern_bytes(5000, 2);
    const auto head = pattern_bytes(10, 90);
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(*bytes, expected);
}

TEST(StreamWrite, AfterTheFileIsGoneChangesFailAndPendingBytesAreDropped) {
    MemFile mem(sample_streams().bytes);
    const auto before = mem.bytes();
    // Declared outside the block so that the stream outlives the file it came from.
    std::optional<Stream> s;
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok());
        auto opened = file->open_stream("/Z");
        ASSERT_TRUE(opened.ok());
        s.emplace(std::move(*opened));
    }
    // Succeeds although the file is gone, because the bytes go no further than the stream's
    // buffer. The loss is reported by the first call that needs the file.
    ASSERT_TRUE(s->write_all(pattern_bytes(3, 1)).ok()); // buffered only
    auto r = s->flush();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "CompoundFile was dropped");
    EXPECT_EQ(r.error().kind(), ErrorKind::other);
    auto len = s->set_len(1);
    ASSERT_FALSE(len.ok());
    EXPECT_EQ(len.error().message(), "CompoundFile was dropped");
    // Destroying the stream with bytes still pending has to finish quietly and leave the stored
    // file as it was.
    s.reset();
    EXPECT_EQ(mem.bytes(), before);
}

TEST(StreamWrite, WriteErrorsReachTheCaller) {
    // A descriptor opened read-only: every write below the buffer fails.
    char path[] = "/tmp/vellum-ro-XXXXXX";
    // mkstemp replaces the X characters in `path` with a unique name, so `path` must be a writable
    // array and is valid for opening only after this call.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const auto bytes = sample_streams().bytes;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);

    auto file = CompoundFile::open_path(path);
    ASSERT_TRUE(file.ok());
    auto s = file->open_stream("/A/b");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->write_all(pattern_bytes(5000, 5)).ok()); // buffered
    auto r = s->flush();
    ASSERT_FALSE(r.ok());
    // Only the kind is compared, since the text of a system error belongs to the platform.
    EXPECT_EQ(r.error().kind(), ErrorKind::os);
    auto again = s->set_len(1);
    EXPECT_FALSE(again.ok());

    // The failed flush would have moved /A/b from the mini stream into regular sectors. Reading
    // the old 100 bytes from a fresh open shows that the stored file was not altered.
    auto reopened = CompoundFile::open_path(path);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(read_all(*reopened, "/A/b"), pattern_bytes(100, 1));
    ::unlink(path);
}

TEST(ReadOnly, ChangesAreRefusedBeforeTheyTouchAnything) {
    MemFile mem(sample_streams().bytes);
    const auto before = mem.bytes();
    auto file = mem.open_read_only();
    ASSERT_TRUE(file.ok());
    auto s = file->open_stream("/A/C");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->write_all(pattern_bytes(7000, 9)).ok()); // buffered
    // The list is evaluated from left to right, so the flush is refused first and set_len is then
    // tried on a stream that still has bytes pending.
    for (const auto& r : {s->flush(), s->set_len(1)}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message(), "The file is open for reading only");
        EXPECT_EQ(r.error().kind(), ErrorKind::os);
    }
    // Nothing was half-done: the file reads as it was, through the same CompoundFile.
    EXPECT_EQ(read_all(*file, "/A/C"), pattern_bytes(5000, 2));
    // /A/b was not the target, but it shares the allocation tables that growing /A/C from 5000 to
    // 7000 bytes would have changed.
    EXPECT_EQ(read_all(*file, "/A/b"), pattern_bytes(100, 1));
    EXPECT_EQ(mem.bytes(), before);
}

// Readers of a file open for reading only share it without a lock: what reads used to fill
// in on first use (the mini stream's chain) is there from the start. The large file is past
// the size read whole at opening, so its small streams are read from the file itself.
class ReadOnlyThreads : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadOnlyThreads, ReadEveryStreamAlike) {
    std::vector<Node> nodes = {Node::dir(u"A", {Node::stream(u"b", pattern_bytes(100, 1)),
                                                Node::stream(u"C", pattern_bytes(5000, 2))}),
                               Node::stream(u"Z", pattern_bytes(10, 3)),
                               Node::stream(u"big", pattern_bytes(GetParam(), 4))};
    MemFile mem(build_cfb(nodes).bytes);
    auto file = mem.open_read_only();
    ASSERT_TRUE(file.ok());
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected = {
        {"/A/b", pattern_bytes(100, 1)},
        {"/A/C", pattern_bytes(5000, 2)},
        {"/Z", pattern_bytes(10, 3)},
        {"/big", pattern_bytes(GetParam(), 4)}};
    std::vector<std::thread> threads;
    // One counter per thread, so the threads write to separate elements and need no lock. The
    // counters are read only after the joins.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (std::size_t k = 0; k < expected.size(); ++k) {
                    // Each thread starts elsewhere, so that first reads meet.
                    const auto& [path, bytes] = expected[(k + t) % expected.size()];
                    // Each thread opens its own Stream, so the CompoundFile is the only reader
                    // object they share.
                    auto stream = file->open_stream(path);
                    auto got = stream ? stream->read_to_end()
                                      : Result<std::vector<std::uint8_t>>(stream.error());
                    // Adds 1 for a failed read or for different bytes. The test of `got` comes
                    // first because there is no content to compare after a failure.
                    mismatches[t] += !got || *got != bytes;
                }
        });
    // The threads hold references to `file`, `expected` and `mismatches`, so they must all finish
    // before those go out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// 9000 bytes and 9 MiB (9437184 bytes) for /big; the other three streams are the same in both
// runs.
INSTANTIATE_TEST_SUITE_P(Sizes, ReadOnlyThreads,
                         ::testing::Values(std::size_t{9000}, std::size_t{9} << 20));

} // namespace
} // namespace vellum::testkit
