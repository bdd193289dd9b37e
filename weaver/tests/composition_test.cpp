// The composition walk on objects built in memory: sequences, groups across transitions,
// fades, wrappers, selectors, channel combiners, names and stitching.
#include "aaf/composition.hpp"
#include "aaf/mob_resolver.hpp"

#include "aaf_builder.hpp"

#include <gtest/gtest.h>

namespace weaver::aaf {
namespace {

using namespace test;

// At 25 edit units a second one unit is exactly 1920 samples, so the factor has no rounding error.
// It must match the 25/1 edit rate given to the slots and the 48000 passed to the walk.
constexpr double kSamplesPer25 = 48000.0 / 25.0; // samples per edit unit at 25 fps

// Expected values take this route instead of calling to_samples, so the code under test does not
// check itself. The double is exact for the small lengths used here: at25(50) is 96000 and
// at25(160) is 307200.
std::int64_t at25(std::int64_t edit_units) {
    return static_cast<std::int64_t>(static_cast<double>(edit_units) * kSamplesPer25);
}

// One composition with one sound slot at 25 fps whose segment is a sequence; the mobs that
// clips reference are named "A", "B", ... after the last byte of their id.
class Walk : public ::testing::Test {
protected:
    // The composition takes mob index 0 and the four masters take 1 to 4, so a test that adds its
    // own mobs starts at 5. Id 200 keeps the composition apart from every id that a clip of this
    // fixture refers to.
    void SetUp() override {
        comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(200)}});
        // n = 1 gives u'A' and n = 4 gives u'D'. These masters get a name and an id but no slots,
        // so a clip can take its name from them, while no reference leads further to a media file.
        for (std::uint8_t n = 1; n <= 4; ++n)
            b.mob(n, class_code::master_mob,
                  {{pid::mob_mob_id, mob_id(n)},
                   {pid::mob_name, text(std::u16string(1, char16_t(u'A' + n - 1)))}});
        // The returned path is that of the slot's segment, the sequence, not of the slot. The
        // helpers below hang their components under it, so this must run before any of them.
        seq = b.slot(
            comp, 0,
            {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}, {pid::mob_slot_slot_id, u32(1)}},
            class_code::sequence, {{pid::component_data_definition, sound}});
    }
    // Lengths and starts are edit units, not samples. The index from `next` fixes the place in the
    // sequence, so the order of calls in a test is the order on the timeline. No source slot is
    // named in the reference.
    void clip(std::uint8_t mob, std::int64_t length, std::int64_t start = 0) {
        b.component(seq, next++, class_code::source_clip,
                    {{pid::component_data_definition, sound},
                     {pid::source_reference_source_id, mob_id(mob)},
                     {pid::component_length, i64(length)},
                     {pid::source_clip_start_time, i64(start)}});
    }
    void filler(std::int64_t length) {
        b.component(
            seq, next++, class_code::filler,
            {{pid::component_data_definition, sound}, {pid::component_length, i64(length)}});
    }
    // The length is stored as given, even when negative, which HugeLengthsSaturate relies on. A
    // transition overlaps its neighbours instead of taking time of its own: 100, a transition of
    // 20, then 80 units span 160.
    void transition(std::int64_t length) {
        b.component(seq, next++, class_code::transition,
                    {{pid::component_data_definition, sound},
                     {pid::component_length, i64(length)},
                     {pid::transition_operation_group, text(u"OperationGroup-1801")}});
    }
    // One slot must give one track. A wrong count is recorded without ending the test, and an
    // empty list is returned when there is no track, so that front() is not called on nothing; the
    // caller's size assertion or at(0) then stops it.
    std::vector<ParsedClip> clips() {
        auto tracks = walk_composition(b.file, b.file.object(comp), 48000);
        EXPECT_EQ(tracks.size(), 1u);
        return tracks.empty() ? std::vector<ParsedClip>{} : tracks.front().clips;
    }
    // GoogleTest builds a new fixture object for every test, so each one starts with a fresh
    // builder and component index 0. Nothing added in one test reaches another.
    Builder b;
    // Both are paths of objects in the built file: `comp` is looked up again for the walk, and
    // `seq` is the parent of each component the helpers add.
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
    // 100 units at 25 a second are four seconds, hence 4 * 48000 = 192000. The filler makes no
    // clip of its own; it only moves the position at which the next one starts.
    EXPECT_EQ(c[0].timeline_start, 4 * 48000);
    EXPECT_EQ(c[0].duration, at25(50)); // the clip plays through its fade-out
    // The transition has filler behind it, not another clip, so it becomes a fade of 10 units,
    // 19200 samples, on the clip before it. The fade lies inside the clip's 50 units and neither
    // adds to them nor takes from them.
    EXPECT_EQ(c[0].fade_out_length, at25(10));
    // source_out is exclusive: start plus duration. Here the start is 0, so the clip covers source
    // samples 0 to 95999 and source_out is 96000.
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
    // Both clips are heard during the transition, so its length counts once: 100 + 80 - 20 = 160
    // units.
    EXPECT_EQ(c[0].duration, at25(160));
    // One overlap is kept for each join, not for each clip: two merged pieces have a single entry,
    // in samples.
    EXPECT_EQ(*c[0].merged_overlaps, (std::vector<std::int64_t>{at25(20)}));
    // Each pair is a source start and a length, not a start and an end. The lengths are the full
    // ones, 100 and 80 units, with the shared 20 still in both; a reader has to take the overlaps
    // off to get the duration.
    EXPECT_EQ(*c[0].merged_clip_ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                                            {at25(5), at25(100)}, {at25(7), at25(80)}}));
    EXPECT_EQ(c[1].timeline_start, at25(160)); // scanning goes on after B
}

