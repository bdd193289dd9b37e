/*
 * Runs the steps that even out clip categories: vote weights, the choice of a weighted winner, the
 * merges over families, runs and stereo twins, the track vote, and the inheritance from it. Small
 * sessions are built as JSON, passed through a step, and checked by category, sub-category,
 * decided_by and log lines. A clip weighs its seconds times 0.5 plus its margin, the margin held
 * between 0 and 1.5. The document is the shared state: the vote writes the track category that
 * inheritance reads, so it must come first. Pinned clips weigh nothing and keep their category.
 */
#include "core/classification/clip_merges.h"
#include "core/classification/description_fields.h"
#include "sample_spans.h"
#include "stage_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace mirelo {
namespace {

using Json = nlohmann::ordered_json;
using testing_support::expectLeftAlone;
using testing_support::Recorder;

using testing_support::second;

// The merges on descriptions written as JSON: each decodes, merges and encodes back, so that
// the cases below read as the descriptions they stand for. These hide the typed merges of the
// same names in this file.
using testing_support::onDescription;

// The mirelo:: is needed: a qualified name is looked up among the direct members of mirelo first,
// and only then in its unnamed namespace, so it reaches the typed merge and not this function
// again.
void mergeSameNameFamilyClassifications(Json& d, const PrintFn& print) {
    onDescription(d, [&](auto& s) { mirelo::mergeSameNameFamilyClassifications(s, print); });
}
void mergeAdjacentClipClassificationsWeighted(Json& d, const PrintFn& print) {
    onDescription(d, [&](auto& s) { mirelo::mergeAdjacentClipClassificationsWeighted(s, print); });
}
// Serves the call without pairs: with an empty pack the typed merge gets the session alone.
template <class... Pairs> void mergeStereoPairClassificationsWeighted(Json& d, Pairs&&... pairs) {
    onDescription(d, [&](auto& s) { mirelo::mergeStereoPairClassificationsWeighted(s, pairs...); });
}
// Needed beside the template because a braced list of pairs cannot be deduced for a template
// parameter. For a const vector both would fit, and the plain function is preferred.
void mergeStereoPairClassificationsWeighted(Json& d, const std::vector<StereoTwinTracks>& pairs) {
    onDescription(d, [&](auto& s) { mirelo::mergeStereoPairClassificationsWeighted(s, pairs); });
}
void applyWeightedTrackVote(Json& d, const PrintFn& print) {
    onDescription(d, [&](auto& s) { mirelo::applyWeightedTrackVote(s, print); });
}
// Works from the classification already on each track, written by the vote or set by the test. A
// track without one hands nothing down.
void inheritTrackCategoryForUnresolved(Json& d, const PrintFn& print) {
    onDescription(d, [&](auto& s) { mirelo::inheritTrackCategoryForUnresolved(s, print); });
}
// Decodes through a list of one. The temporary list lives until the whole expression is done, so
// the clip taken from its front is still valid during the call.
double clipVoteWeight(const Json& clip, double sampleRate) {
    return mirelo::clipVoteWeight(testing_support::describedClips(Json::array({clip})).front(),
                                  sampleRate);
}

// A clip of `seconds` at 48 kHz starting at `start` samples.
Json clip(const std::string& name, const std::string& category, double seconds,
          std::int64_t start = 0, std::optional<double> margin = 1.0) {
    // The length becomes whole samples, with any fraction cut off; 0.5 s is 24000.
    Json made = {{"clip_name", name},
                 {"timeline_start_samples", start},
                 {"duration_samples", static_cast<std::int64_t>(seconds * second)},
                 {"classification", category}};
    // An empty margin leaves the key out, which weighs as a margin of 1.0, or 1.5 per second.
    // Writing 0 would be different: it gives only 0.5 per second.
    if (margin)
        made["_margin"] = *margin;
    return made;
}

// Takes the map by value, so the caller's clip stays as it was and calls can be nested to set
// several keys. A key that is already there is overwritten, as with the track type of the video
// tracks.
Json withKey(Json map, const std::string& key, Json value) {
    map[key] = std::move(value);
    return map;
}

Json sessionTrack(const std::string& name, std::vector<Json> clips) {
    return {{"track_name", name}, {"track_type", "audio"}, {"clips", std::move(clips)}};
}

// The session's rate equals the samples per second the clips are built with, so lengths come out
// as given unless a test changes the rate.
Json session(std::vector<Json> tracks) {
    return {{"session_info", {{"sample_rate", second}}}, {"tracks", std::move(tracks)}};
}

// The category of every clip of one track, in the document's order.
std::vector<std::string> categories(const Json& doc, std::size_t trackIndex) {
    // A missing classification shows as "(absent)" so that it cannot pass for "unknown".
    std::vector<std::string> result;
    for (const Json& c : doc["tracks"][trackIndex]["clips"])
        result.push_back(c.value("classification", std::string("(absent)")));
    return result;
}

// --- vote weights -----------------------------------------------------------------------

struct WeightCase {
    const char* what;
    Json clip;
    // Turns the clip's samples into seconds, so a higher rate makes the same clip shorter and
    // lighter.
    double sampleRate;
    double weight;
};

// For 2 s a margin of 0.7 gives 2 × (0.5 + 0.7) = 2.4, a margin of -1 gives 2 × 0.5 = 1.0, and the
// 99 gives 2 × (0.5 + 1.5) = 4.0. At 96 kHz the same samples last 1 s, so the weight halves from
// 3.0 to 1.5. The zeros come from a pin, from unknown or others, or from a missing length.
TEST(ClipVoteWeight, TableOfCases) {
    const Json twoSeconds = clip("a", "speech", 2.0, 0, std::nullopt);
    const std::vector<WeightCase> cases{
        {"absolute margin counts as 1.5", withKey(twoSeconds, "_margin", 99), 48000, 4.0},
        {"absent margin counts as 1.0", twoSeconds, 48000, 3.0},
        {"negative margin counts as 0", withKey(twoSeconds, "_margin", -1), 48000, 1.0},
        {"margin inside the range", withKey(twoSeconds, "_margin", 0.7), 48000, 2.4},
        {"seconds at the given rate", twoSeconds, 96000, 1.5},
        {"pinned", withKey(twoSeconds, "pinned", true), 48000, 0.0},
        {"pinned only when exactly true", withKey(twoSeconds, "pinned", "true"), 48000, 3.0},
        {"others", withKey(twoSeconds, "classification", "others"), 48000, 0.0},
        {"unknown", withKey(twoSeconds, "classification", "unknown"), 48000, 0.0},
        {"absent category counts as unknown",
         Json{{"duration_samples", 2 * second}, {"_margin", 1.0}}, 48000, 0.0},
        {"absent duration", Json{{"classification", "music"}}, 48000, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(clipVoteWeight(c.clip, c.sampleRate), c.weight) << c.what;
}

// --- the weighted winner ----------------------------------------------------------------

struct WinnerCase {
    const char* what;
    // The order of insertion counts: it settles ties between names that have no rank.
    CategoryWeights weights;
    // When set, speech must also have at least as many clips as each rival. When empty, that
    // condition does not apply.
    std::optional<CategoryNameCounts> counts;
    std::optional<std::string> winner;
};

// Speech wins from 35 % of the weight, even against a heavier rival: 1.0 of 2.8 is 35.7 % and
// wins, 0.9 of 2.7 is 33.3 % and loses to music. With counts, the same 35.7 % loses when speech
// has one clip against two. Otherwise the heaviest name wins, and rank settles ties.
TEST(WeightedWinner, TableOfCases) {
    const std::vector<WinnerCase> cases{
        {"speech with 35 % of the weight", {{"speech", 1.0}, {"music", 1.8}}, {}, "speech"},
        {"speech with fewer clips than a rival",
         {{"speech", 1.0}, {"music", 1.8}},
         CategoryNameCounts{{"speech", 1}, {"music", 2}},
         "music"},
        {"speech with as many clips as any rival",
         {{"speech", 1.2}, {"music", 1.8}, {"sfx", 0.1}},
         CategoryNameCounts{{"speech", 2}, {"music", 2}, {"sfx", 1}},
         "speech"},
        {"speech without a count of its own counts one clip",
         {{"music", 1.8}, {"speech", 1.0}},
         CategoryNameCounts{{"music", 1}},
         "speech"},
        {"speech below 35 %", {{"speech", 0.9}, {"music", 1.8}}, {}, "music"},
        {"equal weights: music before sfx", {{"music", 2.0}, {"sfx", 2.0}}, {}, "music"},
        {"equal weights: rank, not insertion order", {{"sfx", 2.0}, {"music", 2.0}}, {}, "music"},
        {"equal weights: unknown before others",
         {{"others", 1.0}, {"unknown", 1.0}},
         {},
         "unknown"},
        {"equal weights: a known rank before any other name",
         {{"video", 1.0}, {"others", 1.0}},
         {},
         "others"},
        {"equal weights of two other names: the first",
         {{"video", 1.0}, {"drums", 1.0}},
         {},
         "video"},
        {"heaviest wins", {{"sfx", 3.0}, {"music", 2.0}}, {}, "sfx"},
        {"no weights", {}, {}, std::nullopt},
        {"no weight above 0", {{"music", 0.0}, {"sfx", 0.0}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The pointer is null for rows without counts, which switches the clip-count condition
        // off.
        EXPECT_EQ(_weightedWinner(c.weights, c.counts ? &*c.counts : nullptr), c.winner) << c.what;
    }
}

// --- family merge -------------------------------------------------------------------------

TEST(FamilyMerge, FamilyTakesItsWeightedMajority) {
    // sfx weighs 4 × 1.5 = 6.0 against music 2 × 1.5 = 3.0; music's two clips matter only
    // for speech.
    Json doc = session({sessionTrack(
        "Doors",
        {withKey(clip("Door_01.wav", "sfx", 4.0, 0), "subId", "fx-foley"),
         withKey(clip("door.02.WAV", "music", 1.0, 10 * second), "subId", "mx-score"),
         clip("DOOR_03", "music", 1.0, 20 * second), clip("Wind_01", "music", 1.0, 30 * second)})});
    Recorder log;
    mergeSameNameFamilyClassifications(doc, log.fn());

    // Door_01.wav, door.02.WAV and DOOR_03 share the base name "door" whatever their case, counter
    // and extension. Wind_01 lies on the same track but outside that family, so its music stays.
    EXPECT_EQ(categories(doc, 0), (std::vector<std::string>{"sfx", "sfx", "sfx", "music"}));
    const Json& clips = doc["tracks"][0]["clips"];
    EXPECT_EQ(clips[0]["subId"], "fx-foley"); // the majority's own clip keeps its tag
    EXPECT_FALSE(clips[0].contains("decided_by"));
    // The tag mx-score belongs to music and would contradict the new category, so it is dropped
    // with the old one.
    EXPECT_FALSE(clips[1].contains("subId"));
    EXPECT_EQ(clips[1]["decided_by"], "merge:family");
    EXPECT_EQ(clips[2]["decided_by"], "merge:family");
    EXPECT_FALSE(clips[3].contains("decided_by")); // a family of one
    // Only changed clips are counted: two of the three doors, since the first was sfx already.
    EXPECT_EQ(log.lines, QStringList{"[Classify] \"Doors\": family merge unified 2 clip(s) to "
                                     "their source's weighted majority"});
}

TEST(FamilyMerge, LeavesPinnedNamelessAgreeingAndWeightlessFamiliesAlone) {
    // Each group here would change if its rule were missing. The nameless clips would turn to
    // music with 7.5 against 1.5, and the video track's family to sfx with 13.5 against 1.5. The
    // Tone clips weigh 0, so their family has no winner to take.
    Json doc = session(
        {sessionTrack("A", {withKey(clip("Slate_1", "others", 1.0, 0), "pinned", true),
                            clip("Slate_2", "sfx", 1.0, second), // alone once the pinned one is out
                            clip("", "music", 5.0, 2 * second),
                            clip("", "sfx", 1.0, 3 * second), // empty base names form no family
                            withKey(clip("Hit_1", "sfx", 1.0, 4 * second), "subId", "fx-impacts"),
                            clip("Hit_2", "sfx", 1.0, 5 * second), // agreeing family
                            clip("Tone_1", "unknown", 1.0, 6 * second),
                            clip("Tone_2", "others", 1.0, 7 * second)}), // nothing weighs
         withKey(sessionTrack("Video", {clip("Hit_3", "music", 1.0), clip("Hit_4", "sfx", 9.0)}),
                 "track_type", "video")});
    expectLeftAlone(
        doc, [](Json& d, const PrintFn& print) { mergeSameNameFamilyClassifications(d, print); });
}

TEST(FamilyMerge, SpeechRuleCountsTheFamilysClips) {
    // speech 2 × 1.5 = 3.0 is 40 % of the weight and has as many clips as sfx: speech; the
    // clip with no classification counts as unknown and is rewritten too.
    Json doc = session({sessionTrack(
        "Mix", {clip("Take_1", "speech", 1.0, 0), clip("Take_2", "speech", 1.0, second),
                clip("Take_3", "sfx", 1.5, 2 * second), clip("Take_4", "sfx", 1.5, 3 * second),
                Json{{"clip_name", "Take_5"}}})});
    // By weight alone sfx would win, with 3 s × 1.5 = 4.5. Take_5 has no length and adds no
    // weight, yet it still takes the family's category.
    mergeSameNameFamilyClassifications(doc, [](const QString&) {});
    EXPECT_EQ(categories(doc, 0),
              (std::vector<std::string>{"speech", "speech", "speech", "speech", "speech"}));
}

// --- run merge ----------------------------------------------------------------------------

struct GapCase {
    // Samples from the end of the first clip to the start of the next.
    std::int64_t gap;
    // Expected category of the second clip; unknown means that it stayed outside the run.
    const char* second;
};

// The limit is inclusive: 2400 samples, 50 ms at 48 kHz, still join the clips, and one sample more
// keeps them apart. The unknown clip weighs nothing, so speech takes the joined run.
TEST(RunMerge, RunsJoinOverGapsOfUpTo2400Samples) {
    for (const GapCase& c : {GapCase{2400, "speech"}, GapCase{2401, "unknown"}}) {
        // A 3-second speech clip and an unknown clip after it.
        Json doc =
            session({sessionTrack("Dia", {clip("Line", "speech", 3.0, 0),
                                          clip("Breath", "unknown", 0.5, 3 * second + c.gap)})});
        Recorder log;
        mergeAdjacentClipClassificationsWeighted(doc, log.fn());
        EXPECT_EQ(categories(doc, 0), (std::vector<std::string>{"speech", c.second}))
            << "gap " << c.gap;
        // Made a std::string first, because == on two char pointers would compare addresses and
        // not text.
        if (std::string(c.second) == "speech") {
            EXPECT_EQ(doc["tracks"][0]["clips"][1]["decided_by"], "merge:run");
            EXPECT_EQ(log.lines, QStringList{"[Classify] \"Dia\": run merge unified 1 clip(s) "
                                             "to the weighted majority"});
        } else {
            EXPECT_TRUE(log.lines.isEmpty());
        }
    }
}

TEST(RunMerge, GapIsCountedInSamplesWhateverTheRate) {
    Json doc = session({sessionTrack("Dia", {clip("Line", "speech", 3.0, 0),
                                             clip("Breath", "unknown", 0.5, 3 * second + 2401)})});
    // At 96 kHz 2401 samples last only about 25 ms. A limit of 50 ms would join the clips here; a
    // limit counted in samples does not.
    doc["session_info"]["sample_rate"] = 96000;
    mergeAdjacentClipClassificationsWeighted(doc, [](const QString&) {});
    EXPECT_EQ(categories(doc, 0), (std::vector<std::string>{"speech", "unknown"}));
}

TEST(RunMerge, SortsTheTrackAndMeasuresFromTheRunsLatestEnd) {
    // Given out of order: a 10-second music bed at 0 covers a short sfx clip at 2 s; the clip
    // at 10 s + 2400 samples still joins, because the run ends where the bed ends. The pinned
    // clip in the run keeps its category; the clip far behind stays alone.
    Json doc = session(
        {sessionTrack("Bed", {withKey(clip("Sting", "sfx", 1.0, 2 * second), "subId", "fx-impacts"),
                              clip("Far", "sfx", 1.0, 60 * second), clip("Bed", "music", 10.0, 0),
                              withKey(clip("Pop", "others", 0.1, 5 * second), "pinned", true),
                              clip("Tail", "sfx", 1.0, 10 * second + 2400)})});
    Recorder log;
    // Pop ends at 5.1 s, so measured from the clip just before it Tail would be far away and start
    // a new run. Measured from the latest end, Bed's at 10 s, the gap is 2400 samples. In the vote
    // Bed's 10 × 1.5 = 15 beats the 3.0 of the two sfx clips.
    mergeAdjacentClipClassificationsWeighted(doc, log.fn());

    std::vector<std::string> names;
    for (const Json& c : doc["tracks"][0]["clips"])
        names.push_back(c["clip_name"]);
    // The merge leaves the clips sorted by start in the document, so an index taken before it may
    // point to another clip afterwards.
    EXPECT_EQ(names, (std::vector<std::string>{"Bed", "Sting", "Pop", "Tail", "Far"}));
    EXPECT_EQ(categories(doc, 0),
              (std::vector<std::string>{"music", "music", "others", "music", "sfx"}));
    // After the sort index 1 is Sting, whose tag went with its sfx category.
    EXPECT_FALSE(doc["tracks"][0]["clips"][1].contains("subId"));
    EXPECT_EQ(log.lines.size(), 1);
    // The two are Sting and Tail. Pop is pinned, and Far lies outside the run.
    EXPECT_TRUE(log.lines[0].contains("run merge unified 2 clip(s)"));
}

TEST(RunMerge, EqualStartsKeepTheirOrderAndTouchingClipsJoin) {
    Json doc = session(
        {sessionTrack("T", {clip("B", "speech", 1.0, second), clip("A", "music", 2.0, second),
                            clip("C", "unknown", 1.0, 3 * second)})});
    // C starts at 3 s, exactly where A ends, so the gap is 0.
    mergeAdjacentClipClassificationsWeighted(doc, [](const QString&) {});
    const Json& clips = doc["tracks"][0]["clips"];
    // B and A both start at 1 s, so the sort has to be stable to keep them in this order.
    EXPECT_EQ(clips[0]["clip_name"], "B");
    EXPECT_EQ(clips[1]["clip_name"], "A");
    // speech 1.5 against music 3.0: a third of the weight is not enough.
    EXPECT_EQ(categories(doc, 0), (std::vector<std::string>{"music", "music", "music"}));
}

// --- stereo twins -------------------------------------------------------------------------

const std::vector<StereoTwinTracks> dialogPair{{"Dialog_L", "Dialog_R"}};

// Twins are clips with the same start on the two tracks of a pair. In the first pair the weights
// are 0.5 × (0.5 + 1.5) = 1.0 and 0.9 × 2 = 1.8, so speech holds 35.7 %. In the second, sfx has
// 1.5 against 6.0 for music.
TEST(StereoTwinMerge, HeavierTwinWinsAndLendsItsSubCategory) {
    // Left speech weighs 1.0, right music 1.8: speech holds 35 % and wins.
    Json doc = session(
        {sessionTrack("Dialog_L",
                      {withKey(clip("L1", "speech", 0.5, 0, 1.5), "subId", "dx-sync-dialogue"),
                       clip("L2", "sfx", 1.0, 10 * second)}),
         sessionTrack("Dialog_R", {withKey(clip("R1", "music", 0.9, 0, 1.5), "subId", "mx-score"),
                                   clip("R2", "music", 4.0, 10 * second),
                                   clip("R3", "sfx", 1.0, 20 * second)})});
    // The pipeline's form finds the pair by its names.
    mergeStereoPairClassificationsWeighted(doc);

    const Json& left = doc["tracks"][0]["clips"];
    const Json& right = doc["tracks"][1]["clips"];
    EXPECT_EQ(right[0]["classification"], "speech");
    EXPECT_EQ(right[0]["decided_by"], "merge:stereo-twin");
    // The loser takes the winner's tag together with its category, in place of its own mx-score.
    EXPECT_EQ(right[0]["subId"], "dx-sync-dialogue");
    EXPECT_FALSE(left[0].contains("decided_by"));
    // The heavier right clip wins the second pair; the left loses its category and has no
    // tag to take.
    EXPECT_EQ(left[1]["classification"], "music");
    EXPECT_EQ(left[1]["decided_by"], "merge:stereo-twin");
    EXPECT_FALSE(left[1].contains("subId"));
    EXPECT_EQ(right[2]["classification"], "sfx"); // no twin on the left
}

TEST(StereoTwinMerge, PinnedLoserKeepsItsCategoryButTakesTheTag) {
    Json doc = session(
        {sessionTrack("Dialog_L", {withKey(withKey(clip("2 Pop", "others", 1.0, 0), "pinned", true),
                                           "decided_by", "pinned:sync-reference")}),
         sessionTrack("Dialog_R", {withKey(clip("Beep", "sfx", 1.0, 0), "subId", "fx-ui-beeps")})});
    // The pinned clip weighs 0, so the beep wins with 1.5. The pin guards the category and the
    // decided_by note but not the sub-category.
    mergeStereoPairClassificationsWeighted(doc, dialogPair);
    const Json& pop = doc["tracks"][0]["clips"][0];
    EXPECT_EQ(pop["classification"], "others");
    EXPECT_EQ(pop["decided_by"], "pinned:sync-reference");
    EXPECT_EQ(pop["subId"], "fx-ui-beeps");
}

TEST(StereoTwinMerge, NoWinnerGoesToTheLeftAndLaterDuplicatesReplaceEarlierOnes) {
    Json doc =
        session({sessionTrack("Dialog_L",
                              {withKey(clip("L", "unknown", 1.0, 0), "subId", "dx-crowd-walla")}),
                 sessionTrack("Dialog_R", {clip("R old", "sfx", 1.0, 0)}),
                 // A later track of the same name is the one paired; of its two clips at 0 the
                 // later one is the twin.
                 sessionTrack("Dialog_R",
                              {clip("R first", "music", 1.0, 0), clip("R", "others", 1.0, 0)})});
    // unknown and others both weigh 0, so no category wins and the left clip's is used, even
    // though it is unknown.
    mergeStereoPairClassificationsWeighted(doc, dialogPair);
    // The earlier Dialog_R takes no part in the pairing, so its clip keeps its category.
    EXPECT_EQ(doc["tracks"][1]["clips"][0]["classification"], "sfx");
    EXPECT_EQ(doc["tracks"][2]["clips"][0]["classification"], "music");
    const Json& twin = doc["tracks"][2]["clips"][1];
    EXPECT_EQ(twin["classification"], "unknown");
    EXPECT_EQ(twin["decided_by"], "merge:stereo-twin");
    EXPECT_EQ(twin["subId"], "dx-crowd-walla");
}

TEST(StereoTwinMerge, PairsWithoutBothTracksAreSkipped) {
    Json doc = session({sessionTrack("Dialog_L", {clip("L", "speech", 1.0, 0)}),
                        sessionTrack("Other_R", {clip("R", "music", 9.0, 0)})});
    // Comparing the whole document with a copy also catches changes to keys that the other tests
    // do not name.
    const Json before = doc;
    // Neither pair is complete: Dialog_R and Other_L do not exist. If Other_R were taken as the
    // missing twin, its music would win with 13.5 against 1.5.
    mergeStereoPairClassificationsWeighted(doc, {{"Dialog_L", "Dialog_R"}, {"Other_L", "Other_R"}});
    EXPECT_EQ(doc, before);
}

// --- track vote and inheritance ---------------------------------------------------------

TEST(TrackVote, WeightedMajorityWithItsWeightsInTheLog) {
    Json doc = session(
        {sessionTrack("Mixed", {clip("a", "music", 2.0), clip("b", "speech", 1.0),
                                clip("c", "music", 1.0), clip("d", "unknown", 9.0)}),
         sessionTrack("Silent",
                      {clip("e", "unknown", 2.0), withKey(clip("f", "sfx", 1.0), "pinned", true)}),
         sessionTrack("Empty", {}),
         withKey(sessionTrack("Picture", {clip("v", "music", 1.0)}), "track_type", "video")});
    Recorder log;
    // In "Mixed" music weighs 2 × 1.5 + 1 × 1.5 = 4.5, while the 9 s of unknown add nothing.
    applyWeightedTrackVote(doc, log.fn());

    EXPECT_EQ(doc["tracks"][0]["classification"], "music"); // speech 1.5 < 35 % of 6.0
    // The unknown clip and the pinned one give no weight, so the track is written as unknown and
    // not left without a category.
    EXPECT_EQ(doc["tracks"][1]["classification"], "unknown");
    EXPECT_EQ(doc["tracks"][2]["classification"], "unknown");
    // A video track gets neither a category nor a line in the log.
    EXPECT_FALSE(doc["tracks"][3].contains("classification"));
    EXPECT_EQ(log.lines, (QStringList{
                             "[Classify] Track \"Mixed\" → music (music=4.5, speech=1.5)",
                             "[Classify] Track \"Silent\" → unknown (no weighted evidence)",
                             "[Classify] Track \"Empty\" → unknown (no weighted evidence)",
                         }));
}

TEST(TrackVote, UnresolvedClipsInheritOnlyARealTrackCategory) {
    Json doc = session(
        {sessionTrack("Dia", {withKey(clip("a", "unknown", 1.0), "subId", "dx-non-verbal"),
                              clip("b", "others", 1.0), Json{{"clip_name", "c"}},
                              withKey(clip("Pop", "others", 1.0), "pinned", true),
                              clip("d", "music", 1.0)}),
         withKey(sessionTrack("Unk", {clip("e", "unknown", 1.0)}), "classification", "unknown"),
         withKey(sessionTrack("Oth", {clip("f", "unknown", 1.0)}), "classification", "others"),
         withKey(sessionTrack("Vid", {clip("g", "unknown", 1.0)}), "classification", "video"),
         sessionTrack("NoVote", {clip("h", "unknown", 1.0)})});
    // Set by hand, so that inheritance is tested apart from the vote.
    doc["tracks"][0]["classification"] = "speech";
    Recorder log;
    // Clips a, b and c take the track's category: one is unknown, one is others without a pin, and
    // one has no classification at all. Pop is held by its pin, and d already has a category of
    // its own.
    inheritTrackCategoryForUnresolved(doc, log.fn());

    EXPECT_EQ(categories(doc, 0),
              (std::vector<std::string>{"speech", "speech", "speech", "others", "music"}));
    const Json& clips = doc["tracks"][0]["clips"];
    EXPECT_EQ(clips[0]["decided_by"], "inherit:track");
    EXPECT_EQ(clips[0]["subId"], "dx-non-verbal"); // the tag is left as it is
    EXPECT_FALSE(clips[3].contains("decided_by"));
    EXPECT_FALSE(clips[4].contains("decided_by"));
    // These tracks carry unknown, others, video and no classification; none of them is passed
    // down.
    for (std::size_t t = 1; t < 5; ++t)
        EXPECT_EQ(categories(doc, t), std::vector<std::string>{"unknown"}) << t;
    EXPECT_EQ(log.lines,
              QStringList{"[Classify] 3 unresolved clip(s) inherited their track's category"});
}

TEST(TrackVote, TrackWithoutWeightKeepsItsUnknownClips) {
    Json doc =
        session({sessionTrack("Quiet", {clip("a", "unknown", 3.0), clip("b", "others", 3.0)})});
    Recorder log;
    applyWeightedTrackVote(doc, log.fn());
    // Has to follow the vote, whose result it reads. The vote wrote unknown, so nothing is handed
    // down and nothing is logged; the single line counted below is the vote's.
    inheritTrackCategoryForUnresolved(doc, log.fn());
    EXPECT_EQ(doc["tracks"][0]["classification"], "unknown");
    EXPECT_EQ(categories(doc, 0), (std::vector<std::string>{"unknown", "others"}));
    EXPECT_EQ(log.lines.size(), 1);
}

TEST(TrackVote, WeightsCountSecondsAtTheSessionsRate) {
    Json doc = session({sessionTrack("T", {clip("a", "music", 2.0)})});
    // The clip's 96000 samples now last 1 s, so it weighs 1 × 1.5 = 1.5.
    doc["session_info"]["sample_rate"] = 96000;
    Recorder log;
    applyWeightedTrackVote(doc, log.fn());
    EXPECT_EQ(log.lines, QStringList{"[Classify] Track \"T\" → music (music=1.5)"});
    // Without session_info the rate falls back to 48000, and the same clip weighs 2 × 1.5 = 3.0
    // again.
    doc.erase("session_info");
    log.lines.clear();
    applyWeightedTrackVote(doc, log.fn());
    EXPECT_EQ(log.lines, QStringList{"[Classify] Track \"T\" → music (music=3.0)"});
}

// --- bad input ----------------------------------------------------------------------------

TEST(ClipMerges, WrongTypesStopWithATypeError) {
    using Op = void (*)(Json&);
    // Lambdas without captures convert to a plain function pointer, which gives steps with
    // different arguments one common form.
    const std::vector<std::pair<const char*, Op>> ops{
        {"family", [](Json& d) { mergeSameNameFamilyClassifications(d, [](const QString&) {}); }},
        {"run",
         [](Json& d) { mergeAdjacentClipClassificationsWeighted(d, [](const QString&) {}); }},
        {"stereo", [](Json& d) { mergeStereoPairClassificationsWeighted(d, dialogPair); }},
        {"vote", [](Json& d) { applyWeightedTrackVote(d, [](const QString&) {}); }},
        {"inherit", [](Json& d) { inheritTrackCategoryForUnresolved(d, [](const QString&) {}); }},
    };
    for (const auto& [name, op] : ops) {
        // The inner braces hold a pair that begins with a text, so the JSON library builds an
        // object from them: tracks is a map here and not a list.
        Json noList = {{"tracks", {{"track_name", "x"}}}};
        EXPECT_THROW(op(noList), ClassificationTypeError) << name;
        // A missing list of tracks is an error as well and does not pass for an empty session.
        Json noTracks = Json::object();
        EXPECT_THROW(op(noTracks), ClassificationTypeError) << name;
        if (std::string(name) == "inherit")
            continue; // weighs nothing, so reads no sample rate
        // A rate of 0 would make every weight infinite.
        for (const Json& rate : {Json(0), Json(-44100), Json("fast")}) {
            // With one clip on each track the family and run merges have nothing to unify, yet the
            // rate must still be rejected. The track names form the pair that the stereo merge
            // needs.
            Json badRate = session({sessionTrack("Dialog_L", {clip("a_1", "music", 1.0)}),
                                    sessionTrack("Dialog_R", {clip("a_2", "sfx", 1.0)})});
            badRate["session_info"]["sample_rate"] = rate;
            EXPECT_THROW(op(badRate), ClassificationTypeError) << name << ' ' << rate.dump();
        }
    }

    // A counted clip whose category is no text.
    Json counted = session({sessionTrack("T", {clip("a_1", "x", 1.0), clip("a_2", "music", 1.0)})});
    // The clip has a length and no pin, so its category is read. A number there stops the step and
    // does not count as unknown.
    counted["tracks"][0]["clips"][0]["classification"] = 3;
    EXPECT_THROW(applyWeightedTrackVote(counted, [](const QString&) {}), ClassificationTypeError);
    EXPECT_THROW(mergeSameNameFamilyClassifications(counted, [](const QString&) {}),
                 ClassificationTypeError);

    // A start that is no integer where the run merge and the stereo merge read it.
    Json start =
        session({sessionTrack("Dialog_L", {clip("a", "music", 1.0), clip("b", "sfx", 1.0)}),
                 sessionTrack("Dialog_R", {clip("c", "sfx", 1.0)})});
    // Both merges below need whole samples, one to order the clips and the other to find twins. A
    // fraction is refused, not rounded.
    start["tracks"][0]["clips"][1]["timeline_start_samples"] = 1.5;
    EXPECT_THROW(mergeAdjacentClipClassificationsWeighted(start, [](const QString&) {}),
                 ClassificationTypeError);
    EXPECT_THROW(mergeStereoPairClassificationsWeighted(start, dialogPair),
                 ClassificationTypeError);

    // A stereo winner without a `classification` key: the left clip wins a vote nobody
    // weighed, and its category cannot be handed on.
    Json winner = session({sessionTrack("Dialog_L", {Json{{"clip_name", "L"}}}),
                           sessionTrack("Dialog_R", {clip("R", "others", 1.0)})});
    // Here a missing classification is an error, whereas the family merge reads it as unknown.
    EXPECT_THROW(mergeStereoPairClassificationsWeighted(winner, dialogPair),
                 ClassificationTypeError);
}

} // namespace
} // namespace mirelo
