/*
 * Checks how info replies from the AAF service become metadata, and how a list of AAFs is placed
 * on one timeline from that metadata. JSON replies go through aafMetadataFromInfo; the placement
 * tests mostly feed hand-built metadata to a notifier, change it through the notifier's methods
 * and read the resulting state back. The first entry sits at a start of its own and later ones are
 * derived from the entries above, so an edit high in the list can move everything below it. Start
 * samples are counted at each entry's own sample rate, so expected values are written as seconds
 * times a rate. The last test runs the same path on replies for real files.
 */
#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/operations/multi_aaf/aaf_metadata.h"
#include "member_values.h"
#include "core/state/multi_aaf_arrange_notifier.h"
#include "test_support.h"
#include "weaver_service.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace mirelo {
namespace {

using nlohmann::json;

// Expected positions are written as seconds times this constant, which keeps the timecode visible:
// 3600 * second48k is 01:00:00:00 in a 48 kHz AAF.
constexpr Samples second48k = 48000;

// The defaults describe a 48 kHz, 25 fps AAF starting at zero, so a test spells out only what it
// varies. Track count, clip count and file size keep the values a new AafMetadata has.
AafMetadata meta(double seconds, int rate = 48000, double fps = 25,
                 const char* tc = "00:00:00:00") {
    AafMetadata m;
    // Rounding keeps a fractional length on a whole sample: 56.25 s at 48000 gives 2700000.
    m.durationSamples = std::llround(seconds * rate);
    m.sampleRate = rate;
    m.fps = fps;
    m.timecodeStart = QString::fromUtf8(tc);
    return m;
}

AafAddition aaf(const char* path, AafMetadata metadata) {
    return {std::move(metadata), QString::fromUtf8(path)};
}

// Collects the starts in list order, so that one comparison checks the positions and the number of
// entries together. The values are in each entry's own rate and can't be compared with each other
// when rates differ.
std::vector<Samples> starts(const MultiAafArrangeState& state) {
    return testing_support::memberValues(state.entries, &AafEntry::startSample);
}

std::vector<AafLinkMode> modes(const MultiAafArrangeState& state) {
    return testing_support::memberValues(state.entries, &AafEntry::linkMode);
}

// Looks the id up by its present position. Deleting or reordering changes which entry an index
// means, so a test that follows one entry through such steps has to copy the id first.
const QString& idAt(const MultiAafArrangeNotifier& arrange, qsizetype index) {
    return arrange.value().entries[index].id;
}

// The track list mixes one usable list of two clips with an empty list, a string, a map whose
// clips are text and a map without clips, so that counting has to check types before it reads
// sizes.
json infoReply() {
    return json::parse(R"({
        "session_info": {"sample_rate": 48000, "duration_seconds": 13.013,
                         "timeline_fps": 29.97, "timecode_start": "01:00:00;00"},
        "tracks": [{"clips": [{}, {}]}, {"clips": []}, "not a track", {"clips": "none"},
                   {"name": "no clips"}]
    })");
}

TEST(AafMetadataFromInfo, ReadsTheInfoReply) {
    const auto metadata = aafMetadataFromInfo(infoReply(), 1572864);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->sampleRate, 48000);
    // 13.013 s * 48000 is 624624 samples.
    EXPECT_EQ(metadata->durationSamples, 624624);
    EXPECT_EQ(metadata->fps, 29.97);
    EXPECT_EQ(metadata->trackCount, 5); // every element counts as a track
    EXPECT_EQ(metadata->clipCount, 2);  // clips only of maps whose clips are a list
    EXPECT_EQ(metadata->timecodeStart, "01:00:00;00");
    EXPECT_EQ(metadata->fileSizeBytes, 1572864);
    // 1572864 bytes are 1.5 * 1024 * 1024, so the display divides by powers of 1024; powers of
    // 1000 would give about 1.57.
    EXPECT_EQ(metadata->sizeDisplay(), "1.5 MB");
    // Both JSON types of the library have to be accepted and give equal metadata, although they
    // store their keys in different orders.
    EXPECT_EQ(aafMetadataFromInfo(nlohmann::ordered_json(infoReply()), 1572864), metadata);
}

