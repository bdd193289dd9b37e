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
        {1800, 30, true, "00:01:00:02"}, // the first minute skips frames 00 and 01
        {1799, 30, true, "00:00:59:29"},
        {17982, 30, true, "00:10:00:00"}, // every tenth minute skips none
        {215784, 60, true, "01:00:00:00"},
        {90000, 25, true, "01:00:00:00"}, // drop-frame is meaningless at 25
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
    EXPECT_EQ(
        r.error().chain().rfind("Failed to open AAF: /etc/hostname: Not a valid CFB/AAF file: ", 0),
        0u);
    EXPECT_FALSE(p->timing.has_value());
}

Bytes usage_code(bool top_level) {
    Bytes code(usage_top_level.begin(), usage_top_level.end());
    if (!top_level)
        code[7] += 1; // a lower-level composition
    return code;
}

std::string composition(Builder& b, int n, int slots,
                        std::optional<bool> top_level = std::nullopt) {
    const std::string m = b.mob(n, class_code::composition_mob,
                                {{pid::mob_mob_id, mob_id(static_cast<std::uint8_t>(n))}});
    if (top_level)
        b.file.object(m)->properties[pid::mob_usage_code] = AafProperty{
            pid::mob_usage_code, stored_form::data, b.file.keep(usage_code(*top_level))};
    for (int i = 0; i < slots; ++i)
        b.slot(m, i, {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}}, class_code::sequence,
               {{pid::component_data_definition, sound}});
    return m;
}

// The usage code is an identifier: a top-level composition wins over a sub-clip or nested
// sequence with more slots, which a comparison of text could never tell.
TEST(CompositionChoice, TopLevelThenMostSlotsThenLater) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::optional<bool>>> compositions; // slots, top level
        int chosen;
    };
    const Case cases[] = {
        {"top level with fewer slots", {{4, false}, {1, true}}, 1},
        {"lower level first", {{8, false}, {3, true}, {2, false}}, 1},
        {"two top level: most slots", {{4, true}, {3, true}, {9, false}}, 0},
        {"two top level: the later on a tie", {{3, true}, {3, true}}, 1},
        {"no usage codes: most slots", {{4, std::nullopt}, {3, std::nullopt}}, 0},
        {"no usage codes: the later on a tie", {{3, std::nullopt}, {3, std::nullopt}}, 1},
        {"only lower level: most slots", {{2, false}, {5, false}}, 1},
    };
    for (const auto& c : cases) {
        Builder b;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < c.compositions.size(); ++i)
            paths.push_back(composition(b, static_cast<int>(i), c.compositions[i].first,
                                        c.compositions[i].second));
        ASSERT_NE(find_composition_mob(b.file), nullptr) << c.name;
        EXPECT_EQ(find_composition_mob(b.file)->path, paths[static_cast<std::size_t>(c.chosen)])
            << c.name;
    }
    Builder b;
    b.mob(0, class_code::master_mob, {{pid::mob_mob_id, mob_id(1)}});
    EXPECT_EQ(find_composition_mob(b.file), nullptr);
}

// A composition with the given slots: (edit rate, data definition, timecode start/fps).
struct SlotSpec {
    std::uint32_t rate_num;
    std::uint32_t rate_den;
    Bytes kind;
    std::optional<std::int64_t> start = std::nullopt;
    std::optional<std::uint32_t> fps = std::nullopt;
    bool drop = false;
};

Result<SessionTiming> read_timing(const std::vector<SlotSpec>& slots) {
    Builder b;
    const std::string m = b.mob(0, class_code::composition_mob,
                                {{pid::mob_mob_id, mob_id(0)}, {pid::mob_name, text(u"Edit")}});
    int i = 0;
    for (const auto& s : slots) {
        const std::string seg =
            b.slot(m, i++, {{pid::timeline_mob_slot_edit_rate, rational(s.rate_num, s.rate_den)}},
                   s.kind == timecode_def ? class_code::timecode : class_code::sequence,
                   {{pid::component_data_definition, s.kind}});
        if (s.start)
            b.file.object(seg)->properties[pid::timecode_start] =
                AafProperty{pid::timecode_start, 0, b.file.keep(i64(*s.start))};
        if (s.fps)
            b.file.object(seg)->properties[pid::timecode_fps] =
                AafProperty{pid::timecode_fps, stored_form::data,
                            b.file.keep(u16(static_cast<std::uint16_t>(*s.fps)))};
        if (s.drop)
            b.file.object(seg)->properties[pid::timecode_drop] =
                AafProperty{pid::timecode_drop, stored_form::data, b.file.keep(Bytes{1})};
    }
    return session_timing(b.file, find_composition_mob(b.file));
}

