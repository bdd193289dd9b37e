// Damaged files fail to open with the message that names their defect; the defects that
// are repaired or ignored open.
#include "cfb_builder.hpp"

#include "vellum/compound_file.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace vellum::testkit {
namespace {

// Root: storage A {stream b (100 bytes), stream C (5000 bytes)}, stream Z (10 bytes).
std::vector<Node> sample_tree() {
    // The sizes put b and Z below the 4096-byte cutoff, in the mini stream, and C above it, in
    // regular sectors. The third argument of each pattern is the seed with which OpenAndRead
    // rebuilds the same bytes.
    return {Node::dir(u"A", {Node::stream(u"b", pattern_bytes(100, 1)),
                             Node::stream(u"C", pattern_bytes(5000, 2))}),
            Node::stream(u"Z", pattern_bytes(10, 3))};
}

Cfb sample(BuildOptions options = {}) {
    return build_cfb(sample_tree(), options);
}

// The header fills the first sector-sized block and has no sector number, hence the minus one. A
// file of 16 blocks of 512 bytes has 15 sectors.
std::uint32_t sector_count(const Cfb& f) {
    return static_cast<std::uint32_t>(f.bytes.size() / f.sector_size - 1);
}

// More FAT sectors than the header's 109 entries hold: the rest is listed in a DIFAT sector.
const BuildOptions with_difat_sector{512, 0, 109, 110};

template <class T>
std::string case_name(const ::testing::TestParamInfo<T>& p) {
    // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "too
    // small" becomes "too_small". Names must also stay unique after this: two cases that differ
    // only in punctuation would collide.
    std::string n = p.param.name;
    for (auto& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

// One way to damage the sample and the exact error that opening must then give. The message is a
// function of the built file because sector numbers and counts depend on the layout the builder
// chose.
struct Defect {
    const char* name;
    std::function<void(Cfb&)> damage;
    std::function<std::string(const Cfb&)> message;
    ErrorKind kind = ErrorKind::invalid_data;
    BuildOptions options = {};
};

// For messages that do not depend on the layout. The string is captured by value, so it outlives
// the call.
std::function<std::string(const Cfb&)> text(std::string s) {
    return [s](const Cfb&) { return s; };
}

// Each case breaks one thing and leaves the earlier checks satisfied, so the expected text also
// fixes which check speaks first. A chain's first sector has no FAT entry pointing to it. Linking
// the last directory sector back to the first therefore passes the "pointed to twice" check and is
// caught only when the chain is followed. Linking the MiniFAT's sector to the second directory
// sector does trip it, since the first directory sector already points there.
const Defect defects[] = {
    {"too small", [](Cfb& f) { f.bytes.resize(511); }, text("Invalid CFB file (511 bytes is too small)")},
    {"magic", [](Cfb& f) { f.bytes[7] = 0; },
     text("Invalid CFB file (wrong magic number): [d0, cf, 11, e0, a1, b1, 1a, 0]")},
    {"byte order", [](Cfb& f) { f.set_u16(28, 0xFEFF); },
     text("Invalid CFB byte order mark (expected 0xFFFE, found 0xFEFF)")},
    {"version", [](Cfb& f) { f.set_u16(26, 5); }, text("CFB version 5 is not supported")},
    {"sector shift", [](Cfb& f) { f.set_u16(30, 10); }, text("Unsupported sector shift 10 (expected 9 or 12)")},
    {"mini shift", [](Cfb& f) { f.set_u16(32, 7); }, text("Incorrect mini sector shift (expected 6, found 7)")},
    {"cutoff", [](Cfb& f) { f.set_u32(56, 2048); }, text("Incorrect mini stream cutoff (expected 4096, found 2048)")},
    {"header DIFAT entry", [](Cfb& f) { f.set_u32(76 + 4, 0xFFFFFFFC); },
     text("Initial DIFAT array refers to invalid sector index 0xFFFFFFFC")},
    {"shorter than a sector", [](Cfb& f) { f.bytes.resize(512); },
     text("Invalid CFB file (length of 512 < sector length of 4096)"), ErrorKind::invalid_data, {4096}},
    {"DIFAT chain invalid id", [](Cfb& f) { f.set_u32(68, 0xFFFFFFFD); },
     text("DIFAT chain includes invalid sector index 4294967293")},
    {"DIFAT chain loop",
     [](Cfb& f) { f.set_u32(f.sector_offset(f.difat_sectors[0]) + 508, f.difat_sectors[0]); },
     [](const Cfb& f) { return "DIFAT chain includes duplicate sector index " + std::to_string(f.difat_sectors[0]); },
     ErrorKind::invalid_data, with_difat_sector},
    {"DIFAT sector entry", [](Cfb& f) { f.set_u32(f.sector_offset(f.difat_sectors[0]) + 4, ENDOFCHAIN); },
     text("DIFAT refers to invalid sector index 4294967294"), ErrorKind::invalid_data, with_difat_sector},
    {"FAT sector beyond the file", [](Cfb& f) { f.set_u32(76, 1000); },
     [](const Cfb& f) { return "DIFAT refers to sector 1000, but sector count is only " + std::to_string(sector_count(f)); }},
    {"FAT pointer beyond the FAT", [](Cfb& f) { f.set_fat(f.dir_sectors[0], 5000); },
     [](const Cfb& f) {
         // A 512-byte FAT sector has room for 128 entries, but the message counts one entry per
         // sector present in the file, so the expected number comes from the file's size. 5000
         // lies below the reserved values and is therefore judged as a pointer, not as an invalid
         // entry.
         return "Malformed FAT (FAT has " + std::to_string(sector_count(f)) + " entries, but sector " +
                std::to_string(f.dir_sectors[0]) + " points to 5000)";
     }},
    {"two pointers to one sector", [](Cfb& f) { f.set_fat(f.minifat_sectors[0], f.dir_sectors[1]); },
     [](const Cfb& f) { return "Malformed FAT (sector " + std::to_string(f.dir_sectors[1]) + " pointed to twice)"; }},
    {"reserved FAT value", [](Cfb& f) { f.set_fat(f.minifat_sectors[0], 0xFFFFFFFB); },
     text("Malformed FAT (0xFFFFFFFB is not a valid FAT entry)")},
    {"directory chain invalid id", [](Cfb& f) { f.set_u32(48, 0xFFFFFFFD); },
     text("Directory chain includes invalid sector index 4294967293")},
    {"directory chain beyond the file", [](Cfb& f) { f.set_u32(48, 999); },
     [](const Cfb& f) {
         // 999 could be a sector number in a larger file, so it gets past the test that rejects
         // 0xFFFFFFFD in the case above and fails on the file's size instead.
         return "Directory chain includes sector index 999, but sector count is only " + std::to_string(sector_count(f));
     }},
    {"directory chain loop", [](Cfb& f) { f.set_fat(f.dir_sectors[1], f.dir_sectors[0]); },
     [](const Cfb& f) { return "Directory chain includes duplicate sector index " + std::to_string(f.dir_sectors[0]); }},
    {"MiniFAT chain starts at FREESECT", [](Cfb& f) { f.set_u32(60, FREESECT); },
     [](const Cfb& f) {
         // FREESECT is not taken as "no MiniFAT" here; it is looked up like a sector number and
         // found out of range. The header's first DIFAT sector is treated differently: there
         // FREESECT means none, as the repairs table shows.
         return "Found reference to sector 4294967295, but FAT has only " + std::to_string(sector_count(f)) + " entries";
     }},
    {"chain step to a reserved value", [](Cfb& f) { f.set_fat(f.minifat_sectors[0], 0xFFFFFFFD); },
     text("next_id (4294967293) is invalid")},
    {"chain back at its start", [](Cfb& f) { f.set_fat(f.minifat_sectors[0], f.minifat_sectors[0]); },
     [](const Cfb& f) { return "Chain contained duplicate sector id " + std::to_string(f.minifat_sectors[0]); }},
    {"MiniFAT pointer beyond the MiniFAT", [](Cfb& f) { f.set_u32(f.sector_offset(f.minifat_sectors[0]), 1000); },
     text("Malformed MiniFAT (MiniFAT has 3 entries, but mini sector 0 points to 1000)")},
    {"two MiniFAT pointers to one mini sector", [](Cfb& f) { f.set_u32(f.sector_offset(f.minifat_sectors[0]), 2); },
     text("Malformed MiniFAT (mini sector 2 pointed to twice)")},
    // Directory entries.
    {"name length too large", [](Cfb& f) { f.set_u16(f.entry_offset(f.entry_ids.at("/Z")) + 64, 66); },
     text("Malformed directory entry (name length too large: 66)")},
    {"odd name length", [](Cfb& f) { f.set_u16(f.entry_offset(f.entry_ids.at("/Z")) + 64, 5); },
     text("Malformed directory entry (odd name length: 5)")},
    {"name not UTF-16", [](Cfb& f) { f.set_u16(f.entry_offset(f.entry_ids.at("/Z")), 0xD800); },
     text("Malformed directory entry (name not valid UTF-16)")},
    {"object type", [](Cfb& f) { f.bytes[f.entry_offset(f.entry_ids.at("/Z")) + 66] = 3; },
     text("Malformed directory entry (invalid object type: 3)")},
    {"colour", [](Cfb& f) { f.bytes[f.entry_offset(f.entry_ids.at("/Z")) + 67] = 2; },
     text("Malformed directory entry (invalid color: 2)")},
    {"left link", [](Cfb& f) { f.set_entry_u32("/Z", 68, 0xFFFFFFFB); },
     text("Malformed directory entry (invalid left sibling: 4294967291)")},
    {"right link", [](Cfb& f) { f.set_entry_u32("/Z", 72, 0xFFFFFFFE); },
     text("Malformed directory entry (invalid right sibling: 4294967294)")},
    {"child of a stream", [](Cfb& f) { f.set_entry_u32("/Z", 76, 1); },
     text("Malformed directory entry (non-empty stream child: 1)")},
    {"child link", [](Cfb& f) { f.set_entry_u32("/A", 76, 0xFFFFFFFC); },
     text("Malformed directory entry (invalid child: 4294967292)")},
    {"forbidden character in an unreachable entry",
     [](Cfb& f) {
         // The last directory slot is unallocated; an old name there still has to be valid.
         const std::uint64_t off = f.entry_offset(7);
         // Writes `a:b`. The length field counts bytes and includes the terminator, so three units
         // give (3 + 1) * 2 = 8. The error kind is invalid_input, unlike the other directory
         // cases, because the name rules reject it and not the entry format.
         f.set_u16(off, 'a');
         f.set_u16(off + 2, ':');
         f.set_u16(off + 4, 'b');
         f.set_u16(off + 64, 8);
     },
     text("Object name cannot contain : character"), ErrorKind::invalid_input},
    // The tree.
    {"no entries", [](Cfb& f) { f.set_u32(48, ENDOFCHAIN); }, text("Malformed directory (root entry is missing)")},
    {"root length", [](Cfb& f) { f.set_u32(f.entry_offset(0) + 120, 100); },
     text("Malformed directory (root stream len is 100, but should be multiple of 64)")},
    {"loop", [](Cfb& f) { f.set_entry_u32("/A", 76, f.entry_ids.at("/Z")); },
     text("Malformed directory (loop in tree)")},
    {"root type", [](Cfb& f) { f.bytes[f.entry_offset(0) + 66] = 1; },
     text("Malformed directory (root entry has object type Storage)")},
    {"unallocated entry in the tree", [](Cfb& f) { f.set_entry_u32("/A/b", 68, 7); },
     text("Malformed directory (non-root entry with object type Unallocated)")},
    {"left range", [](Cfb& f) { f.set_entry_u32("/Z", 68, 1000); },
     text("Malformed directory (left sibling index is 1000, but directory entry count is 8)")},
    {"right range", [](Cfb& f) { f.set_entry_u32("/A", 72, 8); },
     text("Malformed directory (right sibling index is 8, but directory entry count is 8)")},
    {"child range", [](Cfb& f) { f.set_entry_u32("/A", 76, 9); },
     text("Malformed directory (child index is 9, but directory entry count is 8)")},
    {"left sibling with a greater name",
     [](Cfb& f) {
         // Renames A to `ZZ`, with length (2 + 1) * 2 = 6. A is the left sibling of Z, so its name
         // has to be smaller, but a longer name is greater whatever its letters. The links stay as
         // they were, which leaves the order as the only defect.
         const std::uint64_t off = f.entry_offset(f.entry_ids.at("/A"));
         f.set_u16(off, 'Z');
         f.set_u16(off + 2, 'Z');
         f.set_u16(off + 64, 6);
     },
     text("Malformed directory (name ordering, \"Z\" vs \"ZZ\")")},
};

// Cases print as their names, in test listings and failure messages.
void PrintTo(const Defect& d, std::ostream* os) {
    *os << d.name;
}

class OpenDefects : public ::testing::TestWithParam<Defect> {};

TEST_P(OpenDefects, FailWithTheirMessage) {
    const Defect& d = GetParam();
    Cfb f = sample(d.options);
    // The damage has to be done before MemFile is built, because MemFile takes its own copy of the
    // bytes.
    d.damage(f);
    const std::string expected = d.message(f);
    MemFile mem(f.bytes);
    auto file = mem.open();
    // Stops here if the file opens, since there would be no error to read below.
    ASSERT_FALSE(file.ok()) << d.name;
    EXPECT_EQ(file.error().message(), expected) << d.name;
    EXPECT_EQ(file.error().kind(), d.kind) << d.name;
}

INSTANTIATE_TEST_SUITE_P(Table, OpenDefects, ::testing::ValuesIn(defects), case_name<Defect>);

// Names are checked several units at a time: a defect is found at every place of the
// longest name, and units past a name's length are no part of it.
TEST(OpenDefects, NameDefectsAtEveryPlace) {
    struct Case {
        char16_t unit;
        std::string message;
        ErrorKind kind;
    };
    const Case cases[] = {
        {u'/', "Object name cannot contain / character", ErrorKind::invalid_input},
        {u'\\', "Object name cannot contain \\ character", ErrorKind::invalid_input},
        {u':', "Object name cannot contain : character", ErrorKind::invalid_input},
        {u'!', "Object name cannot contain ! character", ErrorKind::invalid_input},
        {0xD800, "Malformed directory entry (name not valid UTF-16)", ErrorKind::invalid_data},
        {0xDFFF, "Malformed directory entry (name not valid UTF-16)", ErrorKind::invalid_data},
    };
    constexpr std::size_t longest = 31;
    // The last directory slot is unallocated: no tree order depends on its name.
    auto with_name = [](std::size_t units, std::size_t at, char16_t unit) {
        Cfb f = sample();
        const std::uint64_t off = f.entry_offset(7);
        for (std::size_t i = 0; i < longest; ++i)
            f.set_u16(off + 2 * i, i == at ? unit : u'n');
        // The stored length is in bytes and counts the terminator: 31 units give 64, the largest
        // accepted value, and no units give 2.
        f.set_u16(off + 64, static_cast<std::uint16_t>(2 * (units + 1)));
        return f;
    };
    for (const Case& c : cases) {
        // Going through all 31 places catches a check that handles only full blocks or skips the
        // remainder. A lone surrogate is invalid at each of them, because its neighbours are `n`
        // or the end of the name.
        for (std::size_t at = 0; at < longest; ++at) {
            SCOPED_TRACE(testing::Message() << c.message << " at " << at);
            MemFile bad(with_name(longest, at, c.unit).bytes);
            auto file = bad.open();
            ASSERT_FALSE(file.ok());
            EXPECT_EQ(file.error().message(), c.message);
            EXPECT_EQ(file.error().kind(), c.kind);
            // The same unit just past a shorter name.
            MemFile past(with_name(at, at, c.unit).bytes);
            auto opened = past.open();
            EXPECT_TRUE(opened.ok()) << (opened ? "" : opened.error().message());
        }
    }
}

// The tables name slot 7 and an entry count of 8. Both follow from here: root, A, b, C and Z are
// five entries of 128 bytes, which need two 512-byte sectors with four slots each, so slots 5 to 7
// stay unallocated. A change to the sample tree that breaks this also breaks those cases.
TEST(OpenDefects, LayoutOfTheSampleIsWhatTheTableAssumes) {
    const Cfb f = sample();
    ASSERT_EQ(f.dir_sectors.size(), 2u);
    ASSERT_EQ(f.minifat_sectors.size(), 1u);
    ASSERT_EQ(f.entry_ids.size(), 5u);
    MemFile mem(f.bytes);
    ASSERT_TRUE(mem.open().ok());
}

TEST(OpenDefects, TooLargeSparseFile) {
    Cfb f = sample();
    MemFile mem(f.bytes);
    // One byte more than 0xFFFFFFFB sectors of 512 bytes, which is 2199023252993. The cast comes
    // first because the product does not fit in 32 bits.
    const std::uint64_t len = (std::uint64_t(0xFFFFFFFA) + 1) * 512 + 1;
    // Growing the file this way writes no data, so it costs almost no space. A file system with a
    // lower size limit refuses it, and then the test is skipped, not failed.
    if (::ftruncate(mem.fd(), static_cast<off_t>(len)) != 0)
        GTEST_SKIP() << "cannot make a sparse file of " << len << " bytes here";
    auto file = mem.open();
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().message(), "Invalid CFB file (" + std::to_string(len) + " bytes is too large)");
}

// Defects that opening repairs or ignores: the file opens and its streams read back.
struct Repair {
    const char* name;
    std::function<void(Cfb&)> change;
    BuildOptions options = {};
};

// Several rows are the tolerated neighbours of a defect above. A bad value in the second header
// DIFAT entry fails, but in the third it is ignored, because the second is free and ends the list.
// A DIFAT chain that loops fails, while one that leads to sector 100000, past the end, is cut
// there. The sector shift alone sets the sector size, so either version opens with either size.
const Repair repairs[] = {
    {"entries after the first free header DIFAT entry are ignored", [](Cfb& f) { f.set_u32(76 + 8, 7); }},
    {"first DIFAT sector FREESECT means none", [](Cfb& f) { f.set_u32(68, FREESECT); }},
    {"DIFAT chain running past the end is cut",
     [](Cfb& f) { f.set_u32(f.sector_offset(f.difat_sectors[0]) + 508, 100000); }, with_difat_sector},
    {"version 4 with 512-byte sectors", [](Cfb& f) { f.set_u16(26, 4); }},
    {"version 3 with 4096-byte sectors", [](Cfb& f) { f.set_u16(26, 3); }, {4096}},
    {"root stored under another name", [](Cfb& f) { f.set_u16(f.entry_offset(0), 'X'); }},
    {"FAT and DIFAT sectors marked wrongly are forced",
     [](Cfb& f) { f.set_fat(f.fat_sectors[0], FREESECT); }},
    {"header fields that are not checked",
     [](Cfb& f) {
         // Counts that disagree with the real chains: the sample has two directory sectors and one
         // MiniFAT sector. Opening must follow the chains and not these numbers.
         f.set_u32(40, 77);  // directory sectors
         f.set_u32(64, 99);  // MiniFAT sectors
         f.set_u16(24, 1);   // minor version
         f.bytes[8] = 0x55;  // CLSID
     }},
};

void PrintTo(const Repair& r, std::ostream* os) {
    *os << r.name;
}

class OpenRepairs : public ::testing::TestWithParam<Repair> {};

TEST_P(OpenRepairs, OpenAndRead) {
    const Repair& r = GetParam();
    Cfb f = sample(r.options);
    r.change(f);
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << r.name << ": " << file.error().message();
    // Path, length and seed of each stream in sample_tree(); the three have to change together
    // with it.
    for (const auto& [path, len, seed] : {std::tuple{"/A/b", 100, 1}, std::tuple{"/A/C", 5000, 2}, std::tuple{"/Z", 10, 3}}) {
        auto s = file->open_stream(path);
        ASSERT_TRUE(s.ok()) << path;
        auto bytes = s->read_to_end();
        ASSERT_TRUE(bytes.ok()) << path << ": " << bytes.error().message();
        EXPECT_EQ(*bytes, pattern_bytes(len, static_cast<std::uint8_t>(seed))) << path;
    }
    // The walk gives the root first, under its standard name, even in the case where the stored
    // name begins with X.
    auto root = file->walk().next();
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->name, "Root Entry");
}

INSTANTIATE_TEST_SUITE_P(Table, OpenRepairs, ::testing::ValuesIn(repairs), case_name<Repair>);

TEST(OpenDefects, ShortLastSectorFailsWhenItsBytesAreRead) {
    Cfb f = sample();
    // C's 5000 bytes fill nine sectors (4608 bytes) and 392 bytes of a tenth, which leaves 120
    // bytes of padding. Cutting 200 bytes removes the padding and the last 80 bytes of the stream.
    // Opening still succeeds, and only the read that needs those bytes fails.
    f.bytes.resize(f.bytes.size() - 200); // cuts into the bytes of /A/C's last sector
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto s = file->open_stream("/A/C");
    ASSERT_TRUE(s.ok());
    auto bytes = s->read_to_end();
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message(), "failed to fill whole buffer");
    EXPECT_EQ(bytes.error().kind(), ErrorKind::unexpected_eof);
}

TEST(OpenDefects, NoMiniFatGivesAnEmptyOne) {
    // 5000 bytes is above the cutoff, so no stream needs the mini stream and the builder writes no
    // MiniFAT sector, which the next line confirms.
    Cfb f = build_cfb({Node::stream(u"big", pattern_bytes(5000, 9))});
    ASSERT_TRUE(f.minifat_sectors.empty());
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto s = file->open_stream("big");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s->read_to_end(), pattern_bytes(5000, 9));
}

} // namespace
} // namespace vellum::testkit