// Changes one value of a good reply per row. A sample rate or duration that can't be used makes
// the whole reply unreadable, while a bad frame rate, timecode or track list falls back to a
// default and the reply is still accepted.
TEST(AafMetadataFromInfo, FieldRules) {
    struct Case {
        const char* what;
        const char* pointer; // the value of infoReply() replaced, or removed when null
        // JSON text rather than a plain value, so the quotes matter: 0 is parsed as a number and
        // "\"48000\"" as a string.
        const char* value;
        bool readable;
        // Left empty in the rows that expect no metadata; the loop tests it before calling,
        // because calling an empty std::function throws.
        std::function<void(const AafMetadata&)> check = {};
    };
    // The two overflow rows fail for different reasons: 1e12 is a valid number but too large for
    // an int rate, and 1e300 seconds times the rate is beyond any sample count. Text is refused
    // even where it spells a number, so "48000" in quotes is no sample rate.
    const Case cases[] = {
        {"no session_info", "/session_info", nullptr, false},
        {"session_info not a map", "/session_info", "[1]", false},
        {"sample rate missing", "/session_info/sample_rate", nullptr, false},
        {"sample rate as text", "/session_info/sample_rate", "\"48000\"", false},
        {"sample rate zero", "/session_info/sample_rate", "0", false},
        {"sample rate negative", "/session_info/sample_rate", "-48000", false},
        {"sample rate past an int", "/session_info/sample_rate", "1e12", false},
        {"sample rate real: truncated", "/session_info/sample_rate", "44100.9", true,
         [](const AafMetadata& m) { EXPECT_EQ(m.sampleRate, 44100); }},
        {"duration missing", "/session_info/duration_seconds", nullptr, false},
        {"duration zero", "/session_info/duration_seconds", "0", false},
        {"duration as text", "/session_info/duration_seconds", "\"13\"", false},
        {"duration too long for samples", "/session_info/duration_seconds", "1e300", false},
        {"duration integer", "/session_info/duration_seconds", "2", true,
         [](const AafMetadata& m) { EXPECT_EQ(m.durationSamples, 96000); }},
        {"fps missing", "/session_info/timeline_fps", nullptr, true,
         [](const AafMetadata& m) { EXPECT_EQ(m.fps, 25.0); }},
        {"fps as text", "/session_info/timeline_fps", "\"24\"", true,
         [](const AafMetadata& m) { EXPECT_EQ(m.fps, 25.0); }},
        {"fps zero cannot count frames", "/session_info/timeline_fps", "0", true,
         [](const AafMetadata& m) { EXPECT_EQ(m.fps, 25.0); }},
        {"fps integer", "/session_info/timeline_fps", "24", true,
         [](const AafMetadata& m) { EXPECT_EQ(m.fps, 24.0); }},
        {"timecode not text", "/session_info/timecode_start", "3600", true,
         [](const AafMetadata& m) { EXPECT_EQ(m.timecodeStart, "00:00:00:00"); }},
        {"tracks not a list", "/tracks", "{\"clips\": [1]}", true,
         [](const AafMetadata& m) {
             // The replacement is a map with one member, so taking its size without checking for a
             // list would count one track here.
             EXPECT_EQ(m.trackCount, 0);
             EXPECT_EQ(m.clipCount, 0);
         }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps the change made by one row out of the next.
        json reply = infoReply();
        const json::json_pointer pointer(c.pointer);
        // A key can be erased only through the object that holds it, so the removal goes to the
        // parent pointer and erases its last part: for /session_info/sample_rate that is
        // sample_rate within session_info. For /tracks the parent is the reply itself.
        if (c.value)
            reply[pointer] = json::parse(c.value);
        else
            reply[pointer.parent_pointer()].erase(pointer.back());
        const auto metadata = aafMetadataFromInfo(reply, 0);
        ASSERT_EQ(metadata.has_value(), c.readable) << c.what;
        if (metadata && c.check)
            c.check(*metadata);
    }
    // A reply whose top level is a list gives no metadata either.
    EXPECT_FALSE(aafMetadataFromInfo(json::array(), 0));
    // Halves of a sample round away from zero.
    json halves = infoReply();
    // 2 samples per second * 1.25 s is 2.5 samples. Both factors are exact in binary, so the half
    // is a real one and the result 3 shows the rounding rule and no floating-point error.
    halves["session_info"]["sample_rate"] = 2;
    halves["session_info"]["duration_seconds"] = 1.25;
    EXPECT_EQ(aafMetadataFromInfo(halves, 0)->durationSamples, 3);
}

// Adds three AAFs of equal length in one call. The first keeps its timecode of one hour; the
// others say 00:00:00:00, which has no effect because chained entries start where the ones above
// end.
TEST(MultiAafArrange, ChainsFromTheFirstAafsOwnStart) {
    struct Case {
        const char* what;
        double seconds;
        bool snap;
        std::vector<Samples> expected;
    };
    // With the snap, the first end at 3656.25 s moves up to 3660 s, and the next, 3660 + 56.25 =
    // 3716.25 s, to 3720 s. An end already on a minute stays there, as the 60 s row has it without
    // the snap. The fractional starts are written in thousandths of a second to stay in integers:
    // 3656250 * 48000 / 1000.
    const Case cases[] = {
        {"chained at the end", 60, false, {3600 * second48k, 3660 * second48k, 3720 * second48k}},
        {"chained at the next minute",
         56.25,
         true,
         {3600 * second48k, 3660 * second48k, 3720 * second48k}},
        {"chained at the end without the snap",
         56.25,
         false,
         {3600 * second48k, 3656250 * second48k / 1000, 3712500 * second48k / 1000}},
    };
    for (const Case& c : cases) {
        MultiAafArrangeNotifier arrange;
        arrange.addAafs({aaf("/a/one.aaf", meta(c.seconds, 48000, 25, "01:00:00:00")),
                         aaf("/a/two.aaf", meta(c.seconds)), aaf("three.aaf", meta(c.seconds))},
                        c.snap);
        EXPECT_EQ(starts(arrange.value()), c.expected) << c.what;
        EXPECT_EQ(modes(arrange.value()),
                  (std::vector{AafLinkMode::manual, AafLinkMode::chain, AafLinkMode::chain}));
        // The name is the last part of the path; a path without a directory is its own name.
        EXPECT_EQ(arrange.value().entries[0].name, "one.aaf");
        EXPECT_EQ(arrange.value().entries[2].name, "three.aaf");
        EXPECT_NE(idAt(arrange, 0), idAt(arrange, 1));
        EXPECT_EQ(arrange.value().snapToMinute, c.snap);
    }
}

// A chained entry starts at the latest end of all entries above it, which need not be the end of
// its direct neighbour.
TEST(MultiAafArrange, RunningEndIsTheLatestEndAbove) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs({aaf("long", meta(100)), aaf("short", meta(5)), aaf("next", meta(5))}, false);
    // A start typed inside the long entry: the entry below still chains after the long one.
    ASSERT_TRUE(arrange.setStartTimecode(idAt(arrange, 1), "00:00:10:00"));
    // The short entry now ends at 15 s, but the long one still ends at 100 s, so the third stays
    // at 100 s instead of moving to 15 s.
    EXPECT_EQ(starts(arrange.value()), (std::vector<Samples>{0, 10 * second48k, 100 * second48k}));
    EXPECT_EQ(arrange.value().entries[1].linkMode, AafLinkMode::manual);

    // Seventy seconds is no valid timecode and the second id is unknown. Both calls report false
    // and the earlier typed start survives.
    EXPECT_FALSE(arrange.setStartTimecode(idAt(arrange, 1), "00:00:70:00"));
    EXPECT_FALSE(arrange.setStartTimecode(QStringLiteral("no-such-id"), "00:00:01:00"));
    EXPECT_EQ(arrange.value().entries[1].startSample, 10 * second48k);
}