SessionTiming timing_for(const std::vector<SlotSpec>& slots) {
    return read_timing(slots).value();
}

// A start timecode is a time of day: before midnight or after a whole day (at its FPS, or
// without one at its slot's rate, else 25) it is damage.
TEST(SessionTimingCases, StartsOutsideADayAreDamage) {
    const std::string segment = "/Header-2/Content-3b03/Mobs-1901{0}/Slots-4403{0}/Segment-4803";
    const std::int64_t day = 86400;
    struct Case {
        SlotSpec slot;
        const char* error; // "" when the start reads
    };
    const Case cases[] = {
        {{25, 1, timecode_def, -1, 25}, "start timecode of -1 frames at 25 fps"},
        {{25, 1, timecode_def, 25 * day + 1, 25}, "start timecode of 2160001 frames at 25 fps"},
        {{25, 1, timecode_def, 25 * day, 25}, ""},
        {{30, 1, timecode_def, 25 * day + 1, 0}, ""},
        {{30, 1, timecode_def, 30 * day + 1, 0}, "start timecode of 2592001 frames at 30 fps"},
        {{48000, 1, timecode_def, 25 * day + 1, 0}, "start timecode of 2160001 frames at 25 fps"},
        {{25, 1, timecode_def, INT64_MIN, 25},
         "start timecode of -9223372036854775808 frames at 25 fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.slot.start);
        const auto t = read_timing({c.slot});
        if (!*c.error) {
            EXPECT_TRUE(t.ok());
            continue;
        }
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error().kind(), ErrorKind::bad_input);
        EXPECT_EQ(t.error().message(), std::string("Damaged file: ") + c.error + " in " + segment);
    }
}

