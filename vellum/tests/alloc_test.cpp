// How the file grows and shrinks when streams change: FAT and DIFAT growth, reuse of freed
// sectors, the MiniFAT and the mini stream.
#include "cfb_builder.hpp"

#include "common/little_endian.hpp"

#include <gtest/gtest.h>

namespace vellum::testkit {
namespace {

std::uint64_t root_len(const CompoundFile& file) {
    auto root = file.walk().next();
    return root ? root->stream_len : ~std::uint64_t{0};
}

// A file whose FAT is exactly full: `fat_sectors` FAT sectors in the header, one directory
// sector and one stream filling every other sector.
Cfb full_fat_file(std::uint32_t fat_sectors) {
    const std::uint32_t data_sectors = fat_sectors * 128 - fat_sectors - 1;
    Cfb f = build_cfb({Node::stream(u"data", pattern_bytes(std::size_t(data_sectors) * 512, 1))});
    EXPECT_EQ(f.fat_sectors.size(), fat_sectors);
    EXPECT_EQ(f.bytes.size(), (std::size_t(fat_sectors) * 128 + 1) * 512);
    return f;
}

void append_one_sector(MemFile& mem) {
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto s = file->open_stream("/data");
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s->set_len(s->len() + 512).ok());
}

TEST(FatGrowth, NewFatSectorGoesIntoTheHeader) {
    MemFile mem(full_fat_file(20).bytes);
    append_one_sector(mem);
    const auto b = mem.bytes();
    EXPECT_EQ(common::le32(b.data() + 76 + 4 * 20), 2560u); // header DIFAT entry 20
    EXPECT_EQ(common::le32(b.data() + 44), 21u);            // number of FAT sectors
    EXPECT_EQ(b.size(), (2562u + 1) * 512);                 // FAT sector 2560, data sector 2561
    // The new FAT sector describes itself and the data sector after it.
    EXPECT_EQ(common::le32(b.data() + 2561u * 512), FATSECT);
    EXPECT_EQ(common::le32(b.data() + 2561u * 512 + 4), ENDOFCHAIN);
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto s = file->open_stream("/data");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->len(), 2539u * 512 + 512);
}

TEST(FatGrowth, FirstDifatSectorWhenTheHeaderIsFull) {
    MemFile mem(full_fat_file(109).bytes);
    append_one_sector(mem);
    const auto b = mem.bytes();
    const std::uint32_t fat = 109 * 128; // 13952
    const std::uint32_t difat = fat + 1;
    EXPECT_EQ(b.size(), (std::size_t(fat) + 3 + 1) * 512); // FAT, DIFAT, data
    EXPECT_EQ(common::le32(b.data() + 68), difat);         // first DIFAT sector
    EXPECT_EQ(common::le32(b.data() + 72), 1u);            // number of DIFAT sectors
    EXPECT_EQ(common::le32(b.data() + 44), 110u);
    const std::uint64_t difat_off = (std::uint64_t(difat) + 1) * 512;
    EXPECT_EQ(common::le32(b.data() + difat_off), fat); // slot 0 names the new FAT sector
    EXPECT_EQ(common::le32(b.data() + difat_off + 4), FREESECT);
    EXPECT_EQ(common::le32(b.data() + difat_off + 508), ENDOFCHAIN); // last slot ends the chain
    const std::uint64_t fat_off = (std::uint64_t(fat) + 1) * 512;
    EXPECT_EQ(common::le32(b.data() + fat_off), FATSECT);
    EXPECT_EQ(common::le32(b.data() + fat_off + 4), DIFSECT);
    EXPECT_EQ(common::le32(b.data() + fat_off + 8), ENDOFCHAIN);
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    auto s = file->open_stream("/data");
    ASSERT_TRUE(s.ok());
    auto bytes = s->read_to_end();
    ASSERT_TRUE(bytes.ok());
    auto expected = pattern_bytes(std::size_t(fat - 110) * 512, 1);
    expected.resize(expected.size() + 512, 0);
    EXPECT_EQ(*bytes, expected);
}