// The snap argument counts only for a call that finds the list empty. Later additions follow the
// stored setting, whatever they pass.
TEST(MultiAafArrange, SnapIsTakenOnlyWhenTheListIsEmpty) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs({aaf("a", meta(56.25))}, false);
    arrange.addAafs({aaf("b", meta(10))}, true);
    EXPECT_FALSE(arrange.value().snapToMinute);
    EXPECT_EQ(arrange.value().entries[1].startSample, 56250 * second48k / 1000);

    MultiAafArrangeNotifier snapped;
    snapped.addAafs({aaf("a", meta(56.25))}, true);
    snapped.addAafs({aaf("b", meta(10))}, false);
    EXPECT_TRUE(snapped.value().snapToMinute);
    EXPECT_EQ(snapped.value().entries[1].startSample, 60 * second48k);

    // Index 0 is deleted twice because the second entry moves up after the first call. The list is
    // then empty, so the next addition sets the snap anew and d starts at 56.25 s instead of 60 s.
    snapped.deleteEntry(idAt(snapped, 0));
    snapped.deleteEntry(idAt(snapped, 0));
    snapped.addAafs({aaf("c", meta(56.25)), aaf("d", meta(1))}, false);
    EXPECT_EQ(starts(snapped.value()), (std::vector<Samples>{0, 56250 * second48k / 1000}));
}

