// The composition walk on objects built in memory: sequences, groups across transitions,
// fades, wrappers, selectors, channel combiners, names and stitching.
#include "aaf/composition.hpp"

#include "aaf_builder.hpp"

#include <gtest/gtest.h>

namespace weaver::aaf {
namespace {

using namespace test;

constexpr double kSamplesPer25 = 48000.0 / 25.0; // samples per edit unit at 25 fps

std::int64_t at25(std::int64_t edit_units) {
    return static_cast<std::int64_t>(static_cast<double>(edit_units) * kSamplesPer25);
}

// One composition with one sound slot at 25 fps whose segment is a sequence; the mobs that
// clips reference are named "A", "B", ... after the last byte of their id.
class Walk : public ::testing::Test {
protected:
    void SetUp() override {
        comp = b.mob(0, composition_class, {{0x4401, mob_id(200)}});
        for (std::uint8_t n = 1; n <= 4; ++n)
            b.mob(n, master_class, {{0x4401, mob_id(n)}, {0x4402, text(std::u16string(1, char16_t(u'A' + n - 1)))}});
        seq = b.slot(comp, 0, {{0x4B01, rational(25, 1)}, {0x4801, u32(1)}}, sequence_class, {{0x0201, sound}});
    }
    void clip(std::uint8_t mob, std::int64_t length, std::int64_t start = 0) {
        b.component(seq, next++, source_clip_class,
                    {{0x0201, sound}, {0x1101, mob_id(mob)}, {0x0202, i64(length)}, {0x1201, i64(start)}});
    }
    void filler(std::int64_t length) {
        b.component(seq, next++, filler_class, {{0x0201, sound}, {0x0202, i64(length)}});
    }
    void transition(std::int64_t length) {
        b.component(seq, next++, transition_class,
                    {{0x0201, sound}, {0x0202, i64(length)}, {0x1801, text(u"OperationGroup-1801")}});
    }
    std::vector<ParsedClip> clips() {
        auto tracks = walk_composition(b.file, b.file.object(comp), 48000);
        EXPECT_EQ(tracks.size(), 1u);
        return tracks.empty() ? std::vector<ParsedClip>{} : tracks.front().clips;
    }
    Builder b;
    std::string comp, seq;
    int next = 0;
};

TEST_F(Walk, FillerThenClipThenTrailingFade) {
    filler(100);
    clip(1, 50);
    transition(10);
    filler(40);
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].timeline_start, 4 * 48000);
    EXPECT_EQ(c[0].duration, at25(40));
    EXPECT_EQ(c[0].fade_out_length, at25(10));
    EXPECT_EQ(c[0].source_out, c[0].source_in + c[0].duration);
}

TEST_F(Walk, TransitionBetweenClipsMergesThem) {
    clip(1, 100, 5);
    transition(20);
    clip(2, 80, 7);
    clip(3, 10);
    const auto c = clips();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].name, "A (+1 merged)");
    EXPECT_EQ(c[0].timeline_start, 0);
    EXPECT_EQ(c[0].duration, at25(160));
    EXPECT_EQ(*c[0].merged_overlaps, (std::vector<std::int64_t>{at25(20)}));
    EXPECT_EQ(*c[0].merged_clip_ranges,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{at25(5), at25(100)}, {at25(7), at25(80)}}));
    EXPECT_EQ(c[1].timeline_start, at25(160)); // scanning goes on after B
}

TEST_F(Walk, MergedClipsOfOneNameKeepIt) {
    b.file.objects[b.mob(5, master_class, {{0x4401, mob_id(5)}, {0x4402, text(u"Take")}})];
    b.file.objects[b.mob(6, master_class, {{0x4401, mob_id(6)}, {0x4402, text(u"Take")}})];
    clip(5, 100);
    transition(20);
    clip(6, 80);
    EXPECT_EQ(clips().at(0).name, "Take");
}

TEST_F(Walk, GroupWithTrailingTransitionEndsEarly) {
    clip(1, 100);
    transition(10);
    clip(2, 50);
    transition(20);
    filler(30);
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].duration, at25(100 - 10 + 50 - 20));
    EXPECT_EQ(c[0].fade_out_length, 0);
}

TEST_F(Walk, LeadingTransitionMovesTheClipBack) {
    filler(10);
    transition(5);
    clip(1, 30);
    EXPECT_EQ(clips().at(0).timeline_start, at25(5));
}