TEST_F(Walk, MergedClipsOfOneNameKeepIt) {
    // Indexes 5 and 6 follow the four masters of SetUp. The two mobs differ in id and share only
    // the name, so it is the equal name, not an equal mob, that keeps the "(+1 merged)" suffix
    // away.
    b.mob(5, class_code::master_mob,
          {{pid::mob_mob_id, mob_id(5)}, {pid::mob_name, text(u"Take")}});
    b.mob(6, class_code::master_mob,
          {{pid::mob_mob_id, mob_id(6)}, {pid::mob_name, text(u"Take")}});
    clip(5, 100);
    transition(20);
    clip(6, 80);
    // at(0) throws on an empty list, so a walk that finds no clip fails this test instead of
    // reading past the end.
    EXPECT_EQ(clips().at(0).name, "Take");
}

TEST_F(Walk, GroupWithTrailingTransitionPlaysThroughItsFadeOut) {
    clip(1, 100);
    transition(10);
    clip(2, 50);
    transition(20);
    filler(30);
    clip(3, 10);
    const auto c = clips();
    ASSERT_EQ(c.size(), 2u);
    // Only the transition between the two clips shortens the group: 140 units, or 268800 samples.
    // The trailing 20 are not taken off, because the group sounds until its fade has ended.
    EXPECT_EQ(c[0].duration, at25(100 - 10 + 50));
    EXPECT_EQ(c[0].fade_out_length, at25(20));
    // The timeline does go back by the trailing transition, so the filler begins at unit 120 while
    // the group sounds until 140. The third clip starts at 120 + 30 = 150, ten units after the
    // group's end.
    EXPECT_EQ(c[1].timeline_start, at25(100 - 10 + 50 - 20 + 30)); // the fade overlaps the filler
}

TEST_F(Walk, LeadingTransitionMovesTheClipBack) {
    filler(10);
    transition(5);
    clip(1, 30);
    // The filler ends at unit 10 and the transition pulls the next component back by its 5 units,
    // so the clip starts at unit 5, sample 9600, while the filler is still running.
    EXPECT_EQ(clips().at(0).timeline_start, at25(5));
}

TEST_F(Walk, StitchesOnlyContinuousTakes) {
    // Same mob, contiguous on the timeline and in the source: stitched, twice.
    clip(1, 10, 0);
    // The source start of 10 is where the first clip's 10 units end, and the third clip's 20
    // continues in the same way. Both the timeline and the source have to run on for a stitch.
    clip(1, 10, 10);
    clip(1, 10, 20);
    // Same mob, contiguous on the timeline, but a jump in the source: kept apart.
    clip(1, 10, 100);
    const auto c = clips();
    ASSERT_EQ(c.size(), 2u);
    // Every stitch appends its own suffix to the name, so three pieces carry it twice. Code that
    // matches on names has to expect the repetition.
    EXPECT_EQ(c[0].name, "A (+ stitched) (+ stitched)");
    EXPECT_EQ(c[0].duration, at25(30));
    EXPECT_EQ(*c[0].merged_mob_ids, (std::vector<MobId>(3, mob(1))));
    // Stitched pieces touch without sharing time, so their overlaps are zero. The lists still
    // follow the layout of a merge, with three mob ids and two joins, and a reader can treat both
    // cases alike.
    EXPECT_EQ(*c[0].merged_overlaps, (std::vector<std::int64_t>{0, 0}));
    // The third piece ends at source unit 30 and this clip begins at 100. It touches its neighbour
    // on the timeline but stays a clip of its own, with its own source start of 192000 samples.
    EXPECT_EQ(c[1].source_in, at25(100));
}