// Start samples of entries with different rates are related through time: the end of a at 60 s is
// 2880000 samples at 48 kHz but a start of 5760000 for b at 96 kHz.
TEST(MultiAafArrange, MixedSampleRatesMeetThroughTime) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs(
        {aaf("a", meta(60, 48000)), aaf("b", meta(10, 96000)), aaf("c", meta(10, 96000))}, false);
    EXPECT_EQ(starts(arrange.value()), (std::vector<Samples>{0, 60 * 96000, 70 * 96000}));

    // Stacked on an entry at 48000 samples of a 48 kHz AAF: the same time at 96 kHz.
    ASSERT_TRUE(arrange.setStartTimecode(idAt(arrange, 0), "00:00:01:00"));
    arrange.setLinkMode(idAt(arrange, 1), AafLinkMode::stack);
    EXPECT_EQ(arrange.value().entries[1].startSample, 96000);

    // Ends that are not whole samples at the other rate: chains round up, stacks to the
    // nearest, computed exactly.
    AafMetadata odd = meta(0, 44100);
    // Set directly, since a length in seconds would go through the rounding in meta.
    odd.durationSamples = 1001;
    MultiAafArrangeNotifier exact;
    exact.addAafs({aaf("a", odd), aaf("b", meta(1, 48000)), aaf("c", meta(1, 96000))}, false);
    EXPECT_EQ(exact.value().entries[1].startSample, 1090); // 1001 * 48000 / 44100 = 1089.5...
    // b ends at 1090 + 48000 = 49090 samples at 48 kHz, which is 98180 at 96 kHz.
    EXPECT_EQ(exact.value().entries[2].startSample, 1090 * 2 + 96000);
    ASSERT_TRUE(exact.setStartTimecode(idAt(exact, 0), "00:00:00:01")); // 1764 at 25 fps
    exact.setLinkMode(idAt(exact, 1), AafLinkMode::stack);
    EXPECT_EQ(exact.value().entries[1].startSample, 1920); // 1764 * 48000 / 44100
}

// Frame rate and sample rate are each chosen by the most frequent value, and a tie goes to the
// value that comes first in the list. An empty list has fallback targets but can't be imported.
TEST(MultiAafArrange, MajoritiesAndTheEmptyList) {
    const MultiAafArrangeState empty;
    EXPECT_EQ(empty.mergeTargetSampleRate(), 48000);
    EXPECT_EQ(empty.suggestedNormalizationFps(), std::nullopt);
    EXPECT_EQ(empty.mergeTargetFps(), 25.0);
    EXPECT_FALSE(empty.canProceed());
    EXPECT_FALSE(empty.arrangementForImport());

    struct Case {
        std::vector<double> fps;
        std::vector<int> rates;
        double expectedFps;
        int expectedRate;
    };
    // In the second row the two votes are independent: 24 fps wins with two of three, and 48000
    // wins although 96000 comes first. In the third each value occurs once, so the first entry
    // decides both.
    const Case cases[] = {
        {{25, 24, 24, 25}, {48000, 96000, 96000, 48000}, 25, 48000},
        {{24, 25, 24}, {96000, 48000, 48000}, 24, 48000},
        {{29.97, 30}, {44100, 48000}, 29.97, 44100},
    };
    for (const Case& c : cases) {
        // The state is filled by hand, without the notifier that would set a frame rate target
        // when rates are mixed. That is why the rates count as unresolved below and the state
        // can't proceed.
        MultiAafArrangeState state;
        for (size_t i = 0; i < c.fps.size(); ++i) {
            AafEntry entry;
            entry.metadata = meta(1, c.rates[i], c.fps[i]);
            state.entries.append(entry);
        }
        EXPECT_EQ(state.suggestedNormalizationFps(), c.expectedFps);
        EXPECT_EQ(state.mergeTargetSampleRate(), c.expectedRate);
        EXPECT_TRUE(state.hasMixedFps());
        EXPECT_TRUE(state.hasMixedSampleRate());
        EXPECT_FALSE(state.fpsResolved());
        EXPECT_FALSE(state.canProceed());
    }
}