TEST_F(Walk, StitchesOnlyContinuousTakes) {
    // Same mob, contiguous on the timeline and in the source: stitched, twice.
    clip(1, 10, 0);
    clip(1, 10, 10);
    clip(1, 10, 20);
    // Same mob, contiguous on the timeline, but a jump in the source: kept apart.
    clip(1, 10, 100);
    const auto c = clips();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].name, "A (+ stitched) (+ stitched)");
    EXPECT_EQ(c[0].duration, at25(30));
    EXPECT_EQ(*c[0].merged_mob_ids, (std::vector<std::string>(3, hex_string(mob_id(1)))));
    EXPECT_EQ(*c[0].merged_overlaps, (std::vector<std::int64_t>{0, 0}));
    EXPECT_EQ(c[1].source_in, at25(100));
}

TEST(Stitch, GapOfThreeSamplesIsKept) {
    ParsedClip a;
    a.mob_id = "m";
    a.duration = 1000;
    a.source_out = 1000;
    ParsedClip b = a;
    b.timeline_start = 1003;
    b.source_in = 1000;
    std::vector<ParsedClip> clips{a, b};
    stitch_clips(clips);
    EXPECT_EQ(clips.size(), 2u);
    clips = {a, b};
    clips[1].timeline_start = 1001;
    stitch_clips(clips);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].duration, 2000);
}

TEST_F(Walk, OperationGroupGivesItsLengthToItsFirstUsableInput) {
    const std::string group = b.component(seq, next++, 0x0A, {{0x0201, sound}, {0x0202, i64(100)}});
    b.add(group + "/InputSegments-0b02{0}", filler_class, {{0x0202, i64(10)}});
    b.add(group + "/InputSegments-0b02{1}", source_clip_class,
          {{0x1101, mob_id(2)}, {0x0202, i64(150)}, {0x1201, i64(20)}});
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "B");
    EXPECT_EQ(c[0].duration, at25(100));
    EXPECT_EQ(c[0].source_in, at25(20));
    EXPECT_EQ(c[0].source_out, at25(120));
}

TEST_F(Walk, SelectorFallsBackToItsAlternates) {
    const std::string sel = b.component(seq, next++, 0x0E,
                                        {{0x0201, sound}, {0x0202, i64(40)}, {0x0E01, text(u"Selected-0e01")},
                                         {0x0E02, text(u"Alternates-0e02")}});
    b.add(sel + "/Selected-0e01", filler_class, {{0x0202, i64(40)}});
    b.add(sel + "/Alternates-0e02{0}", source_clip_class, {{0x1101, mob_id(3)}, {0x0202, i64(99)}});
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "C");
    EXPECT_EQ(c[0].duration, at25(40));
}

TEST_F(Walk, UnknownMobAndDeepNesting) {
    clip(77, 10); // a mob that is not in the file
    std::string at = b.component(seq, next++, sequence_class, {{0x0201, sound}, {0x0202, i64(10)}});
    for (int i = 0; i < 300; ++i)
        at = b.component(at, 0, sequence_class, {{0x0201, sound}, {0x0202, i64(10)}});
    b.add(at + "/Components-1001{1}", source_clip_class, {{0x1101, mob_id(1)}, {0x0202, i64(10)}});
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "Unknown");
    EXPECT_EQ(c[0].media_path, "Unknown");
    EXPECT_EQ(c[0].mob_id, hex_string(mob_id(77)));
    EXPECT_FALSE(c[0].metadata.has_value());
}

TEST(EditUnits, ConvertedOnlyWhenRatesDiffer) {
    EXPECT_EQ(to_samples(100, 25, 48000), 192000);
    EXPECT_EQ(to_samples(100, 48000, 48000), 100);
    EXPECT_EQ(to_samples(100, 47999.5, 48000), 100);
    EXPECT_EQ(to_samples(100, 0, 48000), 100);
    EXPECT_EQ(to_samples(std::numeric_limits<std::int64_t>::max(), 1, 48000), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(to_samples(-1, 25, 48000), -1920);
}

TEST(ChannelSide, Names) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Dialog_L", "left"}, {"dia (r)", "right"}, {"mix.L", "left"}, {"L", std::nullopt},
        {"(L)", "left"},      {"A1", std::nullopt}, {"x_r", "right"},  {"", std::nullopt},
    };
    for (const auto& [name, side] : cases)
        EXPECT_EQ(channel_side_of_name(name), side) << name;
}