TEST(Stitch, GapOfThreeSamplesIsKept) {
    ParsedClip a;
    a.mob_id = test::mob(1);
    a.duration = 1000;
    a.source_out = 1000;
    // The copy keeps the mob and the length of `a`, so the tests below differ in the timeline gap
    // alone: the source continues at 1000, where `a` stops, in both of them.
    ParsedClip b = a;
    b.timeline_start = 1003;
    b.source_in = 1000;
    std::vector<ParsedClip> clips{a, b};
    stitch_clips(clips);
    // `a` ends at sample 1000 and `b` starts at 1003. That gap of three is too wide to be treated
    // as rounding, although the source runs on without a break.
    EXPECT_EQ(clips.size(), 2u);
    // stitch_clips changes the vector in place, so the second case starts again from the untouched
    // originals.
    clips = {a, b};
    clips[1].timeline_start = 1001;
    stitch_clips(clips);
    ASSERT_EQ(clips.size(), 1u);
    // The lengths add up to 1000 + 1000; the one-sample gap that was tolerated is not counted, so
    // the joined clip ends at 2000 and not at 2001.
    EXPECT_EQ(clips[0].duration, 2000);
}

TEST_F(Walk, OperationGroupGivesItsLengthToItsFirstUsableInput) {
    // The group's inputs are added by explicit path, because they belong to its InputSegments
    // property and not to a sequence's components. The group itself sits in the sequence and
    // states the length of 100 that counts on the timeline.
    const std::string group =
        b.component(seq, next++, class_code::operation_group,
                    {{pid::component_data_definition, sound}, {pid::component_length, i64(100)}});
    b.add(group + "/InputSegments-0b02{0}", class_code::filler, {{pid::component_length, i64(10)}});
    b.add(group + "/InputSegments-0b02{1}", class_code::source_clip,
          {{pid::source_reference_source_id, mob_id(2)},
           {pid::component_length, i64(150)},
           {pid::source_clip_start_time, i64(20)}});
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "B");
    // The first input is filler and yields nothing, so the second is used. Its own 150 units are
    // cut to the 100 of the group, since the group decides how much time is taken on the timeline.
    EXPECT_EQ(c[0].duration, at25(100));
    EXPECT_EQ(c[0].source_in, at25(20));
    // The out point follows the shortened length: start 20 plus 100 is unit 120, sample 230400.
    // Taking the input's own length would give unit 170.
    EXPECT_EQ(c[0].source_out, at25(120));
}

TEST_F(Walk, SelectorFallsBackToItsAlternates) {
    const std::string sel = b.component(seq, next++, class_code::selector,
                                        {{pid::component_data_definition, sound},
                                         {pid::component_length, i64(40)},
                                         {pid::selector_selected, text(u"Selected-0e01")},
                                         {pid::selector_alternates, text(u"Alternates-0e02")}});
    // The selected segment holds filler, which has no clip to offer. This is what sends the walk
    // on to the alternates.
    b.add(sel + "/Selected-0e01", class_code::filler, {{pid::component_length, i64(40)}});
    b.add(sel + "/Alternates-0e02{0}", class_code::source_clip,
          {{pid::source_reference_source_id, mob_id(3)}, {pid::component_length, i64(99)}});
    const auto c = clips();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "C");
    // As with an operation group, the wrapper's length wins: the alternate is 99 units long, but
    // the selector takes only 40 on the timeline.
    EXPECT_EQ(c[0].duration, at25(40));
}

TEST_F(Walk, UnknownMobAndDeepNesting) {
    clip(77, 10); // a mob that is not in the file
    std::string at =
        b.component(seq, next++, class_code::sequence,
                    {{pid::component_data_definition, sound}, {pid::component_length, i64(10)}});
    // Each pass puts a new sequence inside the one made before it, which leaves 301 sequences
    // nested under the slot's own. A walk that recurses without a limit would use stack for each
    // level a file cares to declare.
    for (int i = 0; i < 300; ++i)
        at = b.component(
            at, 0, class_code::sequence,
            {{pid::component_data_definition, sound}, {pid::component_length, i64(10)}});
    b.add(at + "/Components-1001{1}", class_code::source_clip,
          {{pid::source_reference_source_id, mob_id(1)}, {pid::component_length, i64(10)}});
    const auto c = clips();
    // The clip of mob 1 at the bottom of the nesting is left out, while the clip with the unknown
    // mob stays in the list. Too deep a branch thus costs its own content and not the rest of the
    // track.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].name, "Unknown");
    EXPECT_EQ(c[0].media_path, "Unknown");
    EXPECT_EQ(c[0].mob_id, mob(77));
    // With no mob in the file there is nothing to read metadata from, so the pointer is null. Code
    // that uses it has to check first; the id of the missing mob is still kept on the clip.
    EXPECT_EQ(c[0].metadata, nullptr);
}

