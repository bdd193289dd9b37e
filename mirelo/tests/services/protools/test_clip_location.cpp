// Locating recorded clip moves in a parsed Pro Tools session: clip tables and their alias keys,
// the offset vote, the searches by name, position and duration, and the rules for short clips
// and for spans that begin on a fade.

#include "clip_location_support.h"
#include "member_values.h"
#include "services/protools/clip_location.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace mirelo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::movement;
using testing_support::sessionOf;
using testing_support::sessionTrack;

const QString kDialog = QStringLiteral("Dialog");
const QString kDest = QStringLiteral("Dest");
const std::vector<std::string> kExisting = {"Dialog", "Dest"};

// A project whose clips have the given lengths; `placed` ones sit on a track.
class ProjectClips {
public:
    ClipId add(const QString& name, Samples duration, bool placed = true) {
        auto clip =
            std::make_shared<Clip>("/audio/" + name + ".wav", name, duration, MediaType::audio, 1);
        clips_.insert(clip->id(), clip);
        if (placed)
            placed_.append(PlacedClip{clip->id(), 0});
        return clip->id();
    }
    Project build() const {
        ProjectFields fields;
        fields.clips = clips_;
        fields.tracks = {
            Track(kDialog, Category::speech, MediaType::audio, 1, TrackOptions{.clips = placed_})};
        return Project(std::move(fields));
    }

private:
    ClipMap clips_;
    QList<PlacedClip> placed_;
};

ValidationResult validate(const QList<ClipMovement>& moves, const SessionInfo& session,
                          const Project& project = ProjectClips().build(),
                          ValidationOptions options = {},
                          const std::vector<std::string>& existing = kExisting) {
    return validateMovements(moves, session, session, existing, project, options);
}

struct Span3 {
    Samples start;
    Samples end;
    std::optional<std::string> foundName;
    friend bool operator==(const Span3&, const Span3&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Span3& s) {
        return os << s.start << ".." << s.end << " " << s.foundName.value_or("(none)");
    }
};

std::vector<Span3> spans(const ValidationResult& r) {
    std::vector<Span3> out;
    for (const ValidatedMovement& v : r.validated)
        out.push_back({v.start, v.end, v.foundName});
    return out;
}

std::vector<SkipReason> reasons(const ValidationResult& r) {
    return testing_support::memberValues(r.skipped, &SkippedMovement::reason);
}

// A rule's cases: one move of `clip` at `start` on a "Dialog" track of the given lines; kept
// with that span, or skipped for `reason`; either way the line is logged.
struct RuleCase {
    const char* name;
    std::vector<ClipEntry> entries;
    std::optional<Span3> kept;
    std::string line;
};

void expectRuleCases(const QString& clip, Samples start, SkipReason reason,
                     const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ValidationResult r = validate({movement(clip, kDialog, kDest, start)},
                                            sessionOf({sessionTrack("Dialog", c.entries)}));
        if (c.kept)
            EXPECT_EQ(spans(r), std::vector<Span3>{*c.kept});
        else
            EXPECT_THAT(reasons(r), ElementsAre(reason));
        EXPECT_THAT(r.validationLog, Contains(c.line));
    }
}

// Two moves of clips of one name take two different instances, each the free one nearest to
// where it is expected.
TEST(ClipLocation, SameNamedClipsTakeTheNearestFreeInstance) {
    const SessionInfo session = sessionOf({sessionTrack("Dialog", {{0, 4000, "Door"},
                                                                   {4000, 8000, "Wind"},
                                                                   {48000, 96000, "Line"},
                                                                   {144000, 192000, "Line"}})});

    const ValidationResult apart =
        validate({movement("Line", kDialog, kDest, 144000), movement("Door", kDialog, kDest, 0),
                  movement("Line", kDialog, kDest, 48000)},
                 session);
    EXPECT_EQ(
        spans(apart),
        (std::vector<Span3>{{144000, 192000, "Line"}, {0, 4000, "Door"}, {48000, 96000, "Line"}}));

    // Both expected at 48000: the first takes it, the second the one left.
    const ValidationResult same =
        validate({movement("Door", kDialog, kDest, 0), movement("Wind", kDialog, kDest, 4000),
                  movement("Line", kDialog, kDest, 48000), movement("Line", kDialog, kDest, 48000)},
                 session);
    EXPECT_EQ(same.offset.samples, 0);
    EXPECT_EQ(spans(same), (std::vector<Span3>{{0, 4000, "Door"},
                                               {4000, 8000, "Wind"},
                                               {48000, 96000, "Line"},
                                               {144000, 192000, "Line"}}));
    EXPECT_THAT(same.validationLog,
                Contains("[Validate] ✓ name-match: \"Line\" on \"Dialog\" → \"Line\" start=144000 "
                         "end=192000 (2 instance(s), dist=96000)"));
}