// The notifier sets a target when the rates become mixed and drops it when they agree again. With
// 25 and 24 once each, the earlier 25 is taken.
TEST(MultiAafArrange, FrameRateTargetFollowsTheEntries) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs({aaf("a", meta(10, 48000, 25))}, false);
    EXPECT_EQ(arrange.value().normalizationTargetFps, std::nullopt);
    arrange.addAafs({aaf("b", meta(10, 48000, 24))}, false);
    EXPECT_EQ(arrange.value().normalizationTargetFps, 25.0);
    EXPECT_TRUE(arrange.value().canProceed());

    arrange.deleteEntry(idAt(arrange, 1));
    EXPECT_EQ(arrange.value().normalizationTargetFps, std::nullopt);

    // A target chosen by the user stays while the rates stay mixed.
    arrange.addAafs({aaf("c", meta(10, 48000, 24))}, false);
    // 30 is the rate of no entry. The list then holds 25, 24 and 24, so a target worked out again
    // would be 24; seeing 30 shows that the choice was kept.
    arrange.setNormalizationTargetFps(30);
    arrange.addAafs({aaf("d", meta(10, 48000, 24))}, false);
    EXPECT_EQ(arrange.value().normalizationTargetFps, 30.0);
    EXPECT_EQ(arrange.value().mergeTargetFps(), 30.0);
}

// Each AAF has an hour of its own as start, so a position tells whether it came from the file,
// from typing or from a neighbour.
TEST(MultiAafArrange, ReorderAndDeletePlaceFromOwnStarts) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs({aaf("a", meta(60, 48000, 25, "01:00:00:00")),
                     aaf("b", meta(60, 48000, 25, "02:00:00:00")),
                     aaf("c", meta(60, 48000, 25, "03:00:00:00"))},
                    false);
    // b is typed to five hours and c stacked on it, so c takes 18000 s too and its own three hours
    // have no effect until it leads the list.
    ASSERT_TRUE(arrange.setStartTimecode(idAt(arrange, 1), "05:00:00:00"));
    arrange.setLinkMode(idAt(arrange, 2), AafLinkMode::stack);
    EXPECT_EQ(starts(arrange.value()),
              (std::vector<Samples>{3600 * second48k, 18000 * second48k, 18000 * second48k}));
    // Copies of the ids, taken before the entries change places.
    const QString a = idAt(arrange, 0);
    const QString b = idAt(arrange, 1);
    const QString c = idAt(arrange, 2);

    // Out of range, or back to the same place: nothing changes.
    const MultiAafArrangeState before = arrange.value();
    arrange.reorder(3, 0);
    arrange.reorder(-1, 0);
    arrange.reorder(1, 2); // the insertion point after itself is its own place
    EXPECT_EQ(arrange.value(), before);

    // The stacked entry moved to the top becomes manual at its own start; the typed entry
    // below the first chains.
    arrange.reorder(2, 0);
    EXPECT_EQ((QStringList{idAt(arrange, 0), idAt(arrange, 1), idAt(arrange, 2)}),
              (QStringList{c, a, b}));
    EXPECT_EQ(modes(arrange.value()),
              (std::vector{AafLinkMode::manual, AafLinkMode::chain, AafLinkMode::chain}));
    // c leads at its own 10800 s, not at the 18000 s it was stacked at. a and b follow at 60 s
    // steps, and the five hours typed for b are gone.
    EXPECT_EQ(starts(arrange.value()),
              (std::vector<Samples>{10800 * second48k, 10860 * second48k, 10920 * second48k}));

    // The new index counts positions before the removal and is clamped.
    arrange.reorder(0, 99);
    EXPECT_EQ((QStringList{idAt(arrange, 0), idAt(arrange, 1), idAt(arrange, 2)}),
              (QStringList{a, b, c}));

    // b becomes the first entry and goes to its own start of two hours, 7200 s, with c chained 60
    // s later.
    arrange.deleteEntry(a);
    EXPECT_EQ(starts(arrange.value()), (std::vector<Samples>{7200 * second48k, 7260 * second48k}));
    const MultiAafArrangeState afterDelete = arrange.value();
    arrange.deleteEntry(QStringLiteral("no-such-id"));
    EXPECT_EQ(arrange.value(), afterDelete);
}