TEST(EditUnits, ExactConversionToSamples) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t units;
        Rational rate;
        std::uint32_t sample_rate;
        std::int64_t samples;
    };
    // The result is units * sample rate * denominator / numerator, so 240 at 24000/1001 gives 240
    // * 2 * 1001 = 480480. A zero in the rate returns the units unchanged. Results beyond 64 bits
    // stop at the limits, and in the last row the product before the division is just under 2^127.
    const Case cases[] = {
        {100, {25, 1}, 48000, 192000},
        {100, {48000, 1}, 48000, 100},
        {100, {95999, 2}, 48000, 100}, // within one of the sample rate: already samples
        {100, {0, 1}, 48000, 100},
        {100, {25, 0}, 48000, 100},
        {240, {24000, 1001}, 48000, 480480}, // exact; a product of reals gives 480479
        {72, {24000, 1001}, 48000, 144144},
        {1, {30000, 1001}, 48000, 1601}, // 1601.6: cut toward zero
        {-1, {30000, 1001}, 48000, -1601},
        {5, {30000, 1001}, 48000, 8008}, // whole: exact
        {-1, {25, 1}, 48000, -1920},
        {max, {1, 1}, 48000, max},
        {min, {1, 1}, 48000, min},
        {max, {1, 4294967295u}, 4294967295u, max},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_samples(EditUnits(c.units), c.rate, c.sample_rate).value, c.samples)
            << c.units << " at " << c.rate.num << "/" << c.rate.den;
}

// A side letter counts in either case, but only when something sets it off: an underscore, a dot
// or brackets. "(L)" is therefore left, while a bare "L" could be a whole name and gives no side.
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
    const auto comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(200)}});
    b.mob(1, class_code::master_mob, {{pid::mob_mob_id, mob_id(1)}, {pid::mob_name, text(u"A")}});
    // Each clip is 10 units long and starts at 50 * n in its source. The second of a pair jumps
    // from source unit 10 to 50, so stitching leaves the two apart and the clip counts below stay
    // predictable.
    auto source = [&](const std::string& parent, int n) {
        return b.component(parent, n, class_code::source_clip,
                           {{pid::source_reference_source_id, mob_id(1)},
                            {pid::component_length, i64(10)},
                            {pid::source_clip_start_time, i64(50 * n)}});
    };
    // A timecode segment holds no media and gives no track. Five slots therefore make four tracks,
    // and tracks[0] below belongs to slot 1.
    b.slot(comp, 0, {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}}, class_code::timecode,
           {{pid::timecode_start, i64(0)}, {pid::timecode_fps, u16(25)}});
    const auto s1 = b.slot(comp, 1,
                           {{pid::timeline_mob_slot_edit_rate, rational(25, 1)},
                            {pid::mob_slot_slot_name, text(u"Dialog_L")},
                            {pid::timeline_mob_slot_origin, i64(10)}},
                           class_code::sequence, {{pid::component_data_definition, sound}});
    source(s1, 0);
    // With no slot name, the physical track number and the kind of data make the name: picture and
    // 3 become "V3".
    b.slot(comp, 2,
           {{pid::timeline_mob_slot_edit_rate, rational(25, 1)},
            {pid::mob_slot_physical_track_number, u32(3)}},
           class_code::sequence, {{pid::component_data_definition, picture}});
    // Neither a name nor a physical number is given here, so the slot id is the last resort and
    // yields "Track 7".
    b.slot(comp, 3,
           {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}, {pid::mob_slot_slot_id, u32(7)}},
           class_code::sequence, {{pid::component_data_definition, sound}});
    // A channel combiner with two inputs of two clips each.
    b.add("/Header-2/Dictionary-3b04/OperationDefinitions-2603{0}",
          class_code::operation_definition,
          {{pid::definition_identification, Bytes(16, 0xAB)},
           {pid::definition_name, text(u"audio channel combiner")}});
    Bytes ref(21, 0);
    // The last 16 bytes repeat the definition's identification, which is how the group finds its
    // operation. The combiner is then recognised through that definition, so both sides must carry
    // the same bytes.
    std::fill(ref.begin() + 5, ref.end(), 0xAB);
    const std::string comb_slot = comp + "/Slots-4403{4}";
    b.add(comb_slot, class_code::timeline_mob_slot,
          {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}});
    const std::string comb = comb_slot + "/Segment-4803";
    b.add(comb, class_code::operation_group,
          {{pid::component_data_definition, sound}, {pid::operation_group_operation, ref}});
    // Each input of a combiner is one channel of the same track. Two inputs make the track stereo,
    // and each has a sequence of its own with two clips.
    for (int input = 0; input < 2; ++input) {
        const std::string in = comb + "/InputSegments-0b02{" + std::to_string(input) + "}";
        b.add(in, class_code::sequence, {{pid::component_data_definition, sound}});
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
    // The clips of both inputs land on the one track, 2 * 2 = 4, and each carries the channel
    // count of the whole combiner, not that of its own input.
    ASSERT_EQ(tracks[3].clips.size(), 4u);
    for (const auto& c : tracks[3].clips)
        EXPECT_EQ(c.channel_count, 2u);
}