TEST(Tracks, KindsNamesOriginAndCombiner) {
    Builder b;
    const auto comp = b.mob(0, composition_class, {{0x4401, mob_id(200)}});
    b.mob(1, master_class, {{0x4401, mob_id(1)}, {0x4402, text(u"A")}});
    auto source = [&](const std::string& parent, int n) {
        return b.component(parent, n, source_clip_class, {{0x1101, mob_id(1)}, {0x0202, i64(10)}, {0x1201, i64(50 * n)}});
    };
    b.slot(comp, 0, {{0x4B01, rational(25, 1)}}, timecode_class, {{0x1501, i64(0)}, {0x1502, u16(25)}});
    const auto s1 = b.slot(comp, 1, {{0x4B01, rational(25, 1)}, {0x4802, text(u"Dialog_L")}, {0x4B02, i64(10)}},
                           sequence_class, {{0x0201, sound}});
    source(s1, 0);
    b.slot(comp, 2, {{0x4B01, rational(25, 1)}, {0x4804, u32(3)}}, sequence_class, {{0x0201, picture}});
    b.slot(comp, 3, {{0x4B01, rational(25, 1)}, {0x4801, u32(7)}}, sequence_class, {{0x0201, sound}});
    // A channel combiner with two inputs of two clips each.
    b.add("/Header-2/Dictionary-3b04/OperationDefinitions-2603{0}", 0x1B,
          {{0x1B01, Bytes(16, 0xAB)}, {0x1B02, text(u"audio channel combiner")}});
    Bytes ref(21, 0);
    std::fill(ref.begin() + 5, ref.end(), 0xAB);
    const std::string comb_slot = comp + "/Slots-4403{4}";
    b.add(comb_slot, 0x3B, {{0x4B01, rational(25, 1)}});
    const std::string comb = comb_slot + "/Segment-4803";
    b.add(comb, 0x0A, {{0x0201, sound}, {0x1301, ref}});
    for (int input = 0; input < 2; ++input) {
        const std::string in = comb + "/InputSegments-0b02{" + std::to_string(input) + "}";
        b.add(in, sequence_class, {{0x0201, sound}});
        source(in, 0);
        source(in, 1);
    }

    const auto tracks = walk_composition(b.file, b.file.object(comp), 48000);
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].name, "Dialog_L");
    EXPECT_EQ(tracks[0].channel, "left");
    EXPECT_EQ(tracks[0].clips.at(0).timeline_start, at25(10)); // the slot's origin
    EXPECT_EQ(tracks[1].name, "V3");
    EXPECT_TRUE(tracks[1].is_video);
    EXPECT_FALSE(tracks[1].channel.has_value());
    EXPECT_EQ(tracks[2].name, "Track 7");
    EXPECT_EQ(tracks[2].original_aaf_index, 7);
    EXPECT_EQ(tracks[3].track_channels, 2u);
    EXPECT_EQ(tracks[3].channel, "stereo");
    ASSERT_EQ(tracks[3].clips.size(), 4u);
    for (const auto& c : tracks[3].clips)
        EXPECT_EQ(c.channel_count, 2u);
}

TEST(MobMetadata, DescriptorDatesAndTaggedValues) {
    Builder b;
    const auto m = b.mob(0, source_class, {{0x4401, mob_id(1)}, {0x4405, Bytes{0xE8, 0x07, 1, 2, 3, 4, 5, 0}}});
    const auto d = m + "/EssenceDescription-4701";
    b.add(d, 0x42, {{0x3D07, u32(2)}, {0x3D01, u32(24)}, {0x3D03, rational(48000, 1)}});
    b.add(d + "/Locator-2f01{0}", 0x33, {{0x4001, text(u"")}});
    b.add(d + "/Locator-2f01{1}", 0x33, {{0x4001, text(u"file:///a.wav")}});
    auto indirect = [](std::uint8_t b2, std::uint8_t b3, Bytes data) {
        Bytes v(17, 0);
        v[2] = b2;
        v[3] = b3;
        v.insert(v.end(), data.begin(), data.end());
        return v;
    };
    b.add(m + "/MobAttributeList-fff9{0}", 0x3F, {{0x5001, text(u"Scene")}, {0x5003, indirect(2, 0x10, text(u"12A"))}});
    b.add(m + "/MobAttributeList-fff9{1}", 0x3F, {{0x5001, text(u"Take")}, {0x5003, indirect(7, 1, u32(0xFFFFFFFB))}});
    b.add(m + "/MobAttributeList-fff9{2}", 0x3F, {{0x5001, text(u"Short")}, {0x5003, indirect(7, 1, u16(1))}});
    const auto meta = mob_metadata(b.file, *b.file.object(m));
    EXPECT_EQ(meta, (std::map<std::string, std::string>{{"channel_count", "2"},
                                                        {"bit_depth", "24"},
                                                        {"essence_sample_rate", "48000"},
                                                        {"original_file_path", "file:///a.wav"},
                                                        {"creation_date", "2024-01-02 03:04:05"},
                                                        {"Scene", "12A"},
                                                        {"Take", "-5"}}));
}

} // namespace
} // namespace weaver::aaf
