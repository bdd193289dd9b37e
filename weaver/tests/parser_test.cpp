// The parser on objects built in memory: composition choice, session timing, mob resolution,
// and timecode texts.
#include "aaf/mob_resolver.hpp"
#include "aaf/parser.hpp"

#include "aaf_builder.hpp"

#include <gtest/gtest.h>

namespace weaver::aaf {
namespace {

using namespace test;

TEST(Timecode, FramesToTimecode) {
    EXPECT_EQ(frames_to_timecode(90000, 25), "01:00:00:00");
    EXPECT_EQ(frames_to_timecode(-5, 25), "00:00:00:00");
    EXPECT_EQ(frames_to_timecode(25 * 86400, 25), "24:00:00:00");
    EXPECT_EQ(frames_to_timecode(100, 0), "00:00:00:00");
    EXPECT_EQ(frames_to_timecode(25 * 3600 * 100 + 26, 25), "100:00:01:01");
}

TEST(Timecode, DropFrameLabels) {
    struct Case {
        std::int64_t frames;
        std::int64_t fps;
        bool drop;
        const char* text;
    };
    const Case cases[] = {
        {107892, 30, true, "01:00:00:00"}, // one hour of 29.97 drop-frame
        {107892, 30, false, "00:59:56:12"},
        {1800, 30, true, "00:01:00:02"},   // the first minute skips frames 00 and 01
        {1799, 30, true, "00:00:59:29"},
        {17982, 30, true, "00:10:00:00"},  // every tenth minute skips none
        {215784, 60, true, "01:00:00:00"},
        {90000, 25, true, "01:00:00:00"},  // drop-frame is meaningless at 25
        {0, 30, true, "00:00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timecode_text(c.frames, c.fps, c.drop), c.text) << c.frames << "@" << c.fps;
}

TEST(Parser, MissingFile) {
    for (const char* path : {"/no/such/file.aaf", ""}) {
        auto p = AafParser::create(path);
        ASSERT_FALSE(p.ok());
        EXPECT_EQ(p.error().message(), std::string("AAF file not found: ") + path);
    }
}

TEST(Parser, NotAnAafFile) {
    auto p = AafParser::create("/etc/hostname");
    ASSERT_TRUE(p.ok());
    auto r = p->parse();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Failed to open AAF: /etc/hostname");
    EXPECT_EQ(r.error().chain().rfind("Failed to open AAF: /etc/hostname: Not a valid CFB/AAF file: ", 0), 0u);
    EXPECT_FALSE(p->timing.has_value());
}

std::string composition(Builder& b, int n, int slots, std::u16string usage = u"") {
    const std::string m = b.mob(n, composition_class, {{0x4401, mob_id(static_cast<std::uint8_t>(n))}});
    if (!usage.empty())
        b.file.objects[m].properties[0x4408] = AafProperty{0x4408, 0, text(usage)};
    for (int i = 0; i < slots; ++i)
        b.slot(m, i, {{0x4B01, rational(25, 1)}}, sequence_class, {{0x0201, sound}});
    return m;
}

TEST(CompositionChoice, UsageCodeThenMostSlotsThenLater) {
    {
        Builder b;
        composition(b, 0, 4);
        const auto top = composition(b, 1, 1, u"Usage_TopLevel");
        EXPECT_EQ(find_composition_mob(b.file)->path, top);
    }
    {
        Builder b;
        composition(b, 0, 3);
        const auto later = composition(b, 1, 3);
        EXPECT_EQ(find_composition_mob(b.file)->path, later);
    }
    {
        Builder b;
        const auto first = composition(b, 0, 4);
        composition(b, 1, 3);
        EXPECT_EQ(find_composition_mob(b.file)->path, first);
    }
    {
        Builder b;
        b.mob(0, master_class, {{0x4401, mob_id(1)}});
        EXPECT_EQ(find_composition_mob(b.file), nullptr);
    }
}

// A composition with the given slots: (edit rate, data definition, timecode start/fps).
struct SlotSpec {
    std::uint32_t rate_num;
    std::uint32_t rate_den;
    Bytes kind;
    std::optional<std::int64_t> start = std::nullopt;
    std::optional<std::uint32_t> fps = std::nullopt;
};

SessionTiming timing_for(const std::vector<SlotSpec>& slots) {
    Builder b;
    const std::string m = b.mob(0, composition_class, {{0x4401, mob_id(0)}, {0x4402, text(u"Edit")}});
    int i = 0;
    for (const auto& s : slots) {
        const std::string seg = b.slot(m, i++, {{0x4B01, rational(s.rate_num, s.rate_den)}},
                                       s.kind == timecode_def ? timecode_class : sequence_class, {{0x0201, s.kind}});
        if (s.start)
            b.file.objects[seg].properties[0x1501] = AafProperty{0x1501, 0, i64(*s.start)};
        if (s.fps)
            b.file.objects[seg].properties[0x1502] = AafProperty{0x1502, 0, u16(static_cast<std::uint16_t>(*s.fps))};
    }
    return session_timing(b.file, find_composition_mob(b.file));
}

TEST(SessionTimingCases, Table) {
    {
        const auto t = timing_for({{25, 1, picture}, {48000, 1, sound}, {25, 1, timecode_def, 90000, 25}});
        EXPECT_EQ(t.sample_rate, 48000u);
        EXPECT_EQ(t.timeline_fps, 25.0);
        EXPECT_EQ(t.timecode_fps, 25.0);
        EXPECT_EQ(t.timecode_start_frames, 90000);
        EXPECT_EQ(t.timecode_start, "01:00:00:00");
        EXPECT_EQ(t.composition_name, "Edit");
    }
    {
        const auto t = timing_for({{30000, 1001, timecode_def, 108000, 30}});
        EXPECT_DOUBLE_EQ(t.timecode_fps, 30000.0 / 1001.0);
        EXPECT_EQ(t.timecode_start, "01:00:00:00"); // counted at 30
    }
    {
        // The first timecode fails the 2 % test against the picture rate of 25.
        const auto t = timing_for({{25, 1, picture}, {24, 1, timecode_def, 10, 24}, {25, 1, timecode_def, 20, 25}});
        EXPECT_EQ(t.timecode_start_frames, 20);
        EXPECT_EQ(t.timeline_fps, 25.0);
    }
    {
        const auto t = timing_for({{0, 0, timecode_def, 250, 0}});
        EXPECT_EQ(t.timecode_fps, 25.0);
        EXPECT_EQ(t.timecode_start, "00:00:10:00");
    }
    {
        const auto t = timing_for({{48000, 1, sound}});
        EXPECT_EQ(t.sample_rate, 48000u);
        EXPECT_EQ(t.timeline_fps, 25.0);
        EXPECT_EQ(t.timecode_fps, 25.0);
        EXPECT_EQ(t.edit_rate, 24.0);
        EXPECT_EQ(t.timecode_start, "00:00:00:00");
    }
    EXPECT_EQ(timing_for({{96000, 1, sound}}).sample_rate, 96000u);
    EXPECT_EQ(timing_for({{48000, 1, sound}, {44100, 1, sound}}).sample_rate, 44100u);
    {
        const auto t = timing_for({{24000, 1001, picture}});
        EXPECT_DOUBLE_EQ(t.timeline_fps, 24000.0 / 1001.0);
        EXPECT_DOUBLE_EQ(t.edit_rate, 24000.0 / 1001.0);
    }
}

TEST(SessionTimingCases, NoCompositionAndUnnamedComposition) {
    Builder b;
    const auto t = session_timing(b.file, nullptr);
    EXPECT_EQ(t.composition_name, "Untitled");
    EXPECT_EQ(t.session_name, "Untitled");
    EXPECT_EQ(t.timeline_fps, 25.0);
    EXPECT_EQ(t.sample_rate, 48000u);

    const std::string m = b.mob(0, composition_class, {{0x4401, mob_id(0)}, {0x4402, text(u"")}});
    EXPECT_EQ(session_timing(b.file, b.file.object(m)).composition_name, "");
}

TEST(MobResolution, ChainsReachTheirEssenceMob) {
    Builder b;
    // Composition -> master -> source (with a descriptor, no references).
    const auto comp = b.mob(0, composition_class, {{0x4401, mob_id(1)}});
    b.slot(comp, 0, {}, source_clip_class, {{0x1101, mob_id(2)}, {0x0202, i64(10)}});
    const auto master = b.mob(1, master_class, {{0x4401, mob_id(2)}});
    b.slot(master, 0, {}, source_clip_class, {{0x1101, mob_id(3)}});
    const auto source = b.mob(2, source_class, {{0x4401, mob_id(3)}});
    b.add(source + "/EssenceDescription-4701", 0x42, {{0x3D07, u32(1)}});
    b.slot(source, 0, {}, source_clip_class, {{0x1101, Bytes(32, 0)}}); // a null reference
    // A mob without an id takes no part.
    const auto anonymous = b.mob(3, master_class, {});
    b.slot(anonymous, 0, {}, source_clip_class, {{0x1101, mob_id(3)}});

    const auto r = resolve_mobs(b.file);
    const std::string c = hex_string(mob_id(1)), m = hex_string(mob_id(2)), s = hex_string(mob_id(3));
    ASSERT_EQ(r.essence_groups.size(), 1u);
    EXPECT_EQ(r.essence_groups.at(s), (std::set<std::string>{c, m, s}));
    EXPECT_EQ(r.essence_mob_of.at(m), s);
    EXPECT_EQ(r.essence_mob_of.at(c), s);
    EXPECT_EQ(r.essence_mob_of.count(s), 0u);
    EXPECT_EQ(r.essence_mob_of.size(), 2u);
}

TEST(MobResolution, DeepNestingIsCutNotFollowed) {
    Builder b;
    const auto comp = b.mob(0, composition_class, {{0x4401, mob_id(1)}});
    std::string at = b.slot(comp, 0, {}, sequence_class, {{0x0201, sound}});
    for (int i = 0; i < 300; ++i)
        at = b.component(at, 0, sequence_class, {{0x0201, sound}});
    b.add(at + "/Components-1001{1}", source_clip_class, {{0x1101, mob_id(9)}});
    std::set<std::string> ids;
    collect_source_ids(b.file, *b.file.object(comp + "/Slots-4403{0}/Segment-4803"), ids);
    EXPECT_TRUE(ids.empty());
}

} // namespace
} // namespace weaver::aaf