TEST(MobMetadata, DescriptorDatesAndTaggedValues) {
    Builder b;
    // The time stamp has its year in two bytes, low byte first, so 0xE8, 0x07 is 2024. Month, day,
    // hour, minute and second follow in one byte each and give "2024-01-02 03:04:05".
    const auto m = b.mob(0, class_code::source_mob,
                         {{pid::mob_mob_id, mob_id(1)},
                          {pid::mob_creation_time, Bytes{0xE8, 0x07, 1, 2, 3, 4, 5, 0}}});
    const auto d = m + "/EssenceDescription-4701";
    b.add(d, class_code::pcm_descriptor,
          {{pid::sound_descriptor_channels, u32(2)},
           {pid::sound_descriptor_quantization_bits, u32(24)},
           {pid::sound_descriptor_audio_sampling_rate, rational(48000, 1)}});
    b.add(d + "/Locator-2f01{0}", class_code::network_locator,
          {{pid::network_locator_url_string, text(u"")}});
    b.add(d + "/Locator-2f01{1}", class_code::network_locator,
          {{pid::network_locator_url_string, text(u"file:///a.wav")}});
    // A tagged value carries its type in front of the data: 17 bytes of which this sets two, then
    // the value itself. The pair 2, 0x10 goes with text here and 7, 1 with a 32-bit integer.
    auto indirect = [](std::uint8_t b2, std::uint8_t b3, Bytes data) {
        Bytes v(17, 0);
        v[2] = b2;
        v[3] = b3;
        v.insert(v.end(), data.begin(), data.end());
        return v;
    };
    b.add(m + "/MobAttributeList-fff9{0}", class_code::tagged_value,
          {{pid::tagged_value_name, text(u"Scene")},
           {pid::tagged_value_value, indirect(2, 0x10, text(u"12A"))}});
    // The integer is signed: 0xFFFFFFFB reads as -5, not as 4294967291.
    b.add(m + "/MobAttributeList-fff9{1}", class_code::tagged_value,
          {{pid::tagged_value_name, text(u"Take")},
           {pid::tagged_value_value, indirect(7, 1, u32(0xFFFFFFFB))}});
    // The type announces four bytes but only two follow. Such a value is dropped whole, and since
    // the map below is compared for equality, its name must not appear either.
    b.add(m + "/MobAttributeList-fff9{2}", class_code::tagged_value,
          {{pid::tagged_value_name, text(u"Short")},
           {pid::tagged_value_value, indirect(7, 1, u16(1))}});
    const auto meta = mob_metadata(b.file, *b.file.object(m));
    EXPECT_EQ(meta, (std::map<std::string, std::string>{{"channel_count", "2"},
                                                        {"bit_depth", "24"},
                                                        {"essence_sample_rate", "48000"},
                                                        {"original_file_path", "file:///a.wav"},
                                                        {"creation_date", "2024-01-02 03:04:05"},
                                                        {"Scene", "12A"},
                                                        {"Take", "-5"}}));
}

// Sums of lengths from the file saturate: a huge filler puts later clips at the end of time,
// never before its start.
TEST_F(Walk, HugeLengthsSaturate) {
    // This length is already near the 64-bit limit in edit units. Turning it into samples
    // multiplies it by 1920, and adding the next clip to it would overflow as well, which for
    // signed integers is undefined behaviour in C++.
    filler(std::numeric_limits<std::int64_t>::max() - 15);
    clip(1, 100);
    transition(std::numeric_limits<std::int64_t>::min() + 1);
    clip(2, 100);
    clip(3, std::numeric_limits<std::int64_t>::max());
    // Exact positions are not pinned, only the bounds that hold after saturation: no negative
    // start or duration, and no source range that runs backwards, which is what a wrapped sum
    // would show.
    for (const auto& c : clips()) {
        EXPECT_GE(c.timeline_start, 0) << c.name;
        EXPECT_GE(c.duration, 0) << c.name;
        EXPECT_GE(c.source_out, c.source_in) << c.name;
    }
}