// The session start lifts the first AAF if its own start is earlier: 3600 s becomes 3610 s, and
// the chained entry moves along to 3670 s. The order of setting it and adding AAFs makes no
// difference.
TEST(MultiAafArrange, SessionStartIsAFloorForTheFirstAaf) {
    // Before the AAFs arrive ...
    MultiAafArrangeNotifier early;
    early.setSessionStartTimecode(QStringLiteral("01:00:10:00"));
    early.addAafs({aaf("a", meta(60, 48000, 25, "01:00:00:00")), aaf("b", meta(60))}, false);
    EXPECT_EQ(starts(early.value()), (std::vector<Samples>{3610 * second48k, 3670 * second48k}));

    // ... or after them.
    MultiAafArrangeNotifier late;
    late.addAafs({aaf("a", meta(60, 48000, 25, "01:00:00:00")), aaf("b", meta(60))}, false);
    late.setSessionStartTimecode(QStringLiteral("01:00:10:00"));
    EXPECT_EQ(starts(late.value()), (std::vector<Samples>{3610 * second48k, 3670 * second48k}));
    EXPECT_EQ(late.value().entries[0].linkMode, AafLinkMode::manual);

    // A start typed before the session start afterwards is kept.
    ASSERT_TRUE(late.setStartTimecode(idAt(late, 0), "01:00:05:00"));
    EXPECT_EQ(late.value().entries[0].startSample, 3605 * second48k);

    // An earlier session start, an unreadable one or none moves nothing.
    for (const std::optional<QString>& session :
         {std::optional<QString>(QStringLiteral("00:59:00:00")),
          std::optional<QString>(QStringLiteral("soon")), std::optional<QString>()}) {
        late.setSessionStartTimecode(session);
        EXPECT_EQ(late.value().entries[0].startSample, 3605 * second48k);
        // The text is stored as given even if it can't be read as a timecode, and an empty
        // optional clears it.
        EXPECT_EQ(late.value().sessionStartTimecode, session);
    }

    // The floor is counted at the AAF's own rate.
    MultiAafArrangeNotifier fast;
    fast.setSessionStartTimecode(QStringLiteral("01:00:00:00"));
    fast.addAafs({aaf("a", meta(60, 96000, 25))}, false);
    // The file's own start is zero, so the floor applies: 3600 s at 96 kHz is 345600000 samples.
    EXPECT_EQ(fast.value().entries[0].startSample, 3600 * 96000);
}

// The final layout in seconds is a 0-100, b 0-10, c 50-60 and d 100-110. It holds a stacked pair,
// a real overlap and two entries that only touch.
TEST(MultiAafArrange, OverlapsAndLinkModes) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs(
        {aaf("a", meta(100)), aaf("b", meta(10)), aaf("c", meta(10)), aaf("d", meta(10))}, false);
    // b is stacked on a, c typed inside a, d chained at the end (touching).
    arrange.setLinkMode(idAt(arrange, 1), AafLinkMode::stack);
    ASSERT_TRUE(arrange.setStartTimecode(idAt(arrange, 2), "00:00:50:00"));
    arrange.setLinkMode(idAt(arrange, 0), AafLinkMode::chain); // the first stays manual
    const MultiAafArrangeState& state = arrange.value();
    EXPECT_EQ(modes(state), (std::vector{AafLinkMode::manual, AafLinkMode::stack,
                                         AafLinkMode::manual, AafLinkMode::chain}));
    EXPECT_EQ(starts(state), (std::vector<Samples>{0, 0, 50 * second48k, 100 * second48k}));

    // The value is the one-based position of the other entry, so a reports 3 for c and c reports 1
    // for a. Sharing time through a stack isn't an overlap, and an end is exclusive, so d at 100 s
    // doesn't meet a.
    const auto overlaps = state.overlapsByEntryId();
    EXPECT_EQ(overlaps.value(state.entries[0].id), 3);            // a overlaps c
    EXPECT_EQ(overlaps.value(state.entries[1].id), std::nullopt); // stacked on a only
    EXPECT_EQ(overlaps.value(state.entries[2].id), 1);
    EXPECT_EQ(overlaps.value(state.entries[3].id), std::nullopt); // touches a's end
}