// With every instance of its name taken, a move looks by position, and never at a taken one.
TEST(ClipLocation, ConsumedInstancesSendTheSearchToPosition) {
    const SessionInfo session =
        sessionOf({sessionTrack("Dialog", {{48000, 96000, "Line"}, {50000, 52000, "Breath"}})});
    const ValidationResult r =
        validate({movement("Line", kDialog, kDest, 48000), movement("Line", kDialog, kDest, 48000)},
                 session);
    EXPECT_EQ(spans(r), (std::vector<Span3>{{48000, 96000, "Line"}, {50000, 52000, "Breath"}}));
    EXPECT_THAT(r.validationLog,
                Contains("[Validate] ⚠ all 1 name-instance(s) of \"Line\" on \"Dialog\" consumed — "
                         "trying position match"));
    EXPECT_THAT(r.validationLog,
                Contains("[Validate] ✓ position-match: \"Line\" on \"Dialog\" → found \"Breath\" "
                         "at start=50000 end=52000"));
}

// A clip Pro Tools named otherwise is found by position up to 4800 samples away.
TEST(ClipLocation, PositionMatchReachesAtMost4800Samples) {
    struct Case {
        Samples shift;
        bool found;
    };
    for (const Case c : {Case{4800, true}, Case{-4800, true}, Case{4801, false}, Case{-4801, false},
                         Case{0, true}}) {
        SCOPED_TRACE(c.shift);
        const SessionInfo session =
            sessionOf({sessionTrack("Dialog", {{10000 + c.shift, 60000, "Renamed"}})});
        const ValidationResult r = validate({movement("Original", kDialog, kDest, 10000)}, session);
        if (c.found) {
            EXPECT_EQ(spans(r), (std::vector<Span3>{{10000 + c.shift, 60000, "Renamed"}}));
        } else {
            EXPECT_THAT(reasons(r), ElementsAre(SkipReason::noMatch));
            EXPECT_THAT(r.validationLog,
                        Contains("[Validate] ✗ SKIP: No match and no duration for \"Original\" on "
                                 "\"Dialog\""));
        }
    }
}

// A clip found neither by name nor by position is placed by its project duration where the
// searches expected it: the session offset plus its start, or the caller's position.
TEST(ClipLocation, LastResortPlacesTheDurationAtTheExpectedPosition) {
    const Samples hour = 3600 * 48000;
    const SessionInfo session =
        sessionOf({sessionTrack("Dialog", {{hour, hour + 48000, "Anchor"}})});
    ProjectClips clips;
    const ClipId ghost = clips.add("Ghost", 96000);
    const ClipId unplaced = clips.add("Loose", 96000, false);
    const Project project = clips.build();
    const QList<ClipMovement> moves = {movement("Anchor", kDialog, kDest, 0),
                                       movement("Ghost", kDialog, kDest, 500000, ghost),
                                       movement("Loose", kDialog, kDest, 600000, unplaced)};

    const ValidationResult byOffset = validate(moves, session, project);
    EXPECT_EQ(byOffset.offset, (EffectiveOffset{hour, OffsetSource::majorityVote}));
    EXPECT_EQ(spans(byOffset), (std::vector<Span3>{{hour, hour + 48000, "Anchor"},
                                                   {hour + 500000, hour + 596000, std::nullopt}}));
    EXPECT_THAT(byOffset.validationLog,
                Contains("[Validate] ⚠ last-resort: \"Ghost\" on \"Dialog\" → calculated start=" +
                         std::to_string(hour + 500000) + " end=" + std::to_string(hour + 596000) +
                         " (duration=96000)"));
    // A clip the project holds but places on no track has no duration to go by.
    EXPECT_THAT(reasons(byOffset), ElementsAre(SkipReason::noMatch));
    EXPECT_EQ(byOffset.skipped[0].movementIndex, 2u);

    ValidationOptions options;
    options.expectedPtPosition = [&](const ClipId& id, Samples) -> std::optional<Samples> {
        if (id == ghost)
            return 7 * hour;
        return std::nullopt;
    };
    const ValidationResult byCaller = validate(moves, session, project, options);
    EXPECT_EQ(spans(byCaller), (std::vector<Span3>{{hour, hour + 48000, "Anchor"},
                                                   {7 * hour, 7 * hour + 96000, std::nullopt}}));
}