// A clip's media file is named by the locator of the file source mob it leads to, not by the
// clip's own name; essence stored in the file needs no file from outside.
TEST(MediaPaths, FromTheFileSourceMobsLocator) {
    Builder b;
    const auto comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(100)}});
    const auto seq = b.slot(comp, 0, {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}},
                            class_code::sequence, {{pid::component_data_definition, sound}});
    // master 1 -> source 11 (located), master 2 -> source 12 (stored in the file), master 3 ->
    // nothing.
    for (std::uint8_t n = 1; n <= 3; ++n) {
        const auto master = b.mob(n, class_code::master_mob,
                                  {{pid::mob_mob_id, mob_id(n)}, {pid::mob_name, text(u"Take")}});
        // The reference goes to id n + 10, but only mobs 11 and 12 are made below. The chain of
        // master 3 therefore ends at an id that no mob has.
        b.slot(master, 0, {}, class_code::source_clip,
               {{pid::source_reference_source_id, mob_id(n + 10)}});
        b.component(
            seq, n, class_code::source_clip,
            {{pid::source_reference_source_id, mob_id(n)}, {pid::component_length, i64(10)}});
    }
    for (std::uint8_t n = 11; n <= 12; ++n) {
        const auto source = b.mob(n, class_code::source_mob, {{pid::mob_mob_id, mob_id(n)}});
        b.add(source + "/EssenceDescription-4701", class_code::pcm_descriptor,
              {{pid::sound_descriptor_channels, u32(1)}});
    }
    b.add("/Header-2/Content-3b03/Mobs-1901{11}/EssenceDescription-4701/Locator-2f01{0}",
          class_code::network_locator,
          {{pid::network_locator_url_string, text(u"file:///Volumes/Media/Take%201%20(2).wav")}});
    const std::string data = "/Header-2/Content-3b03/EssenceData-1902{0}";
    // Adding the object is not enough: its path also has to be in the file's essence_data list.
    // The mob id stored in it ties the essence to source mob 12.
    b.file.essence_data.push_back(
        b.add(data, class_code::essence_data, {{pid::essence_data_mob_id, mob_id(12)}}).path);

    const auto tracks = walk_composition(b.file, b.file.object(comp), 48000);
    ASSERT_EQ(tracks.size(), 1u);
    const auto& c = tracks[0].clips;
    ASSERT_EQ(c.size(), 3u);
    // The locator's URL becomes a plain path: the scheme goes and %20 turns into a space. The
    // clip's own name, "Take", is the same for all three and plays no part here.
    EXPECT_EQ(c[0].media_path, "/Volumes/Media/Take 1 (2).wav");
    EXPECT_FALSE(c[0].embedded_essence);
    EXPECT_EQ(c[1].media_path, "Take");
    EXPECT_TRUE(c[1].embedded_essence);
    // Without a locator the path falls back to the clip's name, for stored essence and for a
    // broken chain alike. The embedded flag is what tells those two apart.
    EXPECT_EQ(c[2].media_path, "Take");
    EXPECT_FALSE(c[2].embedded_essence);
}