TEST(SessionTimingCases, Table) {
    {
        const auto t =
            timing_for({{25, 1, picture}, {48000, 1, sound}, {25, 1, timecode_def, 90000, 25}});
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
        const auto t = timing_for(
            {{25, 1, picture}, {24, 1, timecode_def, 10, 24}, {25, 1, timecode_def, 20, 25}});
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
    {
        // A drop-frame timecode on a slot at the audio rate still runs at 30000/1001, or
        // every label would drift 3.6 s an hour.
        const auto t = timing_for({{48000, 1, sound}, {48000, 1, timecode_def, 107892, 30, true}});
        EXPECT_EQ(t.timeline_rate, (Rational{30000, 1001}));
        EXPECT_DOUBLE_EQ(t.timeline_fps, 30000.0 / 1001.0);
        EXPECT_EQ(t.timecode_rate, (Rational{30000, 1001}));
        EXPECT_EQ(t.timecode_start, "01:00:00:00");
        EXPECT_TRUE(t.drop_frame);
        const auto t60 = timing_for({{48000, 1, timecode_def, 0, 60, true}});
        EXPECT_EQ(t60.timeline_rate, (Rational{60000, 1001}));
        // Non-drop at the audio rate: the nominal rate.
        const auto ndf = timing_for({{48000, 1, timecode_def, 0, 30, false}});
        EXPECT_EQ(ndf.timeline_rate, (Rational{30, 1}));
        EXPECT_EQ(ndf.timeline_fps, 30.0);
    }
    EXPECT_EQ(timing_for({{96000, 1, sound}}).sample_rate, 96000u);
    // Only a slot at an audio rate tells the rate; the default is no finding.
    EXPECT_TRUE(timing_for({{96000, 1, sound}}).sample_rate_found);
    EXPECT_FALSE(timing_for({{25, 1, picture}, {25, 1, sound}}).sample_rate_found);
    EXPECT_EQ(timing_for({{48000, 1, sound}, {44100, 1, sound}}).sample_rate, 44100u);
    {
        const auto t = timing_for({{24000, 1001, picture}});
        EXPECT_DOUBLE_EQ(t.timeline_fps, 24000.0 / 1001.0);
        EXPECT_DOUBLE_EQ(t.edit_rate, 24000.0 / 1001.0);
    }
}

TEST(SessionTimingCases, NoCompositionAndUnnamedComposition) {
    Builder b;
    const auto t = session_timing(b.file, nullptr).value();
    EXPECT_EQ(t.composition_name, "Untitled");
    EXPECT_EQ(t.session_name, "Untitled");
    EXPECT_EQ(t.timeline_fps, 25.0);
    EXPECT_EQ(t.sample_rate, 48000u);

    const std::string m = b.mob(0, class_code::composition_mob,
                                {{pid::mob_mob_id, mob_id(0)}, {pid::mob_name, text(u"")}});
    EXPECT_EQ(session_timing(b.file, b.file.object(m)).value().composition_name, "");
}

TEST(MobResolution, ChainsReachTheirEssenceMob) {
    Builder b;
    // Composition -> master -> source (with a descriptor, no references).
    const auto comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(1)}});
    b.slot(comp, 0, {}, class_code::source_clip,
           {{pid::source_reference_source_id, mob_id(2)}, {pid::component_length, i64(10)}});
    const auto master = b.mob(1, class_code::master_mob, {{pid::mob_mob_id, mob_id(2)}});
    b.slot(master, 0, {}, class_code::source_clip, {{pid::source_reference_source_id, mob_id(3)}});
    const auto source = b.mob(2, class_code::source_mob, {{pid::mob_mob_id, mob_id(3)}});
    b.add(source + "/EssenceDescription-4701", class_code::pcm_descriptor,
          {{pid::sound_descriptor_channels, u32(1)}});
    b.slot(source, 0, {}, class_code::source_clip,
           {{pid::source_reference_source_id, Bytes(32, 0)}}); // a null reference
    // A mob without an id takes no part.
    const auto anonymous = b.mob(3, class_code::master_mob, {});
    b.slot(anonymous, 0, {}, class_code::source_clip,
           {{pid::source_reference_source_id, mob_id(3)}});

    const auto r = resolve_mobs(b.file);
    const MobId c = mob(1), m = mob(2), s = mob(3);
    ASSERT_EQ(r.essence_groups.size(), 1u);
    EXPECT_EQ(r.essence_groups.at(s), (MobList{c, m, s}));
    EXPECT_EQ(r.essence_mob_of.at(m), s);
    EXPECT_EQ(r.essence_mob_of.at(c), s);
    EXPECT_EQ(r.essence_mob_of.count(s), 0u);
    EXPECT_EQ(r.essence_mob_of.size(), 2u);
}

// A mob that reaches several essence mobs keeps the one met last in id order; a mob with a
// descriptor is an essence mob only while it references nothing, not even a mob the file
// lacks; a later mob with the same id replaces the earlier one's references.
TEST(MobResolution, SeveralEssenceMobsAndRepeatedIds) {
    Builder b;
    auto mob_with = [&](int index, std::uint8_t id, std::vector<std::uint8_t> refs,
                        bool descriptor) {
        const auto m = b.mob(index, class_code::master_mob, {{pid::mob_mob_id, mob_id(id)}});
        for (std::size_t i = 0; i < refs.size(); ++i)
            b.slot(m, static_cast<int>(i), {}, class_code::source_clip,
                   {{pid::source_reference_source_id, mob_id(refs[i])}});
        if (descriptor)
            b.add(m + "/EssenceDescription-4701", class_code::pcm_descriptor,
                  {{pid::sound_descriptor_channels, u32(1)}});
    };
    mob_with(0, 1, {7, 5, 3}, false); // reaches both essence mobs, 3 and 5
    mob_with(1, 5, {}, true);
    mob_with(2, 3, {}, true);
    mob_with(3, 4, {9}, true);  // references a mob the file lacks
    mob_with(4, 6, {4}, false); // reaches no essence mob
    mob_with(5, 7, {1}, false); // reaches both through 1
    mob_with(6, 2, {3}, false);
    mob_with(7, 2, {5}, false); // replaces the references of the mob before it

    const auto r = resolve_mobs(b.file);
    ASSERT_EQ(r.essence_groups.size(), 2u);
    EXPECT_EQ(r.essence_groups.at(mob(3)), (MobList{mob(1), mob(3), mob(7)}));
    EXPECT_EQ(r.essence_groups.at(mob(5)), (MobList{mob(1), mob(2), mob(5), mob(7)}));
    EXPECT_EQ(r.essence_mob_of, (std::unordered_map<MobId, MobId>{
                                    {mob(1), mob(5)}, {mob(2), mob(5)}, {mob(7), mob(5)}}));
}