TEST(MultiAafArrange, SpecAndClear) {
    MultiAafArrangeNotifier arrange;
    arrange.addAafs({aaf("/x/a.aaf", meta(10, 48000, 25)), aaf("/x/b.aaf", meta(10, 96000, 24)),
                     aaf("/x/c.aaf", meta(10, 96000, 24))},
                    true);
    arrange.setImportMode(MultiAafImportMode::consolidated);
    const auto arrangement = arrange.value().arrangementForImport();
    ASSERT_TRUE(arrangement);
    ASSERT_EQ(arrangement->entries.size(), 3);
    EXPECT_EQ(arrangement->entries[1].name, "b.aaf");
    EXPECT_EQ(arrangement->entries[1].path, "/x/b.aaf");
    // a ends at 10 s and the snap moves the next start to 60 s, counted at b's 96 kHz.
    EXPECT_EQ(arrangement->entries[1].startSample, 60 * 96000);
    EXPECT_EQ(arrangement->entries[2].metadata, meta(10, 96000, 24));
    EXPECT_EQ(arrangement->importMode, MultiAafImportMode::consolidated);
    // Two of the three AAFs are 24 fps and 96 kHz, so both targets follow them and not the first
    // entry.
    EXPECT_EQ(arrangement->targetFps, 24.0);
    EXPECT_EQ(arrangement->sampleRate, 96000);

    int told = 0;
    const auto subscription = arrange.listen([&](const MultiAafArrangeState&) { ++told; });
    arrange.clear();
    // One call in total: clearing tells listeners once, and listening by itself doesn't call the
    // function.
    EXPECT_EQ(told, 1);
    // Equality with a default state means that the snap setting and the import mode are reset
    // along with the entries.
    EXPECT_EQ(arrange.value(), MultiAafArrangeState{});
}

// The model fed what the real AAF service answers for two real files with different frame
// rates: a Media Composer timeline at 25 fps and one at 29.97 drop frame, both from one hour.
TEST(MultiAafArrange, RealInfoRepliesOfTheAafService) {
    // Without the replies the test ends early and doesn't fail.
    const auto replies = testing_support::realInfoReplies(
        {"LibAAF/test/aaf/MC_TC_25.aaf", "LibAAF/test/aaf/MC_TC_29.97_DF.aaf"});
    if (!replies)
        return;

    QList<AafAddition> additions;
    for (const auto& [reply, path] : *replies) {
        const auto metadata = aafMetadataFromInfo(reply, QFileInfo(path).size());
        ASSERT_TRUE(metadata) << reply.dump();
        additions.append({*metadata, path});
    }
    const AafMetadata& palMeta = additions[0].metadata;
    EXPECT_EQ(palMeta.sampleRate, 48000);
    EXPECT_EQ(palMeta.fps, 25.0);
    EXPECT_EQ(palMeta.durationSamples, 13 * second48k);
    EXPECT_EQ(palMeta.timecodeStart, "01:00:00:00");
    EXPECT_EQ(palMeta.trackCount, 2);
    EXPECT_EQ(palMeta.clipCount, 1);
    EXPECT_EQ(palMeta.fileSizeBytes, QFileInfo(additions[0].path).size());
    // The tolerance accepts 29.97 as well as 30000/1001, which is about 29.97003.
    EXPECT_NEAR(additions[1].metadata.fps, 29.97, 0.001);

    MultiAafArrangeNotifier arrange;
    arrange.addAafs(additions, false);
    const MultiAafArrangeState& state = arrange.value();
    EXPECT_EQ(state.entries[0].name, "MC_TC_25.aaf");
    // Both files start at one hour, but the second is chained: it starts at 3600 + 13 = 3613 s.
    // Touching the first end isn't an overlap, as the check below confirms.
    EXPECT_EQ(starts(state), (std::vector<Samples>{3600 * second48k, 3613 * second48k}));
    EXPECT_EQ(state.normalizationTargetFps, 25.0); // mixed rates: the first of a tie
    EXPECT_EQ(state.overlapsByEntryId().value(state.entries[1].id), std::nullopt);
    const auto arrangement = state.arrangementForImport();
    ASSERT_TRUE(arrangement);
    EXPECT_EQ(arrangement->sampleRate, 48000);
    EXPECT_EQ(arrangement->targetFps, 25.0);
}

} // namespace
} // namespace mirelo