// Each slot of a master clip leads to its own file: picture, then one per audio channel. A
// clip plays the file of the slot it names, and a sub-clip's start in its master, counted at
// its own slot's rate, adds to the clip's start.
TEST(MediaPaths, EachReferenceFollowsItsOwnSlot) {
    Builder b;
    const auto comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(100)}});
    const auto seq = b.slot(comp, 0, {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}},
                            class_code::sequence, {{pid::component_data_definition, sound}});
    const auto master = b.mob(1, class_code::master_mob,
                              {{pid::mob_mob_id, mob_id(1)}, {pid::mob_name, text(u"Take")}});
    const char16_t* files[] = {u"file:///m/take.V01.mxf", u"file:///m/take.A01.mxf",
                               u"file:///m/take.A02.mxf"};
    for (std::uint8_t n = 0; n < 3; ++n) {
        // Slot ids count from 1 while the index counts from 0, so the picture is slot 1 and the
        // audio channels are 2 and 3. Only slot 2 starts 5 units into its file, which makes a
        // mix-up of slots visible in source_in.
        b.slot(master, n,
               {{pid::mob_slot_slot_id, u32(n + 1u)},
                {pid::timeline_mob_slot_edit_rate, rational(25, 1)}},
               class_code::source_clip,
               {{pid::source_reference_source_id, mob_id(std::uint8_t(21 + n))},
                {pid::source_reference_source_mob_slot_id, u32(1)},
                {pid::source_clip_start_time, i64(n == 1 ? 5 : 0)}});
        const auto source = b.mob(21 + n, class_code::source_mob,
                                  {{pid::mob_mob_id, mob_id(std::uint8_t(21 + n))}});
        b.add(source + "/EssenceDescription-4701", class_code::pcm_descriptor,
              {{pid::sound_descriptor_audio_sampling_rate, rational(44100, 1)}});
        b.add(source + "/EssenceDescription-4701/Locator-2f01{0}", class_code::network_locator,
              {{pid::network_locator_url_string, text(files[n])}});
    }
    // A sub-clip at 50 fps that starts 10 frames into the master's first audio channel.
    const auto sub = b.mob(2, class_code::composition_mob, {{pid::mob_mob_id, mob_id(2)}});
    b.slot(sub, 0,
           {{pid::mob_slot_slot_id, u32(1)}, {pid::timeline_mob_slot_edit_rate, rational(50, 1)}},
           class_code::source_clip,
           {{pid::source_reference_source_id, mob_id(1)},
            {pid::source_reference_source_mob_slot_id, u32(2)},
            {pid::source_clip_start_time, i64(10)}});
    // Two mobs that reference each other lead nowhere, and end.
    for (std::uint8_t n = 3; n <= 4; ++n) {
        const auto loop = b.mob(n, class_code::master_mob, {{pid::mob_mob_id, mob_id(n)}});
        // 7 - n sends mob 3 to mob 4 and mob 4 back to mob 3. Following these references without
        // remembering the ones already visited would not end.
        b.slot(loop, 0, {{pid::mob_slot_slot_id, u32(1)}}, class_code::source_clip,
               {{pid::source_reference_source_id, mob_id(std::uint8_t(7 - n))},
                {pid::source_reference_source_mob_slot_id, u32(1)}});
    }
    struct Reference {
        std::uint8_t mob;
        std::optional<std::uint32_t> slot;
        std::int64_t start; // edit units at 25 fps
    };
    // The rows become the clips c[0] to c[4] in this order. The starts are counted at the 25 fps
    // of the outer slot, even for the sub-clip, whose own start is counted at 50.
    const Reference refs[] = {{1, 3, 0}, {1, 2, 1}, {1, std::nullopt, 0}, {2, 1, 2}, {3, 1, 0}};
    int n = 0;
    for (const auto& r : refs) {
        const auto path = b.component(seq, n++, class_code::source_clip,
                                      {{pid::source_reference_source_id, mob_id(r.mob)},
                                       {pid::component_length, i64(10)},
                                       {pid::source_clip_start_time, i64(r.start)}});
        // The slot number is added afterwards, so that the row without one leaves the property out
        // altogether instead of storing a number that would have to mean "none".
        if (r.slot)
            b.file.object(path)->properties[pid::source_reference_source_mob_slot_id] =
                AafProperty{pid::source_reference_source_mob_slot_id, stored_form::data,
                            b.file.keep(u32(*r.slot))};
    }

    const auto tracks = walk_composition(b.file, b.file.object(comp), 48000);
    ASSERT_EQ(tracks.size(), 1u);
    const auto& c = tracks[0].clips;
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].media_path, "/m/take.A02.mxf");
    EXPECT_EQ(c[0].source_in, 0);
    EXPECT_EQ(c[1].media_path, "/m/take.A01.mxf");
    EXPECT_EQ(c[1].source_in, at25(1 + 5)); // the master clip's own start in its file
    // Slot 2 of the master has index 1 and leads to mob 21 + 1. The media mob is the one at the
    // end of the chain, not the master that the clip names.
    EXPECT_EQ(c[1].media_mob_id, mob(22));
    EXPECT_EQ(c[1].media_sample_rate, 44100u);
    EXPECT_EQ(c[2].media_path, "Take"); // which of three slots is not known
    EXPECT_FALSE(c[2].media_mob_id.has_value());
    // 2 frames at 25 fps, 10 at 50, 5 at 25: 0.08 + 0.2 + 0.2 s.
    EXPECT_EQ(c[3].media_path, "/m/take.A01.mxf");
    EXPECT_EQ(c[3].source_in, 3840 + 9600 + 9600);
    EXPECT_EQ(c[3].source_out, c[3].source_in + c[3].duration);
    // The reference that goes in a circle still gives a clip, which keeps its place on the
    // timeline; only its media stays unresolved.
    EXPECT_FALSE(c[4].media_mob_id.has_value());
}

