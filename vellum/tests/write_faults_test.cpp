// Rewriting streams must never expose old bytes, touch what the caller did not change, or
// lose a stream when a step fails; damaged files are refused for writing; memory follows what
// the file holds, not what it declares.
#include "rewrite_helpers.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vellum::testkit {
namespace {

namespace fs = std::filesystem;

// Directory entry fields (byte offsets into the 128-byte entry).
constexpr std::uint32_t entry_start_sector = 116;
// The length is 64 bits wide: the low half is here and the high half four bytes on, which the test
// with an overlong stream sets separately.
constexpr std::uint32_t entry_stream_len = 120;

// Builds the expected content of a stream cut or grown: the first resize drops what lies past
// `head`, the second appends zeros up to `len`. With 9000 bytes, head 4100 and len 6000, the
// result is 4100 bytes of the pattern and 1900 zeros. A `head` past the end of `bytes` also yields
// zeros.
std::vector<std::uint8_t> head_then_zeros(std::vector<std::uint8_t> bytes, std::size_t head,
                                          std::size_t len) {
    bytes.resize(head);
    bytes.resize(len, 0);
    return bytes;
}

// One step of a test. `path` is only pointed to, so it must outlive the step; the cases here use
// string literals.
struct Resize {
    const char* path;
    std::uint64_t len;
};

// Opens the stream, sets its length and flushes, returning the first error. The flush is part of
// the result so that a failure appearing only when changes are written out reaches the caller.
Result<void> resize(const CompoundFile& file, const Resize& step) {
    auto s = file.open_stream(step.path);
    if (!s)
        return s.error();
    if (auto r = s->set_len(step.len); !r)
        return r;
    return s->flush();
}

TEST(NewBytes, ReadAsZerosWhateverTheSectorsHeldBefore) {
    struct Case {
        const char* name;
        std::vector<Resize> steps;
        const char* path;
        std::vector<std::uint8_t> expected;
    };
    // The lengths pick the storage: below 4096 bytes a stream lives in 64-byte mini sectors,
    // otherwise in regular ones. 4100 therefore stays regular. In 4096-byte sectors both 4100 and
    // 6000 bytes take two sectors, so the growth lies wholly in the old tail of the second one,
    // where bytes of the former 9000 may remain. Likewise /A/b cut to 10 bytes keeps one mini
    // sector, and growing to 100 uncovers 54 bytes of its tail before reaching a second.
    const Case cases[] = {
        {"regular stream shrunk then grown",
         {{"/big", 4100}, {"/big", 6000}},
         "/big",
         head_then_zeros(pattern_bytes(9000, 4), 4100, 6000)},
        {"mini stream shrunk then grown",
         {{"/A/b", 10}, {"/A/b", 100}},
         "/A/b",
         head_then_zeros(pattern_bytes(100, 1), 10, 100)},
        {"freed regular sectors taken by another stream",
         {{"/big", 0}, {"/A/C", 20000}},
         "/A/C",
         head_then_zeros(pattern_bytes(5000, 2), 5000, 20000)},
        {"freed mini sectors taken by another stream",
         {{"/A/b", 0}, {"/Z", 200}},
         "/Z",
         head_then_zeros(pattern_bytes(10, 3), 10, 200)},
        {"regular stream moved into the mini stream and grown",
         {{"/big", 100}, {"/big", 300}},
         "/big",
         head_then_zeros(pattern_bytes(9000, 4), 100, 300)},
    };
    for (const std::uint32_t sector_size : {512u, 4096u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", sectors of " + std::to_string(sector_size));
            // Each case starts from a fresh image, so sectors freed by one case can't affect the
            // next. The image outlives the inner block, which closes the first file before the
            // second opening.
            MemFile mem(sample_streams(sector_size).bytes);
            {
                auto file = mem.open();
                ASSERT_TRUE(file.ok());
                for (const auto& step : c.steps) {
                    auto r = resize(*file, step);
                    ASSERT_TRUE(r.ok()) << r.error().message();
                }
                // Checked twice: here through the open file, which may still answer from its own
                // state, and below through a new one that has only the written bytes to go by.
                EXPECT_EQ(read_all(*file, c.path), c.expected) << "before reopening";
            }
            auto file = mem.open();
            ASSERT_TRUE(file.ok()) << file.error().message();
            EXPECT_EQ(read_all(*file, c.path), c.expected);
        }
    }
}