TEST(SectorReuse, FreedSectorsAreTakenAgainLastFreedFirst) {
    // Two regular streams of two 4096-byte sectors each.
    Cfb f = build_cfb(
        {Node::stream(u"a", pattern_bytes(8192, 1)), Node::stream(u"b", pattern_bytes(8192, 2))},
        {4096});
    const std::uint64_t a_entry = f.entry_offset(f.entry_ids.at("/a"));
    const std::uint32_t a_first = f.get_u32(a_entry + 116);
    const std::uint32_t a_second = f.fat(a_first);
    MemFile mem(f.bytes);
    const std::size_t size_before = mem.bytes().size();
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok());
        auto a = file->open_stream("/a");
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(a->set_len(0).ok()); // frees a_first, then a_second
        auto b = file->open_stream("/b");
        ASSERT_TRUE(b.ok());
        ASSERT_TRUE(b->set_len(16384).ok()); // takes two sectors
    }
    const auto bytes = mem.bytes();
    EXPECT_EQ(bytes.size(), size_before); // no growth: freed sectors were reused
    Cfb after = f;
    after.bytes = bytes;
    const std::uint32_t b_first = after.get_u32(after.entry_offset(after.entry_ids.at("/b")) + 116);
    const std::uint32_t b_third = after.fat(after.fat(b_first));
    EXPECT_EQ(b_third, a_second);
    EXPECT_EQ(after.fat(b_third), a_first);
    EXPECT_EQ(after.get_u32(after.entry_offset(after.entry_ids.at("/a")) + 116), ENDOFCHAIN);
}

TEST(MiniStream, FreeingTheLastMiniChainShortensTheMiniStream) {
    // Mini sectors: Z uses 0, b uses 1 and 2 (the last ones).
    Cfb f = build_cfb({Node::dir(u"A", {Node::stream(u"b", pattern_bytes(100, 1))}),
                       Node::stream(u"Z", pattern_bytes(10, 3))});
    MemFile mem(f.bytes);
    const std::size_t size_before = f.bytes.size();
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(root_len(*file), 192u);
        auto b = file->open_stream("/A/b");
        ASSERT_TRUE(b.ok());
        ASSERT_TRUE(b->set_len(0).ok());
    }
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(root_len(*file), 64u);
    EXPECT_EQ(mem.bytes().size(), size_before);
    auto z = file->open_stream("/Z");
    ASSERT_TRUE(z.ok());
    EXPECT_EQ(*z->read_to_end(), pattern_bytes(10, 3));
}

TEST(MiniStream, FirstMiniSectorCreatesMiniFatAndMiniStream) {
    Cfb f = build_cfb({Node::stream(u"big", pattern_bytes(5000, 7))});
    ASSERT_EQ(f.get_u32(60), ENDOFCHAIN);
    ASSERT_EQ(f.get_u32(f.entry_offset(0) + 116), ENDOFCHAIN);
    MemFile mem(f.bytes);
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok());
        auto s = file->open_stream("/big");
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s->set_len(10).ok());
    }
    const auto b = mem.bytes();
    EXPECT_NE(common::le32(b.data() + 60), ENDOFCHAIN); // first MiniFAT sector
    EXPECT_EQ(common::le32(b.data() + 64), 1u);         // number of MiniFAT sectors
    Cfb after = f;
    after.bytes = b;
    EXPECT_NE(after.get_u32(after.entry_offset(0) + 116), ENDOFCHAIN); // root start sector
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(root_len(*file), 64u);
    auto s = file->open_stream("/big");
    ASSERT_TRUE(s.ok());
    auto bytes = pattern_bytes(5000, 7);
    bytes.resize(10);
    EXPECT_EQ(*s->read_to_end(), bytes);
}

TEST(MiniStream, ManySmallStreamsGrowTheMiniFatPastOneSector) {
    // 200 mini streams need 200 MiniFAT entries: more than one 512-byte MiniFAT sector holds.
    std::vector<Node> nodes;
    for (int i = 0; i < 200; ++i)
        nodes.push_back(Node::stream(u"s" + std::u16string(1, char16_t(u'a' + i % 26)) +
                                         std::u16string(1, char16_t(u'a' + i / 26)),
                                     {}));
    Cfb f = build_cfb(nodes);
    MemFile mem(f.bytes);
    {
        auto file = mem.open();
        ASSERT_TRUE(file.ok()) << file.error().message();
        auto entries = file->walk();
        (void)entries.next();
        int i = 0;
        while (auto e = entries.next()) {
            auto s = file->open_stream(e->path);
            ASSERT_TRUE(s.ok());
            ASSERT_TRUE(s->write_all(pattern_bytes(60, static_cast<std::uint8_t>(i++))).ok());
            ASSERT_TRUE(s->flush().ok());
        }
    }
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    EXPECT_EQ(root_len(*file), 200u * 64);
    auto entries = file->walk();
    (void)entries.next();
    int i = 0;
    while (auto e = entries.next()) {
        auto s = file->open_stream(e->path);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(*s->read_to_end(), pattern_bytes(60, static_cast<std::uint8_t>(i++))) << e->path;
    }
    EXPECT_EQ(i, 200);
}

} // namespace
} // namespace vellum::testkit
