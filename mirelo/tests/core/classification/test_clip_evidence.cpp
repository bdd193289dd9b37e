// The evidence of one clip and its decision, row by row; the keyword signals; the base name of
// a clip; and every pattern the classification reads names with.
#include "core/classification/clip_evidence.h"
#include "stage_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace mirelo {
namespace {

using Json = nlohmann::ordered_json;

// Expected margin where metadata settles a clip outright, as a boom among the production track
// names does. No sum of weights reaches it, so it marks a decision that did not come from a
// comparison.
constexpr double infinity = std::numeric_limits<double>::infinity();

// One row: a clip as JSON, the track it lies on, the names already recognised, and the whole
// decision expected from them. The margin is the exact figure, while the trace shows weights
// rounded to one decimal: in the 4b row 1.487 appears there as +1.5.
struct EvidenceCase {
    const char* what;
    // May carry the classifier's temporary _ml keys. The test works on a copy, since deciding the
    // clip takes them out.
    Json clip;
    std::string trackName;
    RecognizedNames names;
    Category category;
    std::optional<std::string> subId;
    // The winner's score less the runner-up's, with 0 as the lowest runner-up. It is filled in for
    // an unknown result too, as the 0.5 of the low-evidence rows shows.
    double margin;
    // Names the source that decided or, when the category is unknown, why nothing did:
    // no-evidence, low-evidence or low-margin.
    std::string reason;
    // The evidence and the rules in the order they were weighed, joined by a bar; empty when
    // nothing was added.
    std::string trace;
};

// GoogleTest finds this function through the type of its argument and prints the row's words for a
// failing row. It has to stay in the namespace of EvidenceCase to be found.
void PrintTo(const EvidenceCase& c, std::ostream* out) {
    *out << c.what;
}

// Decides the clip as one of a description's and writes what the decision left in it back.
Decision decideJsonClip(Json& clip, const std::string& trackName, const RecognizedNames& names) {
    // The reference below points into this list, and decideClip changes the clip in place through
    // it. Encoding must therefore come after the decision, or the clip would come back with its
    // _ml keys still in it. The 48000 is the rate that turns the 9600 samples of the 5d row into
    // 0.2 s.
    auto clips = testing_support::describedClips(Json::array({clip}));
    DescribedClip& described = clips.front();
    const Decision decision = decideClip(described, trackName, names, 48000, {});
    clip = encodeDescribedClip(described);
    return decision;
}

class EvidenceRows : public ::testing::TestWithParam<EvidenceCase> {};

TEST_P(EvidenceRows, DecideTheClip) {
    const EvidenceCase& c = GetParam();
    Json clip = c.clip;
    const Decision decision = decideJsonClip(clip, c.trackName, c.names);
    // Compared by name, so that a failure prints words and not the numbers of an enum.
    EXPECT_EQ(categoryName(decision.category), categoryName(c.category));
    EXPECT_EQ(decision.subId, c.subId);
    // Infinity needs a branch of its own: infinity minus infinity is NaN, and NaN lies within no
    // tolerance.
    if (std::isinf(c.margin)) {
        EXPECT_TRUE(std::isinf(decision.margin)) << decision.margin;
    } else {
        EXPECT_NEAR(decision.margin, c.margin, 1e-9);
    }
    EXPECT_EQ(decision.reason, c.reason);
    EXPECT_EQ(decision.trace, c.trace);
    // The classifier's temporary keys are read once and gone.
    for (const char* key : {"_mlCategory", "_mlSubId", "_mlConfidence", "_mlMasses"})
        EXPECT_FALSE(clip.contains(key)) << key;
}

// The rows look these up as clip names and, for "Dialog", as a track name. The confidence alone
// does not set the weight: the same 0.9 for speech gives only +0.5 to "Big Whoosh Voice", where a
// library word casts doubt, and nothing at all to the deliverable mix "Reel 3 Textless M&E".
const RecognizedNames engine{
    {"Cue 12", {Category::music, 0.8, "mx-instrumental"}},
    {"Reel 3 Textless M&E", {Category::speech, 0.9, "dx-sync-dialogue"}},
    {"Big Whoosh Voice", {Category::speech, 0.9, "dx-studio-speech"}},
    {"Dialog", {Category::speech, 0.7, "dx-sync-dialogue"}},
};

// (0.9 - 3/19) / (16/19) * 2.5: a speech verdict of confidence 0.9 on a clip of 2 s or more.
constexpr double speech090 = 2.203125;

INSTANTIATE_TEST_SUITE_P(
    Rows, EvidenceRows,
    ::testing::Values(
        EvidenceCase{"nothing to go by",
                     Json{{"clip_name", ""}, {"duration_seconds", 5}},
                     "",
                     {},
                     Category::unknown,
                     std::nullopt,
                     0,
                     "no-evidence",
                     ""},
        EvidenceCase{"1a: a boom in the production track names decides whatever else is said",
                     Json{{"clip_name", "MX_Theme"},
                          {"duration_seconds", 5},
                          {"metadata", {{"bext_description", "sTAKE=3\r\nzTRK1=Boom\r\n"}}}},
                     "",
                     {},
                     Category::speech,
                     std::nullopt,
                     infinity,
                     "metadata:ztrk",
                     "metadata:ztrk ABSOLUTE speech | prior:clip-name +1.5 music"},
        EvidenceCase{"1b and 1c: music by production track, speech by scene, a tie of 3.0",
                     Json{{"clip_name", ""},
                          {"duration_seconds", 5},
                          {"metadata", {{"bext_description", "zTRK1=Music"}, {"SCENE", "12"}}}},
                     "",
                     {},
                     Category::unknown,
                     std::nullopt,
                     0,
                     "low-margin",
                     "metadata:ztrk +3.0 music | prior:production-metadata +3.0 speech"},
        EvidenceCase{"1c: a field recorder as originator",
                     Json{{"clip_name", ""},
                          {"duration_seconds", 5},
                          {"metadata", {{"originator", "Sound Devices 888"}, {"SCENE", ""}}}},
                     "",
                     {},
                     Category::speech,
                     std::nullopt,
                     3.0,
                     "prior:production-metadata",
                     "prior:production-metadata +3.0 speech"},
        EvidenceCase{"metadata that is no map gives nothing",
                     Json{{"clip_name", ""}, {"duration_seconds", 5}, {"metadata", "zTRK1=Boom"}},
                     "",
                     {},
                     Category::unknown,
                     std::nullopt,
                     0,
                     "no-evidence",
                     ""},
        EvidenceCase{"2b and 3b: the engine's music beats the track's sfx by 1.0",
                     Json{{"clip_name", "Cue 12"}, {"duration_seconds", 5}}, "FX", engine,
                     Category::music, "mx-instrumental", 1.0, "prior:engine-name",
                     "prior:engine-name +2.0 music | prior:track-name +1.0 sfx"},
        EvidenceCase{"a deliverable mix says nothing by its name, whatever the engine thinks",
                     Json{{"clip_name", "Reel 3 Textless M&E"}, {"duration_seconds", 5}}, "",
                     engine, Category::unknown, std::nullopt, 0, "no-evidence", ""},
        EvidenceCase{"2a: speech by the engine, but a library word in the name",
                     Json{{"clip_name", "Big Whoosh Voice"}, {"duration_seconds", 5}}, "", engine,
                     Category::unknown, std::nullopt, 0.5, "low-evidence",
                     "prior:engine-name:sfx-context +0.5 speech"},
        EvidenceCase{"2c and 3a: a strong clip name leads, the engine's track answer gives the "
                     "sub-category",
                     Json{{"clip_name", "VO_01"}, {"duration_seconds", 5}}, "Dialog", engine,
                     Category::speech, "dx-sync-dialogue", 2.5, "prior:clip-name",
                     "prior:clip-name +1.5 speech | prior:engine-track +1.0 speech"},
        EvidenceCase{"2d: a weak clip name alone is below the floor",
                     Json{{"clip_name", "Ambience_03"}, {"duration_seconds", 5}},
                     "",
                     {},
                     Category::unknown,
                     std::nullopt,
                     0.5,
                     "low-evidence",
                     "prior:clip-name:weak +0.5 sfx"},
        EvidenceCase{"3b: a track name alone is below the floor",
                     Json{{"clip_name", ""}, {"duration_seconds", 5}},
                     "MX (Stereo)",
                     {},
                     Category::unknown,
                     std::nullopt,
                     1.0,
                     "low-evidence",
                     "prior:track-name +1.0 music"},
        EvidenceCase{"4b on a 1 s clip: h = 0.675",
                     Json{{"clip_name", ""},
                          {"duration_seconds", 1},
                          {"_mlCategory", "speech"},
                          {"_mlSubId", "dx-sync-dialogue"},
                          {"_mlConfidence", 0.9}},
                     "",
                     {},
                     Category::speech,
                     "dx-sync-dialogue",
                     speech090 * 0.675,
                     "ml:0.90",
                     "ml:0.90 +1.5 speech"},
        EvidenceCase{
            "4a: stem masses above their base rates; silence never counts",
            Json{{"clip_name", ""},
                 {"duration_seconds", 5},
                 {"_mlCategory", "sfx"},
                 {"_mlSubId", "fx-foley"},
                 {"_mlConfidence", 0.81},
                 {"_mlMasses", {{"speech", 0.1}, {"music", 0.05}, {"sfx", 0.85}, {"others", 0.9}}}},
            "",
            {},
            Category::sfx,
            "fx-foley",
            (0.85 - 10.0 / 19) / (9.0 / 19) * 2.5,
            "ml:sfx:0.85",
            "ml:sfx:0.85 +1.7 sfx"},
        EvidenceCase{"a test tone stays UI / beeps / tones whatever the classifier calls it",
                     Json{{"clip_name", "1000hz-18dbs16b44.1k-01"},
                          {"duration_seconds", 5},
                          {"_mlCategory", "sfx"},
                          {"_mlSubId", "fx-risers"},
                          {"_mlMasses", {{"sfx", 1.0}}}},
                     "",
                     {},
                     Category::sfx,
                     "fx-ui-beeps",
                     5.0,
                     "prior:test-tone-name",
                     "prior:test-tone-name +2.5 sfx | ml:sfx:1.00 +2.5 sfx"},
        EvidenceCase{"a verdict of silence gives no audio evidence",
                     Json{{"clip_name", ""},
                          {"duration_seconds", 5},
                          {"_mlCategory", "others"},
                          {"_mlConfidence", 0.99}},
                     "",
                     {},
                     Category::unknown,
                     std::nullopt,
                     0,
                     "no-evidence",
                     ""},
        EvidenceCase{"5a: a stereo clip loses 1.5 of its speech verdict",
                     Json{{"clip_name", ""},
                          {"duration_seconds", 5},
                          {"channel_count", 2},
                          {"_mlCategory", "speech"},
                          {"_mlConfidence", 0.9}},
                     "",
                     {},
                     Category::speech,
                     std::nullopt,
                     speech090 - 1.5,
                     "ml:0.90",
                     "ml:0.90 +2.2 speech | rule:stereo-speech -1.5 speech"},
        EvidenceCase{"5b and 5c: short music loses 1.0 and lends 0.5 to the sfx already there",
                     Json{{"clip_name", ""},
                          {"duration_seconds", 2},
                          {"_mlCategory", "music"},
                          {"_mlSubId", "mx-instrumental"},
                          {"_mlMasses", {{"music", 0.9}, {"sfx", 0.8}}}},
                     "",
                     {},
                     Category::sfx,
                     std::nullopt,
                     ((0.8 - 10.0 / 19) / (9.0 / 19) * 2.5 + 0.5) -
                         ((0.9 - 5.0 / 19) / (14.0 / 19) * 2.5 - 1.0),
                     "ml:sfx:0.80",
                     "ml:music:0.90 +2.2 music | ml:sfx:0.80 +1.4 sfx | rule:short-music -1.0 "
                     "music | rule:short-music +0.5 sfx"},
        EvidenceCase{"5d: a 0.2 s clip (from its samples) loses all its speech verdict",
                     Json{{"clip_name", ""},
                          {"duration_samples", 9600},
                          {"_mlCategory", "speech"},
                          {"_mlConfidence", 0.9}},
                     "",
                     {},
                     Category::unknown,
                     std::nullopt,
                     0,
                     "low-evidence",
                     "ml:0.90 +0.9 speech | rule:tiny-speech:capped -0.9 speech"}));

// A verdict without _mlConfidence counts as 0.6, and "dialogue" is read as a known category.
// "others (not found)" is none, so it leaves no confidence on the clip even though it brought 0.7.
TEST(ClipEvidence, TheClassifiersConfidenceIsKeptOnlyForAKnownCategory) {
    Json speech{{"duration_seconds", 5}, {"_mlCategory", "dialogue"}};
    (void)decideJsonClip(speech, "", {});
    // The fallback 0.0 stands for a missing key, so the check fails for an absent confidence as
    // well as for a different one.
    EXPECT_EQ(speech.value("confidence", 0.0), 0.6);
    Json silence{
        {"duration_seconds", 5}, {"_mlCategory", "others (not found)"}, {"_mlConfidence", 0.7}};
    (void)decideJsonClip(silence, "", {});
    EXPECT_FALSE(silence.contains("confidence"));
}

// Three sums are kept per category: the score, the floor score, and the part that came from audio,
// which the fourth argument of add marks. A discount lowers the score and the audio part but not
// the floor score, so a rule can cut a lead without making the evidence itself count as too weak.
TEST(ClipEvidence, ADiscountTakesOffOnlyWhatTheClassifierGaveAndNeverTheFloor) {
    ClipEvidence evidence;
    evidence.add(Category::speech, "ml:0.40", 0.8, true);
    evidence.add(Category::speech, "prior:track-name", 1.0);
    // Asked for 1.5, the rule finds 0.8 of audio evidence and takes just that. The score goes from
    // 1.8 to 1.0, the track name's own weight, and the return value tells what was really taken.
    EXPECT_DOUBLE_EQ(evidence.discountAudio(Category::speech, "rule:stereo-speech", 1.5), 0.8);
    // The capped mark tells a reader of the trace that the rule wanted more than there was.
    EXPECT_EQ(evidence.trace.back(), "rule:stereo-speech:capped -0.8 speech");
    EXPECT_DOUBLE_EQ(evidence.floorScores.at(Category::speech), 1.8);
    EXPECT_DOUBLE_EQ(evidence.scores.at(Category::speech), 1.0);
    EXPECT_DOUBLE_EQ(evidence.audioOf(Category::speech), 0);
    // Nothing left to take; a category without audio evidence gives nothing either.
    EXPECT_EQ(evidence.discountAudio(Category::speech, "rule:tiny-speech", 2.0), 0);
    EXPECT_EQ(evidence.discountAudio(Category::music, "rule:short-music", 1.0), 0);
    // Two additions and one discount. The two calls that took nothing wrote no line.
    EXPECT_EQ(evidence.trace.size(), 3u);
}

// After the weight, add takes three more arguments: whether it comes from audio, whether it counts
// toward the floor, and a sub-category. Music collects 1.0 + 1.0 = 2.0 against 0.5 for sfx, which
// gives the margin of 1.5.
TEST(ClipEvidence, ZeroWeightsLeaveNoTraceAndTheEarlierSourceWinsTies) {
    ClipEvidence evidence;
    evidence.add(Category::music, "ml:0.20", 0);
    evidence.add(Category::music, "prior:track-name", 1.0, false, true, "mx-stems");
    evidence.add(Category::music, "prior:engine-track", 1.0, false, true, "mx-electronic");
    evidence.add(Category::sfx, "rule:short-music", 0.5, false, false);
    // Four additions but three lines, because the weight of 0 is left out.
    EXPECT_EQ(evidence.trace.size(), 3u);
    // Lent evidence raises the score of sfx but not its floor score, which has no entry here at
    // all. A category that lives on lent weight alone can therefore not clear the floor.
    EXPECT_FALSE(evidence.floorScores.contains(Category::sfx));
    const Decision d = evidence.decide();
    EXPECT_EQ(d.category, Category::music);
    // Both music sources gave 1.0. The one added first names the reason and brings the
    // sub-category, so the order of the add calls is part of the result.
    EXPECT_EQ(d.reason, "prior:track-name");
    EXPECT_EQ(d.subId, "mx-stems");
    EXPECT_DOUBLE_EQ(d.margin, 1.5);
}

// The reason separates two ways to fail. 1.6 clears the floor, so this is not low-evidence, but a
// lead of 1.6 - 1.3 = 0.3 is too small to decide. The margin is still reported.
TEST(ClipEvidence, LowMarginBetweenTwoFloorsAndNoNegativeRunnerUp) {
    ClipEvidence close;
    close.add(Category::speech, "prior:clip-name", 1.6);
    close.add(Category::music, "prior:engine-name", 1.3);
    const Decision d = close.decide();
    EXPECT_EQ(d.category, Category::unknown);
    EXPECT_EQ(d.reason, "low-margin");
    // In binary floating point 1.6 - 1.3 is not exactly 0.3, hence the small tolerance.
    EXPECT_NEAR(d.margin, 0.3, 1e-12);

    // A runner-up below 0 does not widen the margin.
    ClipEvidence negativeRunnerUp;
    negativeRunnerUp.add(Category::sfx, "prior:clip-name", 1.5);
    negativeRunnerUp.add(Category::music, "rule:short-music", -0.7);
    // The runner-up counts as 0 here. Plain subtraction would give 1.5 + 0.7 = 2.2 and make the
    // lead look larger than the evidence for sfx.
    EXPECT_DOUBLE_EQ(negativeRunnerUp.decide().margin, 1.5);
}

// The excess is the part of a stem's share above the category's base rate, stretched so that a
// full share stays 1.0. For sfx, 0.85 gives (0.85 - 0.526) / 0.474 = 0.683. A share right at the
// base rate gives 0. For unknown nothing is taken off, so 0.25 comes back unchanged.
TEST(ClipEvidence, StemExcessScalesAboveTheBaseRate) {
    EXPECT_EQ(mlStemExcess(Category::speech, 3.0 / 19), 0);
    EXPECT_DOUBLE_EQ(mlStemExcess(Category::speech, 1.0), 1.0);
    EXPECT_DOUBLE_EQ(mlStemExcess(Category::sfx, 0.85), (0.85 - 10.0 / 19) / (9.0 / 19));
    EXPECT_DOUBLE_EQ(mlStemExcess(Category::unknown, 0.25), 0.25);
}

// A broadcast description and the category its production track names point to, or none when they
// say nothing.
struct MetadataCase {
    std::string description;
    std::optional<Category> category;
};

// A name that is empty, blank or without meaning, such as "Track 1", does not end the search: the
// next track name is tried. The function gets the metadata map itself, not the clip that holds it.
TEST(ClipEvidence, ProductionTrackNamesInTheBroadcastDescription) {
    const MetadataCase cases[] = {
        {"zTRK1=Boom", Category::speech},
        {"ZTRK2=  \r\nzTRK3=Plant mic\r\n", Category::speech},
        {"zTRK1=DX 3", Category::speech},
        {"zTRK1=a b dx", Category::speech},
        {"zTRK1=a_b_c_dx", std::nullopt}, // short forms count only among the first three words
        {"zTRK1=Presa diretta", Category::speech},
        {"zTRK1=\r\nzTRK2=Piano", Category::music},
        {"zTRK1=FX-door", Category::sfx},
        {"zTRK1=Track 1\r\nzTRK2=Ambience", Category::sfx},
        // Lines that end in LF alone: only the last name reaches the end of the text.
        {"zTRK1=Boom\nzTRK2=Piano", Category::music},
        {"no track names here", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = classifyClipByMetadata(Json{{"bext_description", c.description}});
        EXPECT_EQ(got, c.category) << c.description;
    }
    // A description that is no text is passed over without an error.
    EXPECT_EQ(classifyClipByMetadata(Json{{"bext_description", 7}}), std::nullopt);
    EXPECT_EQ(classifyClipByMetadata(Json{{"SCENE", "1"}}), std::nullopt);
}

// SCENE and TAKE count when they hold text that is not empty: "4" does, while "" and the number 4
// do not. An originator counts only when it is recognised as a field recorder, so having one is
// not enough.
TEST(ClipEvidence, ProductionMetadata) {
    EXPECT_TRUE(hasProductionMetadata(Json{{"TAKE", "4"}}));
    EXPECT_TRUE(hasProductionMetadata(Json{{"originator", "ZAXCOM Nomad"}}));
    EXPECT_FALSE(hasProductionMetadata(Json{{"originator", "Pro Tools"}}));
    EXPECT_FALSE(hasProductionMetadata(Json{{"SCENE", ""}, {"TAKE", 4}}));
}

// Extensions go first, wherever they stand, then trailing counters and stitched marks, then
// ".new", then the side letter. The order shows in the results: "Dialog_03.L" keeps its 03,
// because the side letter still stood behind it when counters were removed, and "Amb.new.L" keeps
// its ".new" in the same way, while "Amb.L.new" loses both. Four digits, as in "Crash_1234", stay
// part of the name. Lower case reaches letters outside ASCII too.
TEST(ClipBaseName, TakesOfOneRecordingShareIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Boom_03.wav", "boom"},
        {"boom.04.WAV", "boom"},
        {"Door (+stitched)_2", "door"},
        {"Door_2 (+ Stitched)", "door"},
        {"Amb.L.new", "amb"},
        {"Amb.new.L", "amb.new"},
        {"Take.aiff", "take"},
        {"Take.AIF", "take"},
        {"Crash_1234", "crash_1234"},
        {"Dialog_03.L", "dialog_03"},
        {"x.wav.mxf-7", "x"},
        {"Ölwechsel_R", "ölwechsel"},
        {"", ""},
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(_clipBaseName(name), base) << name;
}

// The flag is the strength of the signal: short forms such as FX give a strong one, words such as
// Dialog or Piano a weak one. In the evidence rows a strong clip name weighs 1.5 and a weak one
// 0.5. Speech wins in "MX_Theme_DX" although the music form stands first.
TEST(NameSignals, ClipNames) {
    const std::pair<const char*, std::optional<NameSignal>> cases[] = {
        {"MX_Theme_DX", NameSignal{Category::speech, true}},
        {"amb guitar", std::nullopt},
        {"Dialog_03.L", NameSignal{Category::speech, false}},
        {"Piano Take.wav", NameSignal{Category::music, false}},
        {"FX_door", NameSignal{Category::sfx, true}},
        {"door [sfx]", NameSignal{Category::sfx, true}},
        {"Boom_01", std::nullopt}, // a boom is speech on tracks, not in clip names
        {"Take_01", std::nullopt},
        {".wav", std::nullopt},
    };
    for (const auto& [name, signal] : cases)
        EXPECT_EQ(clipNameSignal(name), signal) << name;
}

// The channel mark in brackets is ignored in upper and lower case, so "  (Stereo) " has nothing
// left to read and gives no signal.
TEST(NameSignals, TrackNames) {
    const std::pair<const char*, std::optional<Category>> cases[] = {
        {"Boom (Mono)", Category::speech}, {"LAV 2", Category::speech},
        {"MX (STEREO)", Category::music},  {"FX", Category::sfx},
        {"amb guitar", std::nullopt},      {"  (Stereo) ", std::nullopt},
        {"Audio 3", std::nullopt},
    };
    for (const auto& [name, category] : cases) {
        const auto signal = trackNameSignal(name);
        // Only the category is compared, whatever the strength. A missing signal becomes an empty
        // optional, so both sides have the same type.
        EXPECT_EQ(signal ? std::optional(signal->category) : std::nullopt, category) << name;
    }
}

// Strength 2 is a short form standing as a token of its own near the start, 1 is a long word found
// anywhere, even inside a token, and 0 is no match. Long words have no limit of position:
// "dialogs" still counts as the fifth token.
TEST(KeywordMatching, StrengthAndCategory) {
    const std::vector<std::string> shortForms{"dx"};
    const std::vector<std::string> words{"dialog"};
    const KeywordList list{shortForms, words};
    using Tokens = std::vector<std::string>;
    // Here dx is the third token, the last place where a short form counts. One place later, in
    // the next check, it gives 0.
    EXPECT_EQ(_matchStrength(Tokens{"", "a", "dx"}, "", list), 2);
    EXPECT_EQ(_matchStrength(Tokens{"a", "b", "c", "dx"}, "", list), 0);
    EXPECT_EQ(_matchStrength(Tokens{"mydialogs"}, "", list), 1);
    // Without tokens the word is still found in the text passed as second argument.
    EXPECT_EQ(_matchStrength(Tokens{}, "the dialog", list), 1);
    EXPECT_TRUE(_matchesCategory(Tokens{"a", "dx"}, "", list));
    EXPECT_FALSE(_matchesCategory(Tokens{"a", "b", "c", "dx"}, "", list));
    EXPECT_TRUE(_matchesCategory(Tokens{"a", "b", "c", "d", "dialogs"}, "", list));
}

// Every pattern that the classification reads names with, as the code holds it.
struct PatternCase {
    const char* pattern;
    unsigned flags;
    const char* text;
    bool matches;
    const char* group1 = nullptr; // the first group of the first match, when it matters
};

class ClassificationPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(ClassificationPatterns, Search) {
    const PatternCase& c = GetParam();
    const Regex re(c.pattern, c.flags);
    // The search may start anywhere, so "head 2 pop 01" matches although the pattern covers only
    // its middle. Patterns tied to the start or end of a name carry their own ^ or $.
    const auto match = re.find(c.text);
    EXPECT_EQ(match.has_value(), c.matches) << c.pattern << " on \"" << c.text << "\"";
    if (match && c.group1) {
        EXPECT_EQ(match->group(1), c.group1) << c.pattern << " on \"" << c.text << "\"";
    }
}

// The word boundaries matter: in "32 pop songs" and "21k tone" the digit in front leaves no
// boundary, so neither matches, while the optional space lets "2pop" through.
constexpr const char* syncRe =
    R"(\b2\s?pop\b|\bslate\b|\bcountdown\b|\bbars?\b\s*(and\s+)?tone|\b1k(hz)?\s+tone)";
// The ampersand is part of "m&e", so it must still be in the name when this pattern reads it. The
// boundaries keep "time&energy" out, where neither the m nor the e stands alone.
constexpr const char* deliverableRe = R"(\bdme\b|\bm\s*&\s*e\b|\bsplits\b|\btexted\b|\btextless\b)"
                                      R"(|\bfull\s?mix\b|\bprint\s?masters?\b|\bmixdown\b)";
// Most of these words also match inside longer ones, as in "boomerang". hit and gun need
// boundaries, or "white" and "shotgun" would match through the letters they contain.
constexpr const char* libraryRe =
    R"(boom|whoosh|swoosh|slam|crash|explosion|explode|impact|punch|cannon)"
    R"(|riser|stinger|braam|sweep|drone|\bhits?\b|\bgun\b)";
// A bare "tone" is not enough, or "room tone" would match; it takes a frequency or a purpose. The
// space is optional after test and ref but required after reference.
constexpr const char* testToneRe =
    R"(\b1000\s?hz\b|\b1\s?khz\b|\btest\s?tones?\b|\bref\s?tones?\b|\breference\s+tones?\b)";
// The lazy group stops at the first CR LF or at the end of the text. The dot does not cross a line
// feed, so in "zTRK1=Boom\nzTRK2=Lav" the first name reaches neither stop and the search goes on
// to Lav. An empty name still matches, with an empty group.
constexpr const char* ztrkRe = R"(zTRK\d*=(.*?)(?:\r\n|$))";
// Splits a counter of one to three digits from the name before it. "Take-1234" fails because no
// separator stands directly before its last three digits, and a line feed at the end fails because
// $ matches only at the very end here.
constexpr const char* counterRe = R"(^(.*?)[-_.](\d{1,3})$)";

// The table below runs on the literals above. This test ties them to the expressions the code
// really uses, so that a change made on one side alone is noticed.
TEST(ClassificationPatterns, TheCodeReadsWithThesePatterns) {
    EXPECT_EQ(_syncReferenceRe().pattern(), syncRe);
    EXPECT_EQ(_deliverableMixRe().pattern(), deliverableRe);
    EXPECT_EQ(_sfxLibraryContextRe().pattern(), libraryRe);
    EXPECT_EQ(_testToneNameRe().pattern(), testToneRe);
    EXPECT_EQ(productionTrackRe().pattern(), ztrkRe);
}

// A group under a repeat keeps its last round: "door (+Stitched)_2" matches in two rounds, and
// group 1 is "_2". The row with U+00A0 shows that \s covers the no-break space. Of the first two
// separator classes only one contains the ampersand; it would break "m&e" apart before the
// deliverable pattern could find it.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassificationPatterns,
    ::testing::Values(
        // Sync references: "2 pop" only as a word of its own.
        PatternCase{syncRe, Regex::none, "2 pop", true},
        PatternCase{syncRe, Regex::none, "2pop", true},
        PatternCase{syncRe, Regex::none, "head 2 pop 01", true},
        PatternCase{syncRe, Regex::none, "32 pop songs", false},
        PatternCase{syncRe, Regex::none, "k2 pop hit", false},
        PatternCase{syncRe, Regex::none, "2 pops", false},
        PatternCase{syncRe, Regex::none, "slate 4", true},
        PatternCase{syncRe, Regex::none, "slates", false},
        PatternCase{syncRe, Regex::none, "countdown", true},
        PatternCase{syncRe, Regex::none, "bars and tone", true},
        PatternCase{syncRe, Regex::none, "bar tone", true},
        PatternCase{syncRe, Regex::none, "bars  and  tone", true},
        PatternCase{syncRe, Regex::none, "crowbars tone", false},
        PatternCase{syncRe, Regex::none, "1khz tone", true},
        PatternCase{syncRe, Regex::none, "1k tone", true},
        PatternCase{syncRe, Regex::none, "21k tone", false},
        PatternCase{syncRe, Regex::none, "2 POP", false}, // read on lower-cased text
        // Test tones by frequency or purpose, as spacedLowerName leaves the names.
        PatternCase{testToneRe, Regex::none, "1000hz 18dbs16b44 1k wav 01", true},
        PatternCase{testToneRe, Regex::none, "1000 hz", true},
        PatternCase{testToneRe, Regex::none, "tone 1khz", true},
        PatternCase{testToneRe, Regex::none, "reftone 2", true},
        PatternCase{testToneRe, Regex::none, "test tones", true},
        PatternCase{testToneRe, Regex::none, "reference tone", true},
        PatternCase{testToneRe, Regex::none, "a1000hz", false},
        PatternCase{testToneRe, Regex::none, "11000hz", false},
        PatternCase{testToneRe, Regex::none, "room tone", false},
        PatternCase{testToneRe, Regex::none, "ringtone", false},
        // Deliverable mixes.
        PatternCase{deliverableRe, Regex::none, "reel 3 textless m&e", true},
        PatternCase{deliverableRe, Regex::none, "m & e", true},
        PatternCase{deliverableRe, Regex::none, "dme 51", true},
        PatternCase{deliverableRe, Regex::none, "fullmix", true},
        PatternCase{deliverableRe, Regex::none, "print masters", true},
        PatternCase{deliverableRe, Regex::none, "mixdown", true},
        PatternCase{deliverableRe, Regex::none, "texted", true},
        PatternCase{deliverableRe, Regex::none, "remix", false},
        PatternCase{deliverableRe, Regex::none, "split", false},
        PatternCase{deliverableRe, Regex::none, "time&energy", false},
        // Library words that doubt a speech answer.
        PatternCase{libraryRe, Regex::none, "big whoosh voice", true},
        PatternCase{libraryRe, Regex::none, "boomerang", true},
        PatternCase{libraryRe, Regex::none, "hits", true},
        PatternCase{libraryRe, Regex::none, "white", false},
        PatternCase{libraryRe, Regex::none, "gun", true},
        PatternCase{libraryRe, Regex::none, "shotgun", false},
        PatternCase{libraryRe, Regex::none, "gunshot", false},
        // Production track names, case-insensitive, up to CR LF or the end.
        PatternCase{ztrkRe, Regex::caseless, "ZTRK1=Boom\r\nzTRK2=Lav", true, "Boom"},
        PatternCase{ztrkRe, Regex::caseless, "ztrk=Lav", true, "Lav"},
        PatternCase{ztrkRe, Regex::caseless, "zTRK1=Boom\nzTRK2=Lav", true, "Lav"},
        PatternCase{ztrkRe, Regex::caseless, "zTRK1=Boom\n", false},
        // Separators that become one space.
        PatternCase{R"([_\-.&+]+)", Regex::none, "bars_&_tone", true, nullptr},
        PatternCase{R"([_\-.+]+)", Regex::none, "m&e", false},
        PatternCase{R"([_\-\s.]+)", Regex::none, "a\u00a0b", true},
        PatternCase{R"([_\-\s.,;:()\[\]]+)", Regex::none, "door[1]", true},
        PatternCase{R"([_\-\s.,;:()\[\]]+)", Regex::none, "door'1", false},
        // The base name's steps.
        PatternCase{R"(\.(?:wav|aiff|aif|mxf|mp3|mp4|m4a|ogg|flac|raw))", Regex::caseless, "x.AIFF",
                    true},
        PatternCase{R"((\s*\(\+\s*stitched\)|[\.\-_]\d{1,3})+$)", Regex::caseless,
                    "door (+Stitched)_2", true, "_2"},
        PatternCase{R"((\s*\(\+\s*stitched\)|[\.\-_]\d{1,3})+$)", Regex::caseless, "crash_1234",
                    false},
        PatternCase{R"(\.new$)", Regex::caseless, "amb.NEW", true},
        PatternCase{R"([_.][lr]$)", Regex::caseless, "amb_R", true},
        PatternCase{R"(\((?:stereo|mono)\))", Regex::caseless, "FX (MONO)", true},
        // Side fingerprints of clip names.
        PatternCase{R"(-\d+$)", Regex::none, "amb-3", true},
        PatternCase{R"(-\d+$)", Regex::none, "x-1.l", false},
        PatternCase{R"([_\.][lr]$)", Regex::none, "amb_01.l", true},
        PatternCase{R"([_\.][lr]$)", Regex::none, "amb_01.L", false},
        // Take counters of clip names that pair two tracks.
        PatternCase{counterRe, Regex::none, "Take-01", true, "Take"},
        PatternCase{counterRe, Regex::none, "Take_a.001", true, "Take_a"},
        PatternCase{counterRe, Regex::none, "Take-1234", false},
        PatternCase{counterRe, Regex::none, "Take_A", false},
        PatternCase{counterRe, Regex::none, "Take-01\n", false}));

} // namespace
} // namespace mirelo