// The session rate from the media: the most common rate among the audio clips, the higher on a
// tie; video clips do not count.
TEST(MediaRate, MostCommonAmongAudioClips) {
    // Builds one audio track and one video track, with one clip for each rate. An empty optional
    // stands for a clip whose media rate is not known.
    auto tracks_of = [](std::vector<std::optional<std::uint32_t>> audio,
                        std::optional<std::uint32_t> video) {
        std::vector<ParsedTrack> tracks(2);
        for (const auto& rate : audio)
            tracks[0].clips.emplace_back().media_sample_rate = rate;
        tracks[1].is_video = true;
        tracks[1].clips.emplace_back().media_sample_rate = video;
        return tracks;
    };
    EXPECT_EQ(media_sample_rate(tracks_of({44100, 44100, 48000}, 96000)), 44100u);
    // The two audio rates tie at one clip each and the higher wins. Were the video clip counted,
    // its 96000 would join the tie and win, so this row also shows that it is left out.
    EXPECT_EQ(media_sample_rate(tracks_of({44100, 48000, std::nullopt}, 96000)), 48000u);
    EXPECT_EQ(media_sample_rate(tracks_of({22050, 44100, 44100, 22050}, std::nullopt)), 44100u);
    // A rate known from video alone is no answer: the result stays empty, and the caller has to
    // choose the session rate in some other way.
    EXPECT_EQ(media_sample_rate(tracks_of({std::nullopt}, 96000)), std::nullopt);
}

// A child named like two properties at once is neither: every object is visited once, so a
// crafted nesting is walked in time that grows with its depth, not twice per level.
TEST(CraftedNames, NestingIsWalkedOnce) {
    Builder b;
    const auto comp = b.mob(0, class_code::composition_mob, {{pid::mob_mob_id, mob_id(100)}});
    const std::string segment = b.slot(
        comp, 0, {{pid::timeline_mob_slot_edit_rate, rational(25, 1)}}, class_code::operation_group,
        {{pid::component_data_definition, sound}, {pid::component_length, i64(10)}});
    std::string at = segment;
    for (int i = 0; i < 60; ++i) {
        // The name starts like InputSegments and also contains Segment, so a lookup that accepted
        // it for both would visit each child twice. Over 60 levels that doubles to 2^60 visits.
        at += "/InputSegments-Segment-{0}";
        b.add(at, class_code::operation_group,
              {{pid::component_data_definition, sound}, {pid::component_length, i64(10)}});
    }
    // The clip itself has a proper name, but it can be reached only through the ambiguous levels
    // above it. Finding it in any result below would mean that one of those levels had been
    // followed.
    b.add(at + "/InputSegments-0b02{0}", class_code::source_clip,
          {{pid::source_reference_source_id, mob_id(1)}, {pid::component_length, i64(10)}});
    std::set<MobId> references;
    collect_source_ids(b.file, *b.file.object(segment), references);
    EXPECT_TRUE(references.empty());
    EXPECT_TRUE(resolve_mobs(b.file).essence_mob_of.empty());
    const auto tracks = walk_composition(b.file, b.file.object(comp), 48000);
    // The slot still makes a track; it is the track's clip list that stays empty.
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(tracks[0].clips.empty());
}

TEST(BitDepth, MostCommonAmongAudioDescriptors) {
    // Each call builds a file of its own, with one source mob for each entry. An entry without a
    // value still gets its descriptor, but without the bit depth property, so that it counts as
    // unknown and not as zero.
    auto depth = [](std::vector<std::optional<std::uint32_t>> bits) {
        Builder b;
        std::uint8_t n = 0;
        for (const auto& q : bits) {
            const auto m = b.mob(n, class_code::source_mob, {{pid::mob_mob_id, mob_id(n)}});
            ++n;
            AafObject& d = b.add(m + "/EssenceDescription-4701", class_code::pcm_descriptor, {});
            if (q)
                d.properties[pid::sound_descriptor_quantization_bits] =
                    AafProperty{pid::sound_descriptor_quantization_bits, stored_form::data,
                                b.file.keep(u32(*q))};
        }
        return audio_bit_depth(b.file);
    };
    // With no known depth at all, be it no descriptors or one that does not say, the answer is 24.
    EXPECT_EQ(depth({}), 24u);
    EXPECT_EQ(depth({std::nullopt}), 24u);
    EXPECT_EQ(depth({16, 16, 24}), 16u);
    EXPECT_EQ(depth({16, 24, std::nullopt, 24}), 24u);
    EXPECT_EQ(depth({16, 24}), 24u); // a tie: the larger
    EXPECT_EQ(depth({32, 0}), 32u);
}

} // namespace
} // namespace weaver::aaf
