// The advisory items: clip gain, level automation and rendered effects over effect groups
// built by hand, and handle lengths over clips and the media lengths of their mobs.
#include "check/advisory.hpp"

#include "aaf_builder.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace weaver::check {
namespace {

using nlohmann::json;
namespace t = aaf::test;
namespace pid = aaf::pid;
namespace cc = aaf::class_code;

// A constant parameter's value as files keep it: an indirect value of type Rational.
t::Bytes indirect_rational(std::uint32_t num, std::uint32_t den) {
    // These 17 bytes stand ahead of the rational. The ConstantValue test below overwrites the one
    // at index 2 to turn the value into another type, so a change to their order or number has to
    // be carried over there.
    t::Bytes b = {0x4C, 0x00, 0x01, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00,
                  0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01};
    const t::Bytes v = t::rational(num, den);
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

// Identifiers made here differ in their last byte alone, so n is what tells two operations apart.
// They carry no name of their own: a group that uses one is named through define_operation() with
// the same n.
t::Bytes operation_id(std::uint8_t n) {
    t::Bytes id(16, 0x5A);
    id[15] = n;
    return id;
}

// An SMPTE-labelled operation identifier.
t::Bytes smpte_operation(std::uint8_t kind, std::uint8_t op) {
    // Byte 5 holds kind and byte 7 holds op; the other bytes stay the same for each label. The
    // OperationNames test relies on these positions when it edits single bytes.
    t::Bytes id = {0x01, 0x01, 0x01, 0x0D, 0x77, kind, 0x66, op,
                   0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01};
    return id;
}

// Builds a composition whose one slot holds a sequence, and lets a test append effect groups to
// it. Add the groups and names first and call parser() last, since that call takes the built file
// away.
class Effects {
public:
    Effects() { segment_ = b_.slot(b_.mob(0, cc::composition_mob, {}), 0, {}, cc::sequence, {}); }

    // An operation group placed as a clip, with one input and the given constant values (each a
    // parameter's Value) and varying parameters (each a number of keyframes).
    std::string group(t::Props props, const std::vector<t::Bytes>& constants = {},
                      const std::vector<int>& varying = {}) {
        // n_ is the place in the sequence. It is shared with transition_group(), so clips and
        // transitions can be mixed in one test without two components landing on the same index.
        const std::string path = b_.component(segment_, n_++, cc::operation_group, props);
        add_inputs_and_parameters(path, constants, varying);
        return path;
    }
    // The same group held by a transition.
    std::string transition_group(t::Props props, const std::vector<t::Bytes>& constants,
                                 const std::vector<int>& varying) {
        // The group hangs below the transition and not in the sequence itself. That position is
        // the whole difference from group(), and the advisories are expected to leave such groups
        // out because of it.
        const std::string transition = b_.component(segment_, n_++, cc::transition, {});
        const std::string path = transition + "/OperationGroup-1801";
        b_.add(path, cc::operation_group, props);
        add_inputs_and_parameters(path, constants, varying);
        return path;
    }
    // Puts the definition directly under one group, so the name belongs to that group alone and no
    // identifier is needed. Compare define_operation(), where groups find the name by identifier.
    void name_operation(const std::string& group, std::string_view name) {
        b_.add(group + "/Operation-1301", cc::operation_definition,
               {{pid::definition_name, t::ascii_text(name)}});
    }
    // Adds a definition to the dictionary of the file. Groups whose operation property holds the
    // same id share its name, and defs_ keeps the entries apart.
    void define_operation(const t::Bytes& id, std::string_view name) {
        b_.add("/Header-2/Dictionary-3b04/OperationDefinitions-2603{" + std::to_string(defs_++) +
                   "}",
               cc::operation_definition,
               {{pid::definition_identification, id}, {pid::definition_name, t::ascii_text(name)}});
    }
    aaf::AafParser parser() {
        aaf::AafParser p;
        // The file is moved, not copied, so each Effects object is good for a single parser; tests
        // that need a second file make a second object.
        p.file = std::move(b_.file);
        return p;
    }
    t::Builder& builder() { return b_; }

private:
    void add_inputs_and_parameters(const std::string& path, const std::vector<t::Bytes>& constants,
                                   const std::vector<int>& varying) {
        b_.add(path + "/InputSegments-1302{0}", cc::source_clip, {});
        // One counter runs through both loops, because constants and varying parameters are
        // entries of the same list. With one constant and one varying parameter, the constant
        // becomes entry 0 and the varying one entry 1.
        int k = 0;
        for (const auto& value : constants)
            b_.add(path + "/Parameters-1303{" + std::to_string(k++) + "}", 0x3D,
                   {{pid::constant_value_value, value}});
        for (int points : varying) {
            const std::string parameter = path + "/Parameters-1303{" + std::to_string(k++) + "}";
            b_.add(parameter, 0x3E, {});
            // A varying parameter is given empty points: the tests count keyframes and never look
            // at their times or values.
            for (int p = 0; p < points; ++p)
                b_.add(parameter + "/PointList-4e02{" + std::to_string(p) + "}", 0x19, {});
        }
    }

    t::Builder b_;
    std::string segment_;
    int n_ = 0;
    int defs_ = 0;
};

TEST(ClipGain, ConstantLevelsWithinTheRangeCount) {
    struct Case {
        std::vector<t::Bytes> values;
        std::uint32_t count;
        // Decibels rounded to one decimal: a level of 1/2 is 20 * log10(0.5) = -6.02, expected as
        // -6.0. Rows with a count of 0 leave these unused, as the loop stops at the value text for
        // them.
        double min_db, max_db;
    };
    const Case cases[] = {
        {{indirect_rational(1, 2)}, 1, -6.0, -6.0},
        {{indirect_rational(1, 2), indirect_rational(2, 1)}, 2, -6.0, 6.0}, // per parameter
        {{indirect_rational(1, 1)}, 0, 0, 0},                               // unity
        {{indirect_rational(10005, 10000)}, 0, 0, 0},                       // unity within 0.001
        {{indirect_rational(1, 20)}, 0, 0, 0},                              // -26 dB
        {{indirect_rational(5, 1)}, 0, 0, 0},                               // +14 dB
        {{indirect_rational(0, 1)}, 0, 0, 0},
        {{t::rational(1, 4)}, 1, -12.0, -12.0}, // plain rational data
    };
    for (const auto& c : cases) {
        // A fresh file for each case, so that no level of an earlier row is counted again.
        Effects e;
        e.group({}, c.values);
        const json item = clip_gain_advisory(e.parser());
        SCOPED_TRACE(item.dump());
        if (c.count == 0) {
            EXPECT_EQ(item["value"], "Not detected");
            continue;
        }
        EXPECT_EQ(item["status"], "info");
        EXPECT_EQ(item["detail"]["affected_clip_count"], c.count);
        EXPECT_EQ(item["detail"]["min_db"], c.min_db);
        EXPECT_EQ(item["detail"]["max_db"], c.max_db);
    }
    Effects e;
    e.group({}, {indirect_rational(1, 2)});
    EXPECT_EQ(clip_gain_advisory(e.parser())["value"],
              "Applied on 1 clip(s) \u2014 range -6.0 to -6.0 dB");
}

// Each group here but the last has a constant of 1/2, which the test above counts as -6 dB. What
// keeps it out must therefore be its name, its label or its place in a transition; the last has
// keyframes and no constant at all.
TEST(ClipGain, PansDissolvesWipesTransitionsAndAutomationAreLeftOut) {
    Effects e;
    const auto pan = e.group({}, {indirect_rational(1, 2)});
    e.name_operation(pan, "Mono Audio PAN");
    e.group({{pid::operation_group_operation, smpte_operation(1, 1)}},
            {indirect_rational(1, 2)}); // MonoAudioDissolve
    e.group({{pid::operation_group_operation, smpte_operation(2, 2)}},
            {indirect_rational(1, 2)}); // SMPTEVideoWipe
    e.transition_group({}, {indirect_rational(1, 2)}, {});
    e.group({}, {}, {3});
    EXPECT_EQ(clip_gain_advisory(e.parser())["value"], "Not detected");

    // The counterpart: a named effect is not left out for having a name, so a gain of 2/1 under
    // "Audio Gain" still counts.
    Effects named;
    named.name_operation(named.group({}, {indirect_rational(2, 1)}), "Audio Gain");
    EXPECT_EQ(clip_gain_advisory(named.parser())["detail"]["affected_clip_count"], 1);
}

TEST(LevelAutomation, VaryingParametersOfEffectsThatAreNotPans) {
    Effects pan;
    pan.group({{pid::operation_group_operation, smpte_operation(1, 7)}}, {}, {3}); // AudioPan
    EXPECT_EQ(level_automation_advisory(pan.parser())["value"], "Not detected");

    Effects e;
    e.group({}, {}, {3});
    // A constant beside the keyframes does not hide them: this group adds its 2 points to the 3 of
    // the group before.
    e.group({{pid::operation_group_operation, operation_id(1)}}, {indirect_rational(1, 2)}, {2});
    e.define_operation(operation_id(1), "Volume");
    e.transition_group({}, {}, {5}); // fades of transitions are not automation
    // 3 + 2 = 5 keyframes on 2 groups. Were the transition counted too, the result would be 10 on
    // 3.
    const json item = level_automation_advisory(e.parser());
    EXPECT_EQ(item["value"], "Detected on 2 clip(s) \u2014 5 keyframes");
    EXPECT_EQ(item["detail"], json({{"affected_clip_count", 2}, {"total_points", 5}}));

    // An effect placed directly as a slot's segment still has its automation seen.
    t::Builder b;
    // No sequence lies between the slot and the group here, so a search that looked through the
    // components of sequences alone would miss the automation.
    const auto segment = b.slot(b.mob(0, cc::composition_mob, {}), 0, {}, cc::operation_group, {});
    b.add(segment + "/Parameters-1303{0}", 0x3E, {});
    b.add(segment + "/Parameters-1303{0}/PointList-4e02{0}", 0x19, {});
    aaf::AafParser parser;
    parser.file = std::move(b.file);
    EXPECT_EQ(level_automation_advisory(parser)["detail"]["total_points"], 1);
}

// Nine groups go in outside transitions and seven are expected: the gain effect is a level
// operation and another has no name. The one in the transition uses the same "EQ 3-Band"
// definition and is still not counted.
TEST(RenderedEffects, NamedEffectsOutsideTheLevelAndPanOperations) {
    const t::Bytes bypass = indirect_rational(1, 1);
    Effects e;
    e.define_operation(operation_id(1), "Stereo Audio Gain");
    e.define_operation(operation_id(2), "EQ 3-Band");
    e.group({{pid::operation_group_operation, operation_id(1)}}, {bypass});
    for (int i = 0; i < 7; ++i)
        e.group({{pid::operation_group_operation, operation_id(2)}}, {bypass});
    e.group({}, {bypass}); // unnamed
    e.transition_group({{pid::operation_group_operation, operation_id(2)}}, {bypass}, {});
    const json item = rendered_effects_advisory(e.parser());
    EXPECT_EQ(item["value"], "7 effect(s): EQ 3-Band");
    EXPECT_EQ(item["detail"], json({{"affected_clip_count", 7},
                                    {"operations", {{{"count", 1}, {"name", "EQ 3-Band"}}}}}));

    // Six different names are enough to pass both limits: the value text counts all 6 effects but
    // names the first three, and the detail keeps five operations.
    Effects six;
    for (std::uint8_t i = 1; i <= 6; ++i) {
        six.define_operation(operation_id(i), "Effect " + std::to_string(i));
        six.group({{pid::operation_group_operation, operation_id(i)}}, {bypass});
    }
    const json many = rendered_effects_advisory(six.parser());
    EXPECT_EQ(many["value"], "6 effect(s): Effect 1, Effect 2, Effect 3");
    EXPECT_EQ(many["detail"]["operations"].size(), 5u);
}

// The edits to id build on each other. Kind 1 with op 3 is an audio gain, the same op under kind 2
// is a video fade, and a wrong first byte means it is no label any more, so there is no name,
// although bytes 5 and 7 still match.
TEST(OperationNames, StandardOperationsByTheirLabel) {
    aaf::OperationId id{};
    const t::Bytes label = smpte_operation(1, 3);
    std::copy(label.begin(), label.end(), id.begin());
    EXPECT_EQ(effect_display_name(id), "MonoAudioGain");
    id[5] = 2;
    EXPECT_EQ(effect_display_name(id), "VideoFadeToBlack");
    id[0] = 0;
    EXPECT_EQ(effect_display_name(id), std::nullopt);
}

TEST(ConstantValue, IndirectRationalOrRawData) {
    auto value_of = [](const t::Bytes& data) {
        aaf::AafObject o;
        o.properties[pid::constant_value_value] = {pid::constant_value_value, 0x82, data};
        return constant_value(o);
    };
    EXPECT_DOUBLE_EQ(value_of(indirect_rational(3, 4)), 0.75);
    // A denominator of zero must not divide: the numerator is taken as the value, so 3/0 gives
    // 3.0.
    EXPECT_DOUBLE_EQ(value_of(indirect_rational(3, 0)), 3.0);
    t::Bytes int32 = indirect_rational(1, 2);
    int32[2] = 0x07; // an Int32 indirect value is no level
    EXPECT_EQ(value_of(int32), 0.0);
    EXPECT_DOUBLE_EQ(value_of(t::rational(1, 2)), 0.5);
    float f = 0.25f;
    std::uint32_t bits;
    // Copies the bit pattern of the float, since the conversion of 0.25f to an integer would give
    // 0. Raw data of four bytes is expected to be read back as a float.
    std::memcpy(&bits, &f, 4);
    EXPECT_DOUBLE_EQ(value_of(t::u32(bits)), 0.25);
    // Two bytes fit none of the forms above, and the object after it has no value property at all.
    // Both give 0.0, which the clip gain test shows is not counted as a level.
    EXPECT_EQ(value_of({1, 2}), 0.0);
    EXPECT_EQ(constant_value(aaf::AafObject{}), 0.0);
}

// Handles: clips on a session at 48 kHz, the media behind them described by source mobs.
class Handles : public ::testing::Test {
protected:
    // A source mob whose first sound slot is `length` edit units long at `rate`.
    void source(std::uint8_t id, std::int64_t length, std::uint32_t rate = 48000) {
        // mobs_ numbers the mobs in the file, while id is what clips and master mobs refer to. The
        // two are independent, so ids may be picked freely.
        const auto mob = b_.mob(mobs_++, cc::source_mob, {{pid::mob_mob_id, t::mob_id(id)}});
        b_.slot(
            mob, 0, {{pid::timeline_mob_slot_edit_rate, t::rational(rate, 1)}}, cc::source_clip,
            {{pid::component_data_definition, t::sound}, {pid::component_length, t::i64(length)}});
    }
    // A master mob whose source clip points at the mob `refers_to`. Its own length is set apart
    // from that of the file, so a test can tell which of the two was used.
    void master(std::uint8_t id, std::uint8_t refers_to, std::int64_t own_length) {
        const auto mob = b_.mob(mobs_++, cc::master_mob, {{pid::mob_mob_id, t::mob_id(id)}});
        b_.slot(mob, 0, {{pid::timeline_mob_slot_edit_rate, t::rational(48000, 1)}},
                cc::source_clip,
                {{pid::component_data_definition, t::sound},
                 {pid::component_length, t::i64(own_length)},
                 {pid::source_reference_source_id, t::mob_id(refers_to)}});
    }
    // Positions are in samples at 48 kHz. Without a mob the clip keeps its default mob_id, which
    // stands for a clip that names no media.
    void clip(std::optional<std::uint8_t> mob, std::int64_t in, std::int64_t out,
              bool video = false) {
        aaf::ParsedClip c;
        if (mob)
            c.mob_id = t::mob(*mob);
        c.source_in = in;
        c.source_out = out;
        c.sample_rate = 48000;
        (video ? video_ : audio_).clips.push_back(c);
    }
    json run() {
        aaf::AafParser p;
        // The file is moved out but the tracks are copied, so clips added before one run() are
        // there again in the next. Nothing is parsed here, which is why timing and tracks are
        // filled in by hand.
        p.file = std::move(b_.file);
        p.timing.emplace();
        video_.is_video = true;
        p.tracks = {audio_, video_};
        return handle_length_advisory(p);
    }

    t::Builder b_;
    int mobs_ = 0;
    aaf::ParsedTrack audio_, video_;
};

TEST_F(Handles, HeadAndTailFromTheMediaLength) {
    // The media has 168000 samples and the clip plays 96000 to 144000. The head is 96000 / 48000 =
    // 2.0 s and the tail (168000 - 144000) / 48000 = 0.5 s.
    source(1, 96000 + 48000 + 24000);
    clip(1, 96000, 96000 + 48000);
    clip(9, 0, 100, true); // video clips are never looked at
    const json item = run();
    EXPECT_EQ(item["value"], "Head min 2.0s \u00b7 Tail min 0.5s \u2014 1 clip(s) below 1s");
    EXPECT_EQ(item["status"], "info");
    // The text and the detail use different limits. The tail of 0.5 s is below the 1 s of the
    // text, but not below the 0.5 s threshold here, so the detail counts 0. The video clip has no
    // media mob, and the unresolvable count of 0 shows that it was skipped.
    EXPECT_EQ(item["detail"], json({{"head_min_seconds", 2.0},
                                    {"head_mean_seconds", 2.0},
                                    {"tail_min_seconds", 0.5},
                                    {"tail_mean_seconds", 0.5},
                                    {"clips_below_threshold", 0},
                                    {"threshold_seconds", 0.5},
                                    {"unresolvable_clip_count", 0}}));
}

// An AAF exported without handles is not a pass: its heads and tails of 0 s are reported.
TEST_F(Handles, NoHandlesAtAllAreReportedNotPassed) {
    source(1, 48000);
    source(2, 96000);
    clip(1, 0, 48000);
    clip(2, 0, 96000);
    const json item = run();
    EXPECT_EQ(item["status"], "info");
    // Two clips give a count of 4, because a head and a tail are counted separately.
    EXPECT_EQ(item["value"], "Head min 0.0s \u00b7 Tail min 0.0s \u2014 4 clip(s) below 1s");
    EXPECT_EQ(item["detail"]["head_min_seconds"], 0.0);
    EXPECT_EQ(item["detail"]["tail_mean_seconds"], 0.0);
    EXPECT_EQ(item["detail"]["clips_below_threshold"], 4);
}

TEST_F(Handles, LongHandlesAndTinyOnes) {
    source(1, 48000 * 10);
    clip(1, 48000 * 2, 48000 * 7);
    // With nothing below 1 s the text changes to the "at least" form: the head is 96000 / 48000 =
    // 2 s and the tail (480000 - 336000) / 48000 = 3 s.
    EXPECT_EQ(run()["value"], "Head \u2265 2.0s \u00b7 Tail \u2265 3.0s");

    source(2, 48000 * 10);
    clip(2, 2400, 48000 * 10); // a head of 0.05 s
    // Clip 1 is still in the track beside clip 2. The head of 2400 / 48000 = 0.05 s is written as
    // "<0.1s", so that it is not mistaken for a true zero like the tail, which prints as 0.0s.
    EXPECT_EQ(run()["value"], "Head min <0.1s \u00b7 Tail min 0.0s \u2014 2 clip(s) below 1s");
}

TEST_F(Handles, UnresolvableClipsGiveTheirHeadOnly) {
    // No source mob has id 7, so the media length and with it the tail are unknown. The head needs
    // the clip's own start alone: 48000 / 48000 = 1.0 s, which is not below the limit of 1 s.
    clip(7, 48000, 96000);
    clip(std::nullopt, 48000, 96000); // no mob: nothing but the count
    const json item = run();
    EXPECT_EQ(item["value"], "Head \u2265 1.0s \u00b7 Tail \u2265 \u2014");
    EXPECT_EQ(item["detail"]["unresolvable_clip_count"], 2);
    // Null and not 0: a tail of zero would claim that the clip has no handle, when its length is
    // just not known.
    EXPECT_TRUE(item["detail"]["tail_min_seconds"].is_null());
    EXPECT_TRUE(item["detail"]["tail_mean_seconds"].is_null());
}

// With no head and no tail to measure there is nothing to report, so the status is "pass" and not
// "info", and the detail is null instead of an object of empty figures.
TEST_F(Handles, ClipsWithoutMobsGiveADashThatPasses) {
    clip(std::nullopt, 0, 100);
    const json item = run();
    EXPECT_EQ(item["value"], "\u2014");
    EXPECT_EQ(item["status"], "pass");
    EXPECT_TRUE(item["detail"].is_null());
}

TEST_F(Handles, MasterClipsTakeTheLengthOfTheFileTheyPlay) {
    source(1, 48000 * 10);
    master(2, 1, 48000); // its own segment is shorter than the file
    clip(2, 0, 48000 * 4);
    // The file lasts 10 s and the clip ends at 4 s, which leaves 6 s. The master's own length of 1
    // s would end before the clip does.
    EXPECT_EQ(run()["detail"]["tail_min_seconds"], 6.0);
}

// A slot counts in its own edit rate: 48 frames at 24 fps are 2 s, not 48 samples.
TEST_F(Handles, MediaLengthsAreConvertedFromTheirEditRate) {
    source(1, 48, 24);
    clip(1, 0, 48000);
    // 48 / 24 = 2 s of media, less the 1 s that the clip plays. Read as samples, the media would
    // be 1 ms long.
    EXPECT_EQ(run()["detail"]["tail_min_seconds"], 1.0);
}

// A default parser has been given no file. Each of the four advisories has to answer with its
// usual item in that case, so a report can still be put together.
TEST(HandleLength, WithoutAnOpenedFileIsNotDetected) {
    EXPECT_EQ(handle_length_advisory(aaf::AafParser{})["value"], "Not detected");
    EXPECT_EQ(clip_gain_advisory(aaf::AafParser{})["value"], "Not detected");
    EXPECT_EQ(level_automation_advisory(aaf::AafParser{})["value"], "Not detected");
    EXPECT_EQ(rendered_effects_advisory(aaf::AafParser{})["value"], "Not detected");
}

} // namespace
} // namespace weaver::check