// The caller's expected position steers the name search among instances.
TEST(ClipLocation, CallerPositionChoosesTheInstance) {
    const SessionInfo session =
        sessionOf({sessionTrack("Dialog", {{1000, 5000, "Take"}, {900000, 905000, "Take"}})});
    ValidationOptions options;
    options.expectedPtPosition = [](const ClipId&, Samples start) -> std::optional<Samples> {
        return start - 899000;
    };
    // The vote alone (0) would take the later instance.
    const ValidationResult r = validate({movement("Take", kDialog, kDest, 900000)}, session,
                                        ProjectClips().build(), options);
    EXPECT_EQ(r.offset.samples, 0);
    EXPECT_EQ(spans(r), (std::vector<Span3>{{1000, 5000, "Take"}}));
}

// A clip of one frame (1920 samples) or less is skipped unless its fades make the range
// longer; then it is kept with its own span and goes by cut and paste (no found name).
TEST(ClipLocation, ShortClips) {
    const Samples s = 48000;
    const std::vector<RuleCase> cases = {
        {"one frame without fades",
         {{s, s + 1920, "Tick"}},
         std::nullopt,
         "[Validate] ✗ SKIP: \"Tick\" duration=1920 samples (≤1 frame) — too short to select"},
        {"one sample more than a frame",
         {{s, s + 1921, "Tick"}},
         Span3{s, s + 1921, "Tick"},
         "[Validate] ✓ name-match: \"Tick\" on \"Dialog\" → \"Tick\" start=48000 end=49921 (1 "
         "instance(s), dist=0)"},
        {"one frame with fades",
         {{s - 100, s, "(fade in)"}, {s, s + 1920, "Tick"}, {s + 1920, s + 2000, "(fade out)"}},
         Span3{s, s + 1920, std::nullopt},
         "[Validate] ⚠ \"Tick\" is a fade-covered body (48000–49920) — kept; cut/paste takes its "
         "fades (47900–50000)"},
        {"fades that only reach one frame",
         {{s - 420, s, "(fade in)"}, {s, s + 1000, "Tick"}, {s + 1000, s + 1500, "(fade out)"}},
         std::nullopt,
         "[Validate] ✗ SKIP: \"Tick\" duration=1000 samples (≤1 frame) — too short to select"},
    };
    expectRuleCases(QStringLiteral("Tick"), s, SkipReason::tooShort, cases);
}

// A span that begins on a fade grows over the clip the fade (or a chain of touching fades)
// leads into, and only that one; a clip that starts later is another clip.
TEST(ClipLocation, SpanStartingOnAFade) {
    const std::string onlyFade = "[Validate] ✗ SKIP: \"Car\" — only fade/artifact at this position";
    const std::vector<RuleCase> cases = {
        {"the next clip touches the fade",
         {{0, 2400, "(fade in)"}, {2400, 50000, "Vehicle"}, {60000, 90000, "Far"}},
         Span3{0, 50000, std::nullopt},
         "[Validate] ⚠ \"Car\" starts at fade — expanded to 0–50000 (includes \"Vehicle\")"},
        {"the next clip starts later",
         {{0, 2400, "(fade in)"}, {2500, 50000, "Vehicle"}},
         std::nullopt,
         onlyFade},
        {"a chain of touching fades leads into the clip",
         {{0, 2400, "(fade in)"}, {2400, 3000, "(cross fade)"}, {3000, 50000, "Vehicle"}},
         Span3{0, 50000, std::nullopt},
         "[Validate] ⚠ \"Car\" starts at fade — expanded to 0–50000 (includes \"Vehicle\")"},
        {"the fade leads into a clip of one frame",
         {{0, 2400, "(fade in)"}, {2400, 4000, "Blip"}, {4000, 50000, "Vehicle"}},
         std::nullopt,
         onlyFade},
        {"nothing after the fade", {{0, 2400, "(fade in)"}}, std::nullopt, onlyFade},
    };
    // "Car" is not a session name: the position search lands on the fade at 0.
    expectRuleCases(QStringLiteral("Car"), 0, SkipReason::onlyFade, cases);
}