// Sharing does not stop a file from being opened and read, but a change through one chain would
// alter or free sectors another still uses. The refusal covers the whole file: /Z is refused even
// where the damaged chain belongs to /big.
TEST(SharedChains, AFileWhoseChainsShareSectorsIsRefusedForWriting) {
    struct Case {
        const char* name;
        std::function<void(Cfb&)> damage;
    };
    const Case cases[] = {
        {"two streams share a mini chain",
         [](Cfb& f) {
             f.set_entry_u32("/Z", entry_start_sector, f.entry_u32("/A/b", entry_start_sector));
         }},
        {"two streams share regular sectors",
         [](Cfb& f) {
             f.set_entry_u32("/A/C", entry_start_sector, f.entry_u32("/big", entry_start_sector));
         }},
        {"a stream starts inside another stream's chain",
         [](Cfb& f) {
             // The FAT entry of /big's first sector names its second, so /A/C joins the chain one
             // sector in and the two starting sectors differ. Comparing the starts alone would not
             // find this sharing.
             f.set_entry_u32("/A/C", entry_start_sector,
                             f.fat(f.entry_u32("/big", entry_start_sector)));
         }},
        {"a stream's chain is the directory",
         [](Cfb& f) { f.set_entry_u32("/big", entry_start_sector, f.dir_sectors.front()); }},
        {"a stream's chain is the MiniFAT",
         [](Cfb& f) { f.set_entry_u32("/big", entry_start_sector, f.minifat_sectors.front()); }},
        {"a stream's chain is the mini stream",
         [](Cfb& f) { f.set_entry_u32("/big", entry_start_sector, f.ministream_sectors.front()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cfb f = sample_streams();
        c.damage(f);
        MemFile mem(f.bytes);
        // A copy taken before opening, so the comparison at the end also covers anything opening
        // might write.
        const auto before = mem.bytes();
        auto file = mem.open();
        ASSERT_TRUE(file.ok()) << "reading stays possible: " << file.error().message();
        // Only the length is checked, because in some cases /A/C now reads the bytes of /big. That
        // chain was built for 9000 bytes, so even from its second sector it holds the 5000 needed.
        EXPECT_EQ(read_all(*file, "/A/C").size(), 5000u);

        // Three kinds of change to the chains: growth within the mini stream, a move from there to
        // regular sectors, and the release of a whole chain.
        for (const Resize& step : {Resize{"/Z", 300}, Resize{"/Z", 5000}, Resize{"/A/C", 0}}) {
            auto r = resize(*file, step);
            ASSERT_FALSE(r.ok()) << step.path << " " << step.len;
            EXPECT_EQ(r.error().kind(), ErrorKind::invalid_data);
            EXPECT_NE(r.error().message().find("share"), std::string::npos) << r.error().message();
        }
        auto s = file->open_stream("/Z");
        ASSERT_TRUE(s.ok());
        // Ten bytes over a stream of ten leave its length alone, so an overwrite in place must be
        // refused too. The write only fills the buffer and succeeds; the refusal comes at the
        // flush.
        ASSERT_TRUE(s->write_all(pattern_bytes(10, 9)).ok()); // buffered
        EXPECT_FALSE(s->flush().ok());
        EXPECT_EQ(mem.bytes(), before);
    }
}

TEST(TrailingSectors, AFileLongerThanItsFatCoversCanGrow) {
    for (const std::uint32_t sector_size : {512u, 4096u}) {
        SCOPED_TRACE(sector_size);
        Cfb f = sample_streams(sector_size);
        // A FAT entry is four bytes and describes one sector, so a FAT sector of 512 bytes covers
        // 128 sectors and one of 4096 bytes covers 1024.
        const std::size_t capacity = f.fat_sectors.size() * (sector_size / 4);
        // The header fills the first sector-sized block and has no sector number, hence the one
        // taken off here and added again when the file is lengthened.
        const std::size_t sectors = f.bytes.size() / sector_size - 1;
        // Sectors past the FAT's reach, holding stale bytes.
        f.bytes.resize((capacity + 30 + 1) * sector_size, 0xAB);
        // Makes sure the resize lengthened the file; cutting it would have removed sectors in use.
        ASSERT_GT(f.bytes.size() / sector_size - 1, sectors);
        MemFile mem(f.bytes);
        {
            auto file = mem.open();
            ASSERT_TRUE(file.ok()) << file.error().message();
            // With 512-byte sectors, 60000 bytes need 118 sectors and the 30000 written to /Z need
            // 59, together more than the 128 that one FAT sector covers. New FAT sectors then have
            // to account for the stale tail as well.
            auto r = resize(*file, {"/big", 60000});
            ASSERT_TRUE(r.ok()) << r.error().message();
            auto s = file->open_stream("/Z");
            ASSERT_TRUE(s.ok());
            ASSERT_TRUE(s->write_all(pattern_bytes(30000, 5)).ok());
            ASSERT_TRUE(s->flush().ok());
        }
        auto file = mem.open();
        ASSERT_TRUE(file.ok()) << file.error().message();
        // The zeros after byte 9000 show that no 0xAB from the tail came through in the sectors
        // /big gained.
        EXPECT_EQ(read_all(*file, "/big"), head_then_zeros(pattern_bytes(9000, 4), 9000, 60000));
        EXPECT_EQ(read_all(*file, "/Z"), pattern_bytes(30000, 5));
        EXPECT_EQ(read_all(*file, "/A/C"), pattern_bytes(5000, 2));
        EXPECT_EQ(read_all(*file, "/A/b"), pattern_bytes(100, 1));
    }
}

TEST(FatGrowth, StaleHeaderEntriesAfterTheFirstFreeOneStayUnread) {
    // The header holds 109 DIFAT entries from byte 76. The loop starts one past the first free
    // entry, leaving that one as the end mark. Once growth fills it, the stale entry behind it
    // would be read as a FAT sector, though it names the directory, unless the end mark moves
    // along.
    Cfb f = sample_streams();
    // Readers stop at the header's first free DIFAT entry; what follows is stale here.
    for (std::size_t i = f.fat_sectors.size() + 1; i < 109; ++i)
        f.set_u32(76 + 4 * i, f.dir_sectors.front());
    MemFile mem(f.bytes);
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok()) << file.error().message();
        // With 512-byte sectors this takes 391 sectors, more than three FAT sectors can cover, so
        // growth runs well into the stale entries.
        auto r = resize(*file, {"/big", 200000}); // a few more FAT sectors
        ASSERT_TRUE(r.ok()) << r.error().message();
    }
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(read_all(*file, "/big"), head_then_zeros(pattern_bytes(9000, 4), 9000, 200000));
    EXPECT_EQ(read_all(*file, "/A/C"), pattern_bytes(5000, 2));
}

// A scratch file removed at the end of the test.
struct TempFile {
    fs::path path;
    explicit TempFile(const std::vector<std::uint8_t>& bytes) {
        // mkstemp replaces the X's in place, so this has to be a writable array, and the path is
        // taken from it only after the call.
        char templ[] = "/tmp/vellum-fault-XXXXXX";
        const int fd = ::mkstemp(templ);
        path = templ;
        if (fd >= 0) {
            // A short write clears the path, which the tests check before they use the file.
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                path.clear();
            ::close(fd);
        }
    }
    ~TempFile() {
        std::error_code ec;
        // The overload with an error code does not throw, as a destructor must not; a file already
        // gone is no error either.
        fs::remove(path, ec);
    }
};

// Passing 4096 bytes moves a stream from mini sectors to regular ones. With the file size capped
// at its present value the file can't be extended for the new chain, so the move fails midway. The
// old chain and the entry naming it must then still be intact, so neither may be given up before
// the new chain is complete.
TEST(StreamMoves, AFailedMoveKeepsTheStreamWhereItWas) {
    struct Case {
        const char* name;
        const char* path;
        std::vector<std::uint8_t> original;
        std::function<Result<void>(Stream&)> change;
    };
    const Case cases[] = {
        {"mini stream written past the cutoff", "/A/b", pattern_bytes(100, 1),
         [](Stream& s) -> Result<void> {
             if (auto r = s.write_all(pattern_bytes(6000, 8)); !r)
                 return r;
             return s.flush();
         }},
        {"mini stream resized past the cutoff", "/Z", pattern_bytes(10, 3),
         [](Stream& s) { return s.set_len(20000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cfb f = sample_streams();
        TempFile tmp(f.bytes);
        ASSERT_FALSE(tmp.path.empty());
        auto r = with_file_size_limit(f.bytes.size(), [&]() -> Result<void> {
            auto file = CompoundFile::open_rw(tmp.path);
            if (!file)
                return file.error();
            auto s = file->open_stream(c.path);
            if (!s)
                return s.error();
            return c.change(*s);
        });
        ASSERT_FALSE(r.ok());
        // Opened anew from the path, so the checks see what the failed change left on disk rather
        // than the state of the file object that failed.
        auto file = CompoundFile::open_path(tmp.path);
        ASSERT_TRUE(file.ok()) << file.error().message();
        EXPECT_EQ(read_all(*file, c.path), c.original);
        EXPECT_EQ(read_all(*file, "/big"), pattern_bytes(9000, 4));
        EXPECT_EQ(read_all(*file, "/A/C"), pattern_bytes(5000, 2));
    }
}

TEST(UntouchedBytes, StayAsTheyWereWhenAStreamIsRewritten) {
    Cfb f = sample_streams();
    // Bytes the reader ignores or normalises: a root entry named otherwise, class ids and
    // time stamps on the root and on a stream, header fields nobody checks.
    const std::uint64_t root = f.entry_offset(0);
    const std::u16string root_name = u"Wurzel";
    for (std::size_t i = 0; i < 32; ++i)
        f.set_u16(root + 2 * i,
                  i < root_name.size() ? static_cast<std::uint16_t>(root_name[i]) : 0);
    // The length field counts bytes including the terminating zero: six units and the terminator
    // give 14.
    f.set_u16(root + 64, static_cast<std::uint16_t>((root_name.size() + 1) * 2));
    const std::uint64_t z = f.entry_offset(f.entry_ids.at("/Z"));
    // Covers the class id, the state bits and both time stamps, and stops at 116, where the start
    // sector begins. The two different offsets give the root and /Z distinct values, so copying
    // one entry's fields into the other would show.
    for (std::uint64_t i = 80; i < 116; ++i) {
        f.bytes[root + i] = static_cast<std::uint8_t>(0x11 + i);
        f.bytes[z + i] = static_cast<std::uint8_t>(0x22 + i);
    }
    for (std::uint64_t i : {8, 9, 10, 24, 34, 35, 36, 37, 38, 39, 52, 53})
        f.bytes[i] = static_cast<std::uint8_t>(0x30 + i);

    MemFile mem(f.bytes);
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok()) << file.error().message();
        auto s = file->open_stream("/Z");
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s->set_len(0).ok());
        // 300 bytes need five mini sectors where ten needed one, so the root's stream length has
        // to change along with /Z's entry.
        ASSERT_TRUE(s->write_all(pattern_bytes(300, 6)).ok()); // more mini sectors: the root grows
        ASSERT_TRUE(s->flush().ok());
    }
    const auto after = mem.bytes();
    // Header up to the number of FAT sectors, and from there to the first MiniFAT sector
    // but for it.
    for (std::uint64_t i = 0; i < 60; ++i) {
        if (i < 44 || i >= 48) {
            EXPECT_EQ(after[i], f.bytes[i]) << "header byte " << i;
        }
    }
    for (const auto& [path, id] : f.entry_ids) {
        const std::uint64_t e = f.entry_offset(id);
        // Only these two entries may change, and only from the start sector on; their names, links
        // and stamps must survive. The other entries are compared over all 128 bytes, so rewriting
        // them in a normalised form would fail.
        const bool changed = path == "/" || path == "/Z";
        for (std::uint64_t i = 0; i < (changed ? entry_start_sector : 128); ++i)
            EXPECT_EQ(after[e + i], f.bytes[e + i]) << path << " byte " << i;
    }
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(read_all(*file, "/Z"), pattern_bytes(300, 6));
}

// Runs `body` in a child process whose address space may grow by `extra_mb` megabytes at
// most; the child exits with 0 when `body` returns an empty text, else prints it.
void expect_within_memory(std::size_t extra_mb, const std::function<std::string()>& body) {
    auto child = [&] {
        long pages = 0;
        // The first number in statm is the size of the address space in pages, the same quantity
        // RLIMIT_AS bounds. The cap is thus what the process already uses plus the allowance: 256
        // adds 268435456 bytes. If the file can't be read, the count is zero and the allowance
        // alone is the cap.
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const auto current =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{current + (rlim_t(extra_mb) << 20), current + (rlim_t(extra_mb) << 20)};
        ::setrlimit(RLIMIT_AS, &limit);
        const std::string failure = body();
        std::fprintf(stderr, "%s\n", failure.c_str());
        // Ends the child at once, without running destructors or exit handlers set up by the
        // parent.
        std::_Exit(failure.empty() ? 0 : 1);
    };
    // The empty pattern accepts any output, so the exit code alone decides. Changes the body makes
    // to memory stay in the child, so its findings must come back as the returned text.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Reads the streams one after another, holding the content of one at a time, and returns the first
// failure with its path, or an empty text when all could be read. Storages are skipped because
// opening one as a stream is an error.
std::string read_every_stream(const CompoundFile& file) {
    auto entries = file.walk();
    while (auto e = entries.next()) {
        if (e->type != ObjectType::stream)
            continue;
        auto s = file.open_stream(e->path);
        if (!s)
            return e->path + ": " + s.error().message();
        auto bytes = s->read_to_end();
        if (!bytes)
            return e->path + ": " + bytes.error().message();
    }
    return "";
}

// At 512 bytes a sector, 1 TiB is 2^31 sectors, and a table with four bytes for each would take 8
// GiB. Anything sized by the file's length therefore breaks the 256 MB cap. Growing /big puts the
// search for free sectors under the same cap.
TEST(Memory, AHugeSparseFileCostsWhatItsTablesHold) {
    const Cfb f = sample_streams();
    TempFile tmp(f.bytes);
    ASSERT_FALSE(tmp.path.empty());
    fs::resize_file(tmp.path, std::uint64_t(1) << 40); // 1 TiB of holes after the tables
    expect_within_memory(256, [&]() -> std::string {
        auto file = CompoundFile::open_rw(tmp.path);
        if (!file)
            return file.error().message();
        if (auto failure = read_every_stream(*file); !failure.empty())
            return failure;
        if (auto r = resize(*file, {"/big", 50000}); !r)
            return r.error().message();
        return read_all(*file, "/big") == head_then_zeros(pattern_bytes(9000, 4), 9000, 50000)
                   ? ""
                   : "/big differs";
    });
}

TEST(Memory, AStreamDeclaringMoreThanItHoldsIsNotReservedAhead) {
    Cfb f = sample_streams(4096);
    const std::uint64_t big = f.entry_offset(f.entry_ids.at("/big"));
    f.set_u32(big + entry_stream_len, 0);
    // The high half counts units of 4 GiB, so 256 of them make 1 TiB. The chain still has just the
    // sectors built for 9000 bytes.
    f.set_u32(big + entry_stream_len + 4, 1u << 8); // 1 TiB declared, two sectors held
    MemFile mem(f.bytes);
    expect_within_memory(256, [&]() -> std::string {
        auto file = mem.open();
        if (!file)
            return file.error().message();
        auto s = file->open_stream("/big");
        if (!s)
            return s.error().message();
        auto bytes = s->read_to_end();
        // Opening must succeed and reading must fail: the shortage is found when the chain ends,
        // and it has to be reported as unexpected_eof, not as a shorter result or a failed
        // allocation.
        if (bytes)
            return "read a stream longer than its chain";
        return bytes.error().kind() == ErrorKind::unexpected_eof ? "" : bytes.error().message();
    });
}

// A directory of `levels` nested storages, each beside a stream, with 31-character names:
// every path is long, and a walk must not keep one copy per level.
std::vector<std::uint8_t> nested_storages(std::uint32_t levels) {
    constexpr std::uint32_t ss = 4096;
    const std::uint32_t entries = 1 + 2 * levels;
    // Rounds up to whole sectors of 32 entries: 10000 levels give 20001 entries, which need 626
    // sectors. The single FAT sector has 1024 entries, one of them for itself, so at most 1023
    // directory sectors fit, or 16367 levels. More would make the chain overrun the FAT into the
    // directory.
    const std::uint32_t dir_sectors = (entries + ss / 128 - 1) / (ss / 128);
    std::vector<std::uint8_t> b((std::uint64_t(dir_sectors) + 2) * ss, 0);
    // memcpy allows any alignment but stores the host's byte order, so the image is valid only
    // when built on a little-endian host.
    auto put16 = [&](std::uint64_t o, std::uint16_t v) { std::memcpy(&b[o], &v, 2); };
    auto put32 = [&](std::uint64_t o, std::uint32_t v) { std::memcpy(&b[o], &v, 4); };
    const std::uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), magic, 8);
    put16(24, 0x3E);
    put16(26, 4);
    put16(28, 0xFFFE);
    put16(30, 12);
    put16(32, 6);
    put32(44, 1);          // one FAT sector: sector 0
    put32(48, 1);          // directory from sector 1
    put32(56, 4096);       // mini stream cutoff
    put32(60, ENDOFCHAIN); // no MiniFAT
    put32(68, ENDOFCHAIN); // no DIFAT sectors
    for (std::uint32_t i = 0; i < 109; ++i)
        put32(76 + 4 * i, i == 0 ? 0 : FREESECT);
    const std::uint64_t fat = ss;
    for (std::uint32_t i = 0; i < ss / 4; ++i)
        put32(fat + 4 * i, FREESECT);
    put32(fat, FATSECT);
    // Links the directory sectors in file order, 1 to 2 and so on, with the last marked as the
    // end, so an entry's offset follows from its id alone.
    for (std::uint32_t s = 1; s <= dir_sectors; ++s)
        put32(fat + 4 * s, s < dir_sectors ? s + 1 : ENDOFCHAIN);

    // Writes one entry. There is never a right sibling, and the zeroed buffer supplies the name's
    // terminator and a length of zero, so the streams are empty and need no sectors. For the root,
    // type 5, `fill` is ignored. The 31 units and terminator fill the 64-byte name field exactly.
    auto entry = [&](std::uint32_t id, char fill, std::uint8_t type, std::uint32_t left,
                     std::uint32_t child) {
        const std::uint64_t e = 2 * ss + std::uint64_t(id) * 128;
        const std::uint32_t len = type == 5 ? 10 : 31;
        for (std::uint32_t i = 0; i < len; ++i)
            put16(e + 2 * i, static_cast<std::uint16_t>(type == 5 ? "Root Entry"[i] : fill));
        put16(e + 64, static_cast<std::uint16_t>((len + 1) * 2));
        b[e + 66] = type;
        b[e + 67] = 1;
        put32(e + 68, left);
        put32(e + 72, NOSTREAM);
        put32(e + 76, child);
        put32(e + 116, ENDOFCHAIN);
    };
    // The root's child is always entry 2, the first level's stream, so `levels` must be at least
    // one.
    entry(0, 0, 5, NOSTREAM, 2);
    for (std::uint32_t k = 0; k < levels; ++k) {
        const std::uint32_t storage = 1 + 2 * k;
        const std::uint32_t stream = storage + 1;
        // The stream is the subtree's root; the storage, named lower, is its left sibling.
        entry(stream, 'b', 2, storage, NOSTREAM);
        // The storage's child is the next level's stream, two ids on; the deepest storage has
        // none. Since the storage sorts first, a walk goes down through all levels while each
        // level's stream still waits its turn.
        entry(storage, 'a', 1, NOSTREAM, k + 1 < levels ? stream + 2 : NOSTREAM);
    }
    // The last sector's leftover entries keep type zero, but their links need the explicit none
    // value, since zero would name the root.
    for (std::uint32_t id = entries; id < dir_sectors * (ss / 128); ++id) {
        const std::uint64_t e = 2 * ss + std::uint64_t(id) * 128;
        put32(e + 68, NOSTREAM);
        put32(e + 72, NOSTREAM);
        put32(e + 76, NOSTREAM);
    }
    return b;
}

TEST(Memory, AWalkOfDeeplyNestedStoragesKeepsOnePathAtATime) {
    const std::uint32_t levels = 10000;
    // Built outside the body, so the image counts as memory already in use and not against the
    // allowance.
    MemFile mem(nested_storages(levels));
    expect_within_memory(512, [&]() -> std::string {
        auto file = mem.open();
        if (!file)
            return file.error().message();
        std::size_t count = 0;
        std::size_t longest = 0;
        auto entries = file->walk();
        while (auto e = entries.next()) {
            ++count;
            longest = std::max(longest, e->path.size());
        }
        if (count != 1 + 2 * levels)
            return "walked " + std::to_string(count) + " entries";
        // Each level adds a slash and 31 characters, so the deepest path has 320000 bytes. Keeping
        // a path for each waiting stream would add up to about 1.6 GB at the bottom, far beyond
        // the 512 MB allowed.
        return longest == levels * 32 ? ""
                                      : "longest path has " + std::to_string(longest) + " bytes";
    });
}

} // namespace
} // namespace vellum::testkit