TEST(MobResolution, DeepNestingIsCutNotFollowed) {
    Builder b;
    const auto comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(1)}});
    std::string at =
        b.slot(comp, 0, {}, class_code::sequence, {{pid::component_data_definition, sound}});
    for (int i = 0; i < 300; ++i)
        at = b.component(at, 0, class_code::sequence, {{pid::component_data_definition, sound}});
    b.add(at + "/Components-1001{1}", class_code::source_clip,
          {{pid::source_reference_source_id, mob_id(9)}});
    std::set<MobId> ids;
    collect_source_ids(b.file, *b.file.object(comp + "/Slots-4403{0}/Segment-4803"), ids);
    EXPECT_TRUE(ids.empty());
}

// Ids of a UMID's 32 bytes or fewer lie inside the id, longer ones elsewhere: both kinds read,
// compare, copy and move alike.
TEST(MobIdBytes, EveryLengthUpToTheLongest) {
    for (const std::size_t size : {0, 1, 31, 32, 33, 63, 64}) {
        SCOPED_TRACE(size);
        Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i + 1);
        const auto id = MobId::from_bytes(bytes);
        ASSERT_TRUE(id);
        EXPECT_TRUE(std::ranges::equal(id->bytes(), bytes));
        EXPECT_EQ(MobId::parse(id->hex()), id);
        MobId copy = *id;
        EXPECT_EQ(copy, *id);
        EXPECT_EQ(copy.hash(), id->hash());
        MobId moved = std::move(copy);
        EXPECT_EQ(moved, *id);
        copy = moved; // a moved-from id takes a value again
        EXPECT_EQ(copy, *id);
        // One more byte orders after, and is another id.
        Bytes longer = bytes;
        longer.push_back(0);
        if (const auto next = MobId::from_bytes(longer)) {
            EXPECT_LT(*id, *next);
            EXPECT_NE(*id, *next);
        }
        EXPECT_EQ(id->is_null(), size == 0);
    }
    EXPECT_FALSE(MobId::from_bytes(Bytes(65)));
    EXPECT_TRUE(MobId::from_bytes(Bytes(40))->is_null());
}

TEST(ClipMetadata, NamesInOrderLastOneCountsAndViewsSurviveAMove) {
    // Short texts: a string would keep them inside itself, and a move would leave the views
    // pointing at the old place.
    ClipMetadata made{{"b", "2"}, {"a", "1"}, {"b", "3"}, {"", ""}};
    const ClipMetadata meta = std::move(made);
    EXPECT_TRUE(made.empty()); // NOLINT(bugprone-use-after-move): left empty, as documented
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& [name, value] : meta)
        listed.emplace_back(name, value);
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, std::string>>{{"", ""}, {"a", "1"}, {"b", "3"}}));
    ASSERT_NE(meta.find("a"), meta.end());
    EXPECT_EQ(meta.find("a")->second, "1");
    EXPECT_EQ(meta.find("c"), meta.end());
    EXPECT_EQ(meta.to_map(),
              (std::map<std::string, std::string>{{"", ""}, {"a", "1"}, {"b", "3"}}));
    EXPECT_TRUE(ClipMetadata(std::map<std::string, std::string>{}).empty());
}

TEST(ParsedClip, CopiesOwnTheirMergedMembers) {
    ParsedClip a;
    a.merged_overlaps = std::vector<std::int64_t>{1, 2};
    ParsedClip b = a;
    b.merged_overlaps->push_back(3);
    EXPECT_EQ(*a.merged_overlaps, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(b.merged_mob_ids);
    b = a;
    EXPECT_EQ(b.merged_overlaps, a.merged_overlaps);
    b.merged_overlaps.reset();
    EXPECT_FALSE(b.merged_overlaps == a.merged_overlaps);
    EXPECT_TRUE(a.merged_overlaps);
}

} // namespace
} // namespace weaver::aaf