// Missing tracks are skipped with the lists to choose from in their lines; a track Pro Tools
// shows as "<name> (Stereo)" is found under its plain name.
TEST(ClipLocation, MissingSourceOrTarget) {
    const SessionInfo session = sessionOf({sessionTrack("Dialog", {{0, 4000, "A"}}),
                                           sessionTrack("Music (Stereo)", {{0, 4000, "Song"}})});
    const ValidationResult r = validate({movement("A", QStringLiteral("Nope"), kDest, 0),
                                         movement("A", kDialog, QStringLiteral("Gone"), 0),
                                         movement("Song", QStringLiteral("Music"), kDest, 0)},
                                        session);
    EXPECT_THAT(reasons(r),
                ElementsAre(SkipReason::sourceTrackMissing, SkipReason::targetTrackMissing));
    EXPECT_EQ(spans(r), (std::vector<Span3>{{0, 4000, "Song"}}));
    EXPECT_EQ(r.validated[0].movementIndex, 2u);
    EXPECT_THAT(r.validationLog,
                ElementsAre("[Validate] ✗ SKIP: Source track \"Nope\" NOT in session. Available: "
                            "[Dialog, Music (Stereo), Music]",
                            "[Validate] ✗ SKIP: Target track \"Gone\" NOT in Pro Tools. "
                            "Available: [Dialog, Dest]",
                            "[Validate] ✓ name-match: \"Song\" on \"Music\" → \"Song\" start=0 "
                            "end=4000 (1 instance(s), dist=0)",
                            "\n╔══════════════════════════════════════════════════════",
                            "║ VALIDATE SUMMARY: 1 valid, 2 skipped out of 3 total",
                            "╚══════════════════════════════════════════════════════\n"));
}

// Votes win over the caller's fallback, which wins over the AAF's offset; the difference
// voted for first wins a tie.
TEST(ClipLocation, OffsetVote) {
    struct Case {
        const char* name;
        QList<ClipMovement> moves;
        std::optional<Samples> fallback;
        EffectiveOffset offset;
        std::vector<std::string> lines;
    };
    const SessionInfo session = sessionOf(
        {sessionTrack("Dialog", {{1000, 3000, "A"}, {2000, 4000, "B"}, {5000, 9000, "C"}})});
    const std::vector<Case> cases = {
        {"no votes: the AAF offset",
         {movement("X", kDialog, kDest, 0)},
         std::nullopt,
         {777, OffsetSource::aafOffset},
         {"[Offset] Using effective offset = 777 (AAF sessionStartOffset)"}},
        {"no votes: the caller's fallback",
         {movement("X", kDialog, kDest, 0), movement("A", QStringLiteral("Other"), kDest, 0)},
         555,
         {555, OffsetSource::fallbackOffset},
         {"[Offset] Using effective offset = 555 (caller fallbackOffset (rebase base))"}},
        {"the majority over the fallback",
         {movement("C", kDialog, kDest, 0), movement("A", kDialog, kDest, 0),
          movement("B", kDialog, kDest, 1000)},
         555,
         {1000, OffsetSource::majorityVote},
         {"[Offset] Offset votes: {5000: 1, 1000: 2} → winner=1000",
          "[Offset] Using effective offset = 1000 (derived from PT majority vote)"}},
        {"a tie goes to the first voted",
         {movement("C", kDialog, kDest, 0), movement("A", kDialog, kDest, 0)},
         std::nullopt,
         {5000, OffsetSource::majorityVote},
         {"[Offset] Offset votes: {5000: 1, 1000: 1} → winner=5000",
          "[Offset] Using effective offset = 5000 (derived from PT majority vote)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationOptions options;
        options.aafOffset = 777;
        options.fallbackOffset = c.fallback;
        const ValidationResult r = validate(c.moves, session, ProjectClips().build(), options);
        EXPECT_EQ(r.offset, c.offset);
        EXPECT_EQ(r.offsetLog, c.lines);
    }
}

// Pro Tools may add a copy number ("-2") or keep the ".wav" of a clip's file, and the project
// may have recorded either; the clip is found by name (and votes) all the same.
TEST(ClipLocation, NameVariantsOnEitherSide) {
    struct Case {
        const char* recorded;
        const char* session;
        bool found;
    };
    for (const Case c : {Case{"Door", "Door-2", true}, Case{"Door-2", "Door", true},
                         Case{"Door", "Door.wav", true}, Case{"Door", "Door.WAV", true},
                         Case{"Door.wav", "Door", true}, Case{"Door.wav", "Door-2", true},
                         Case{"Door-2", "Door-3", true}, Case{"Door", "Doors", false},
                         Case{"Door", "Door-", false}}) {
        SCOPED_TRACE(std::string(c.recorded) + " / " + c.session);
        // Far from where the move expects it, so only the name can find it.
        const SessionInfo session =
            sessionOf({sessionTrack("Dialog", {{500000, 600000, c.session}})});
        const ValidationResult r =
            validate({movement(QString::fromUtf8(c.recorded), kDialog, kDest, 0)}, session);
        if (c.found) {
            EXPECT_EQ(spans(r), (std::vector<Span3>{{500000, 600000, c.session}}));
            EXPECT_EQ(r.offset, (EffectiveOffset{500000, OffsetSource::majorityVote}));
        } else {
            EXPECT_THAT(reasons(r), ElementsAre(SkipReason::noMatch));
        }
    }
}

// The clip tables: each clip line with its alias keys, tracks also under their shortened
// names, an exact track name winning over a shortened one whichever comes first.
TEST(ClipTables, KeysAndLines) {
    std::vector<std::string> log;
    const ClipTables tables = buildClipTables(
        sessionOf({sessionTrack("Dialog (Stereo)", {{0, 10, "Door-2.wav"}, {10, 20, "Door-2"}}),
                   sessionTrack("Dialog", {{30, 40, "Wind"}}),
                   sessionTrack("FX", {{50, 60, "Hit"}}),
                   sessionTrack("FX (Mono)", {{70, 80, "Bang"}}),
                   sessionTrack("Amb (Mono) (Stereo)", {})}),
        log);
    EXPECT_EQ(tables.keys, (std::vector<std::string>{"Dialog (Stereo)", "Dialog", "FX", "FX (Mono)",
                                                     "Amb (Mono) (Stereo)", "Amb"}));
    ASSERT_NE(tables.clipList("Dialog"), nullptr);
    EXPECT_EQ(*tables.clipList("Dialog"), (std::vector<ClipEntry>{{30, 40, "Wind"}}));
    EXPECT_EQ(*tables.clipList("FX"), (std::vector<ClipEntry>{{50, 60, "Hit"}}));
    EXPECT_EQ(tables.clipList("Music"), nullptr);

    const ClipNameTable& names = tables.names.at("Dialog (Stereo)");
    EXPECT_EQ(names.at("Door-2.wav"), (Span{0, 10}));
    EXPECT_EQ(names.at("Door-2"), (Span{10, 20})); // a later clip of a name replaces it
    EXPECT_EQ(names.at("Door"), (Span{10, 20}));   // base of "Door-2"
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
              (std::vector<std::string>{"║ PT Track: \"Dialog (Stereo)\" — 2 clips",
                                        "║   clip: \"Door-2.wav\" start=0 end=10 dur=10",
                                        "║   clip: \"Door-2\" start=10 end=20 dur=10",
                                        "║     ↳ base alias: \"Door\"",
                                        "║ PT Track: \"Dialog\" — 1 clips"}));

    EXPECT_EQ(shortenTrackName("Dialog (Stereo)"), "Dialog");
    EXPECT_EQ(shortenTrackName("Dialog\t(Mono)"), "Dialog");
    EXPECT_EQ(shortenTrackName("Dialog (Stereo) 2"), "Dialog (Stereo) 2");
    EXPECT_EQ(shortenTrackName("Dialog (stereo)"), "Dialog (stereo)");
}

// Session clip names by the names a recorded clip may carry: a later "-<n>" copy does not take
// over a name the session has itself.
TEST(ClipTables, ClipNameAliases) {
    const ClipNameAliases aliases =
        buildClipNameAliases(sessionOf({sessionTrack("A", {{0, 1, "Take-7"}, {1, 2, "Take-8"}}),
                                        sessionTrack("B", {{0, 1, "Line-1"}, {1, 2, "Line"}})}));
    EXPECT_EQ(aliases.at("Take"), "Take-7");
    EXPECT_EQ(aliases.at("Take-8"), "Take-8");
    EXPECT_EQ(aliases.at("Line"), "Line");
    EXPECT_EQ(aliases.size(), 5u);
}

} // namespace
} // namespace mirelo
