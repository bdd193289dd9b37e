/*
 * Checks how audio tracks are joined into left/right pairs, starting from two bare clip lists and
 * ending with rewritten session JSON and pairs read from Track objects. The first tests hand
 * ClipRow data straight to the matching helpers; later ones build JSON track lists and pass them
 * through detect, comparing both the pairs found and the tracks left unresolved. Normalization is
 * tested with a detection written by hand, so its result does not depend on the detecting step.
 * Most tests are tables whose `what` text is printed on failure, and no state is kept between
 * tests.
 */
#include "core/classification/stereo_pairs.h"
#include "core/operations/project_utils.h"
#include "sample_spans.h"
#include "stage_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace mirelo {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of StereoPair and outside the unnamed one below. Without it a failed comparison would show the
// pair's raw bytes.
void PrintTo(const StereoPair& pair, std::ostream* os) {
    *os << '(' << pair.leftIndex << ", " << pair.rightIndex << ", "
        << (pair.source == StereoPairSource::name ? "name" : "clips") << ')';
}

namespace {

using Json = nlohmann::ordered_json;
using Rows = std::vector<ClipRow>;

using testing_support::second;

// `count` clips of one second, ten seconds apart, named "<stem><index + first>"; the clips
// whose index is in `shifted` start a second late, too far to line up.
Rows layout(int count, std::set<int> shifted = {}, const std::string& stem = "", int first = 1) {
    Rows rows;
    for (int i = 0; i < count; ++i) {
        std::string name;
        // With an empty stem the name stays empty too. Empty names are no evidence for a pair, so
        // such rows test the positions alone.
        if (!stem.empty()) {
            const int number = i + first;
            // Numbers below ten get a leading zero: stem "Take-" with first 2 gives "Take-02",
            // "Take-03" and so on.
            name = stem + (number < 10 ? "0" : "") + std::to_string(number);
        }
        rows.push_back({.dur = second,
                        .name = name,
                        .start = 10 * second * i + (shifted.contains(i) ? second : 0)});
    }
    return rows;
}

// Both limits are measured against the longer list. Three matches against five clips satisfy "all
// but two" (5 - 2 = 3) but miss four fifths (4), so the layouts differ; four against five pass. At
// ten clips both limits ask for 8, and below ten four fifths is the stricter one, so it decides
// the shorter cases.
TEST(StereoLayoutMatch, RequiresAllButTwoAndFourFifthsOfTheLongerTrack) {
    struct Case {
        const char* what;
        Rows a;
        Rows b;
        bool matches;
        std::size_t matched;
    };
    // Rows are written as length, name, start. The tolerance of 12000 samples is inclusive and
    // applies to start and length separately. The case at the ends of the range guards the
    // distance calculation: INT64_MIN - INT64_MAX does not fit in 64 bits, and a wrapped result
    // would be 1, which would look like a perfect match.
    const Case cases[] = {
        {"ten clips, eight line up", layout(10), layout(10, {2, 7}), true, 8},
        {"ten clips, seven line up", layout(10), layout(10, {1, 4, 8}), false, 7},
        {"three against five, all three line up", layout(3), layout(5), false, 3},
        {"four against five", layout(4), layout(5), true, 4},
        {"one clip each", layout(1), layout(1), true, 1},
        {"two clips, one lines up", layout(2), layout(2, {1}), false, 1},
        {"no clips on one side", layout(3), {}, false, 0},
        {"no clips at all", {}, {}, false, 0},
        {"start 12000 samples apart", {{second, "", 0}}, {{second, "", 12000}}, true, 1},
        {"start 12001 samples apart", {{second, "", 0}}, {{second, "", 12001}}, false, 0},
        {"length 12001 samples apart", {{second, "", 0}}, {{second + 12001, "", 0}}, false, 0},
        {"positions at the ends of the range",
         {{INT64_MAX, "", INT64_MIN}},
         {{INT64_MIN, "", INT64_MAX}},
         false,
         0},
    };
    for (const Case& c : cases) {
        const LayoutMatch result = _layoutMatch(c.a, c.b);
        EXPECT_EQ(result.matches, c.matches) << c.what;
        // The matched rows are counted even when the verdict is negative, as with seven of ten.
        EXPECT_EQ(result.matched.size(), c.matched) << c.what;
        // The verdict must not depend on which track is passed first, although the walk over the
        // rows treats the two sides differently when starts are equal.
        EXPECT_EQ(_layoutMatch(c.b, c.a).matches, c.matches) << c.what << ", swapped";
    }
}

// Traces the walk with one cursor per list. a1 and b1 start 5000 apart and pair; a2 and b2 pair
// exactly. "extra" at 150000 is 50000 before b3, so A's cursor moves on alone and a3 still meets
// b3. Moving both cursors would lose that last pair.
TEST(StereoMatchRows, TheEarlierCursorMovesOnPastARowWithoutPartner) {
    // A has an extra clip between its second and third; B's second clip is longer.
    const Rows a{{100, "a1", 0}, {100, "a2", 100000}, {100, "extra", 150000}, {100, "a3", 200000}};
    const Rows b{{100, "b1", 5000}, {100, "b2", 100000}, {100, "b3", 200000}};
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& [x, y] : _matchRows(a, b))
        names.emplace_back(x.name, y.name);
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{
                         {"a1", "b1"}, {"a2", "b2"}, {"a3", "b3"}}));

    // Equal starts but lengths too far apart: B's cursor moves, and A's row finds the next.
    const Rows c{{100, "c", 0}};
    // d1 starts with c but is 49900 samples longer, beyond the tolerance. If A's cursor moved on
    // this tie, its only row would be used up and d2, 10 samples later, would find no partner.
    const Rows d{{50000, "d1", 0}, {100, "d2", 10}};
    // Has to be a fatal assertion, since front() on an empty vector in the next line is undefined
    // behaviour.
    ASSERT_EQ(_matchRows(c, d).size(), 1u);
    EXPECT_EQ(_matchRows(c, d).front().second.name, "d2");
}

// Builds rows that count as matched already. Start and length are the same throughout, so the
// names alone can decide the verdict.
std::vector<MatchedRow> rowsNamed(std::vector<std::pair<std::string, std::string>> names) {
    std::vector<MatchedRow> rows;
    for (auto& [a, b] : names)
        rows.emplace_back(ClipRow{second, a, 0}, ClipRow{second, b, 0});
    return rows;
}

TEST(StereoClipNamesPair, NumberedOrEqualNamesTellTheSides) {
    // Folds the returned bool and the firstIsLeft output into one expected value, so a table row
    // cannot state a side for names that do not pair.
    enum Verdict { noPair, firstLeft, secondLeft };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> names;
        Verdict verdict;
    };
    // Numbers are compared by value, so Room.9 comes before Room.10, and the lower one is left.
    // Three of four usable rows are enough when the fourth says nothing, but a row pointing the
    // other way weighs more: four against one passes, three against one does not. With side marks
    // the mark decides, and the counter behind it must be equal: X.L-01 and X.R-02 do not pair.
    const Case cases[] = {
        {"Take-01.. against Take-02..",
         {{"Take-01", "Take-02"},
          {"Take-02", "Take-03"},
          {"Take-03", "Take-04"},
          {"Take-04", "Take-05"}},
         firstLeft},
        {"the higher numbers first", {{"Take-02", "Take-01"}, {"Take-03", "Take-02"}}, secondLeft},
        {"separators and blanks", {{" Room_7", "Room_8 "}, {"Room.9", "Room.10"}}, firstLeft},
        {"equal names", {{"Boom", "Boom"}, {"Boom", "Boom"}}, firstLeft},
        {"equal numbered names count as equal", {{"Take-01", "Take-01"}}, firstLeft},
        {"empty names", {{"", ""}, {"", ""}}, noPair},
        {"different stems", {{"Boom-01", "Lav-02"}}, noPair},
        {"four digits are no take number", {{"Take-1000", "Take-1001"}}, noPair},
        {"three of four named", {{"A", "A"}, {"B", "B"}, {"C", "C"}, {"D", "E"}}, firstLeft},
        {"two of four named", {{"A", "A"}, {"B", "B"}, {"C", "X"}, {"D", "E"}}, noPair},
        {"four lower, one higher",
         {{"T-1", "T-2"}, {"T-2", "T-3"}, {"T-3", "T-4"}, {"T-4", "T-5"}, {"T-6", "T-5"}},
         firstLeft},
        {"three lower, one higher",
         {{"T-1", "T-2"}, {"T-2", "T-3"}, {"T-3", "T-4"}, {"T-6", "T-5"}},
         noPair},
        {"digits of another script", {{"Take-\u0661", "Take-\u0662"}}, firstLeft},
        {"side marks before the extractor's counter",
         {{"stereo-identif-04.L-01", "stereo-identif-04.R-01"},
          {"stereo-identif-04.L-02", "stereo-identif-04.R-02"}},
         firstLeft},
        {"side marks, the right first", {{"Amb_R", "Amb_L"}, {"Amb_r-3", "Amb_l-3"}}, secondLeft},
        {"side marks of different counters", {{"X.L-01", "X.R-02"}}, noPair},
        {"side marks of different names", {{"Amb.L-01", "Dx.R-01"}}, noPair},
        {"no rows", {}, noPair},
    };
    for (const Case& c : cases) {
        bool firstIsLeft = false;
        const bool pairs = _clipNamesPair(rowsNamed(c.names), firstIsLeft);
        EXPECT_EQ(pairs, c.verdict != noPair) << c.what;
        // The side has a meaning only once the names pair, so no value is expected of firstIsLeft
        // after a negative answer.
        if (pairs) {
            EXPECT_EQ(firstIsLeft, c.verdict == firstLeft) << c.what;
        }
    }
}

struct TrackLayout {
    std::string name;
    Rows rows;
    std::string type = "audio";
};

// The detection on a track list written as JSON.
StereoDetection detect(const Json& tracks) {
    // The generic lambda leaves the type of the track container to ofTracks, so the cases here can
    // stay plain JSON.
    return testing_support::ofTracks(tracks, [](auto& t) { return detectStereoPairs(t); });
}

// Writes names, type and clip positions and nothing else. Channel hints, channel counts and source
// ids are absent, so these cases are decided by names and layout.
Json sessionTracks(const std::vector<TrackLayout>& layouts) {
    Json tracks = Json::array();
    for (const TrackLayout& layout : layouts) {
        // Starting from an explicit array makes a track without rows carry "clips": [] instead of
        // null.
        Json clips = Json::array();
        for (const ClipRow& row : layout.rows) {
            clips.push_back({{"clip_name", row.name},
                             {"timeline_start_samples", row.start},
                             {"duration_samples", row.dur}});
        }
        tracks.push_back(
            {{"track_name", layout.name}, {"track_type", layout.type}, {"clips", clips}});
    }
    return tracks;
}

// The name pass joins opposite sides of one base name even with tracks between them, provided the
// clips line up. The neighbour pass then looks at adjacent tracks, which need opposite side marks
// or telling clip names as well as a matching layout. Unresolved holds audio tracks whose name
// marks a side but which got no partner; plainly named tracks such as "Lav" are not listed there.
TEST(DetectStereoPairs, NamePassThenNeighbourPass) {
    using enum StereoPairSource;
    struct Case {
        const char* what;
        std::vector<TrackLayout> tracks;
        std::vector<StereoPair> pairs;
        std::set<std::size_t> unresolved;
    };
    // Row by row these are Take-01 to Take-04 against Take-02 to Take-05, so takesLow is the left
    // side wherever it stands in the list.
    const Rows takesLow = layout(4, {}, "Take-", 1);
    const Rows takesHigh = layout(4, {}, "Take-", 2);
    // A pair gives the left index first, hence {2, 0} when the right track comes earlier. Where a
    // second "Amb L" replaces the first, the layouts show which one was used: three clips match
    // three, while the replaced track's five would fail and its index 0 stays unresolved. Three
    // alike tracks yield one pair because a paired track is not used again.
    const Case cases[] = {
        {"Amb L and Amb R", {{"Amb L", layout(5)}, {"Amb R", layout(5)}}, {{0, 1, name}}, {}},
        {"the right side first, apart",
         {{"Dx(R)", layout(5)}, {"Mix", layout(2)}, {"Dx(L)", layout(5)}},
         {{2, 0, name}},
         {}},
        {"sides whose clips do not line up",
         {{"Amb L", layout(5)}, {"Amb R", layout(5, {0, 1, 2})}},
         {},
         {0, 1}},
        {"a later track of one side replaces an earlier one",
         {{"Amb L", layout(5)}, {"Amb L", layout(3)}, {"Amb R", layout(3)}},
         {{1, 2, name}},
         {0}},
        {"Boom_L beside Lav_R", {{"Boom_L", layout(5)}, {"Lav_R", layout(5)}}, {{0, 1, clips}}, {}},
        {"two lefts side by side", {{"Boom_L", layout(5)}, {"Lav_L", layout(5)}}, {}, {0, 1}},
        {"one side name beside a plain name", {{"Boom_L", layout(5)}, {"Lav", layout(5)}}, {}, {0}},
        {"a lone FX_L", {{"FX_L", layout(3)}}, {}, {0}},
        {"unnamed tracks of numbered takes",
         {{"A", takesLow}, {"B", takesHigh}},
         {{0, 1, clips}},
         {}},
        {"numbered takes, the higher first",
         {{"A", takesHigh}, {"B", takesLow}},
         {{1, 0, clips}},
         {}},
        {"unnamed tracks with unrelated clip names",
         {{"A", layout(4, {}, "Door-", 1)}, {"B", layout(4, {}, "Car ", 1)}},
         {},
         {}},
        {"takes with a track between them",
         {{"A", takesLow}, {"C", layout(1)}, {"B", takesHigh}},
         {},
         {}},
        {"three alike in a row pair the first two",
         {{"A", layout(3, {}, "X")}, {"B", layout(3, {}, "X")}, {"C", layout(3, {}, "X")}},
         {{0, 1, clips}},
         {}},
        {"a video track takes no part",
         {{"Amb L", layout(5), "video"}, {"Amb R", layout(5)}},
         {},
         {1}},
        {"empty tracks never pair", {{"Amb L", {}}, {"Amb R", {}}}, {}, {0, 1}},
        {"two tracks of one name with the same clips",
         {{"DX", layout(3, {}, "X")}, {"DX", layout(3, {}, "X")}},
         {},
         {}},
        {"two tracks of one name with numbered takes",
         {{"DX ", takesLow}, {"DX", takesHigh}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        const StereoDetection detection = detect(sessionTracks(c.tracks));
        EXPECT_EQ(detection.pairs, c.pairs) << c.what;
        EXPECT_EQ(detection.unresolved, c.unresolved) << c.what;
    }
}

// One clip of a multichannel export: `source` is the source's mob id.
Json sourceClip(const std::string& name, const std::string& source, std::int64_t start = 0) {
    // Length is fixed and start defaults to 0, so clips from different tracks line up unless a
    // case moves them. Tracks sharing a `source` look like channels of one recording.
    return {{"clip_name", name},
            {"mob_id", source},
            {"timeline_start_samples", start},
            {"duration_samples", second}};
}

Json exportedTrack(const std::string& name, Json clips, int channels = 1) {
    return {{"track_name", name},
            {"track_type", "audio"},
            {"track_channels", channels},
            {"clips", std::move(clips)}};
}

// The shapes editors export multichannel sources in: a track of more than two channels is
// never half of a pair, nor is a mono track carrying channel 3 or later of one source.
TEST(DetectStereoPairs, MultichannelSourcesAreNoLeftRightPairs) {
    using enum StereoPairSource;
    struct Case {
        const char* what;
        Json tracks;
        std::vector<StereoPair> pairs;
        std::set<std::size_t> unresolved;
    };
    // Sixteen tracks with the same clip name, source and position. Layout and names would let each
    // neighbouring couple pair, giving eight pairs; the source rule leaves {0, 1} because the
    // tracks from index 2 on carry channel 3 or later.
    Json resolve = Json::array({exportedTrack("Audio 3", {sourceClip("Interview", "src16")})});
    for (int channel = 1; channel < 16; ++channel)
        resolve.push_back(exportedTrack("Audio 3." + std::to_string(channel),
                                        {sourceClip("Interview", "src16")}));
    // Here the clip names count up with the channel, bbb-01 to bbb-08, which looks like numbered
    // takes. The shared source still limits the result to the first two tracks.
    Json composer = Json::array();
    for (int channel = 1; channel <= 8; ++channel)
        composer.push_back(exportedTrack("A" + std::to_string(channel),
                                         {sourceClip("bbb-0" + std::to_string(channel), "src6")}));
    Json clipSaysEight = exportedTrack("Music", {sourceClip("Score", "m1")});
    // The track itself says one channel and the clip says eight. Either count above two must keep
    // the track out of a pair.
    clipSaysEight["clips"][0]["channel_count"] = 8;
    Json clipSaysEightToo = exportedTrack("Music 2", {sourceClip("Score", "m2")});
    clipSaysEightToo["clips"][0]["channel_count"] = 8;
    // Channels of a source are counted per position. In the case with tracks A to D the source
    // occurs four times, but twice at 0 and twice at ten seconds, so both couples pair. A 5.1
    // track named "Amb L" cannot be a half, which leaves its would-be partner unresolved along
    // with it.
    const Case cases[] = {
        {"16 mono channels of one source pair their first two alone", resolve, {{0, 1, clips}}, {}},
        {"8 mono tracks of one source", composer, {{0, 1, clips}}, {}},
        {"two neighbouring 5.1 tracks",
         Json::array({exportedTrack("5.1 A", {sourceClip("Mix", "a")}, 6),
                      exportedTrack("5.1 B", {sourceClip("Mix", "b")}, 6)}),
         {},
         {}},
        {"two 7.1 tracks known by their clips",
         Json::array({clipSaysEight, clipSaysEightToo}),
         {},
         {}},
        {"a 5.1 track named Amb L beside Amb R",
         Json::array({exportedTrack("Amb L", {sourceClip("Amb", "a")}, 6),
                      exportedTrack("Amb R", {sourceClip("Amb", "b")})}),
         {},
         {0, 1}},
        {"the two channels of one stereo source",
         Json::array({exportedTrack("Audio 1", {sourceClip("Take", "s")}),
                      exportedTrack("Audio 1.1", {sourceClip("Take", "s")})}),
         {{0, 1, clips}},
         {}},
        {"one source three times at other places is no multichannel source",
         Json::array({exportedTrack("A", {sourceClip("Take", "s", 0)}),
                      exportedTrack("B", {sourceClip("Take", "s", 0)}),
                      exportedTrack("C", {sourceClip("Take", "s", 10 * second)}),
                      exportedTrack("D", {sourceClip("Take", "s", 10 * second)})}),
         {{0, 1, clips}, {2, 3, clips}},
         {}},
        {"Logic's -L and -R tracks",
         Json::array({exportedTrack("Vox-L", {sourceClip("Vox", "l")}),
                      exportedTrack("Vox-R", {sourceClip("Vox", "r")})}),
         {{0, 1, name}},
         {}},
        {"Pro Tools' .L-01 and .R-01 clips",
         Json::array(
             {exportedTrack("Audio 2", {sourceClip("stereo-identif-04.L-01", "l1"),
                                        sourceClip("stereo-identif-04.L-02", "l2", 10 * second)}),
              exportedTrack("Audio 2.1",
                            {sourceClip("stereo-identif-04.R-01", "r1"),
                             sourceClip("stereo-identif-04.R-02", "r2", 10 * second)})}),
         {{0, 1, clips}},
         {}},
    };
    for (const Case& c : cases) {
        const StereoDetection detection = detect(c.tracks);
        EXPECT_EQ(detection.pairs, c.pairs) << c.what;
        EXPECT_EQ(detection.unresolved, c.unresolved) << c.what;
    }
}

TEST(DetectStereoPairs, ReadsTheDescriptionsKeys) {
    // Rows sorted by start, fractional positions cut, absent and null keys read as defaults.
    const Json tracks = Json::parse(R"([
        {"track_name": "Amb L", "track_type": "audio", "clips": [
            {"timeline_start_samples": 480000.9, "duration_samples": 48000},
            {"timeline_start_samples": 0, "duration_samples": 48000.5, "clip_name": null}]},
        {"track_name": "Amb R", "track_type": "audio", "channel": null, "clips": [
            {"timeline_start_samples": 0, "duration_samples": 48000},
            {"timeline_start_samples": 480000, "duration_samples": 48000}]},
        {"track_type": "audio"},
        {"track_name": null, "track_type": "audio", "clips": null}
    ])");
    // Sorting is what makes this pair. Read in file order, the left track's 480000 would come
    // before its 0, the walk would match one row of two, and four fifths would be missed. The two
    // tracks without name or clips are accepted and appear in neither result.
    const StereoDetection detection = detect(tracks);
    EXPECT_EQ(detection.pairs, (std::vector<StereoPair>{{0, 1, StereoPairSource::name}}));
    EXPECT_TRUE(detection.unresolved.empty());
}

// A value of the wrong type raises an error for the whole call instead of being skipped or read as
// a default, unlike the null and absent keys above. A boolean is not accepted as a number, nor is
// a string of digits.
TEST(DetectStereoPairs, AWrongTypeFailsTheCall) {
    const char* const bad[] = {
        R"({"tracks": []})",
        R"([{"track_name": 7, "track_type": "audio"}])",
        R"([{"track_name": "A", "track_type": "audio", "clips": {}}])",
        R"([{"track_name": "A", "track_type": "audio", "clips": [{"clip_name": 1}]}])",
        R"([{"track_name": "A", "track_type": "audio",
             "clips": [{"timeline_start_samples": "0"}]}])",
        R"([{"track_name": "A", "track_type": "audio",
             "clips": [{"duration_samples": true}]}])",
    };
    for (const char* text : bad)
        EXPECT_THROW(detect(Json::parse(text)), ClassificationTypeError) << text;
    // 1e300 is a valid JSON number but does not fit in a 64-bit sample position. Converting it
    // unchecked would be undefined behaviour in C++, so it has to be refused first.
    EXPECT_THROW(detect(Json::parse(R"([{"track_name": "A", "track_type":
        "audio", "clips": [{"timeline_start_samples": 1e300}]}])")),
                 ClassificationTypeError);
    // The type is checked even though this track has no clips to read.
    EXPECT_THROW(detect(Json::parse(R"([{"track_name": "A", "track_type": 5}])")),
                 ClassificationTypeError);
}

// Covers each outcome for the channel key: added, overwritten ("Lav_R" turns from left to right),
// cleared to null, left absent, and kept when it names no side, as with "center".
TEST(ApplyStereoPairNormalization, MarksPairsAndClearsUnprovenHints) {
    Json tracks = Json::parse(R"([
        {"track_name": "Boom_L", "track_type": "audio", "x": 1, "clips": []},
        {"track_name": "Lav_R", "channel": "left", "track_type": "audio", "clips": []},
        {"track_name": "Amb L", "track_type": "audio", "clips": []},
        {"track_name": "Amb R", "track_type": "audio", "clips": []},
        {"track_name": "FX_L", "channel": "left", "track_type": "audio", "clips": []},
        {"track_name": "Wind R", "track_type": "audio", "clips": []},
        {"track_name": "Odd R", "channel": "center", "track_type": "audio", "clips": []}
    ])");
    // The clips in this JSON are empty, so detection would find no pair here; the function has to
    // act on what it is handed. The ids come from the track indexes and not from the order of this
    // list: {0, 1} is second but becomes sp-0-1.
    const StereoDetection detection{
        .unresolved = {4, 5, 6},
        .pairs = {{2, 3, StereoPairSource::name}, {0, 1, StereoPairSource::clips}}};
    QStringList lines;
    testing_support::onTracks(tracks, [&](auto& t) {
        applyStereoPairNormalization(t, detection,
                                     [&](const QString& line) { lines.append(line); });
    });

    const Json expected = Json::parse(R"([
        {"track_name": "Boom_L", "track_type": "audio", "x": 1, "clips": [],
         "stereo_pair_id": "sp-0-1", "channel": "left"},
        {"track_name": "Lav_R", "channel": "right", "track_type": "audio", "clips": [],
         "stereo_pair_id": "sp-0-1"},
        {"track_name": "Amb L", "track_type": "audio", "clips": [],
         "stereo_pair_id": "sp-2-3", "channel": "left"},
        {"track_name": "Amb R", "track_type": "audio", "clips": [],
         "stereo_pair_id": "sp-2-3", "channel": "right"},
        {"track_name": "FX_L", "channel": null, "track_type": "audio", "clips": []},
        {"track_name": "Wind R", "track_type": "audio", "clips": []},
        {"track_name": "Odd R", "channel": "center", "track_type": "audio", "clips": []}
    ])");
    // An overwritten channel keeps its old place, as in "Lav_R", while new keys go to the end with
    // stereo_pair_id before channel.
    EXPECT_EQ(tracks.dump(), expected.dump()); // key order included
    // The pair found by name is not logged, and neither is an unresolved track that had no side
    // hint to clear. Lines are expected for the pair found by clips and for "FX_L".
    EXPECT_EQ(lines, (QStringList{
                         R"(Stereo pair: "Boom_L" + "Lav_R" (names kept, paired as sp-0-1))",
                         R"(Cleared unproven channel hint on "FX_L" (no confirmed stereo partner))",
                     }));
}

Track modelTrack(const QString& name, Category category, TrackOptions options = {},
                 MediaType mediaType = MediaType::audio) {
    // The prefix makes this name differ from the track's own, so the expected left and right
    // values prove which of the two a pair reports. Blanks are kept: "Boom A " becomes "pt:Boom A
    // ".
    if (!options.proToolsName)
        options.proToolsName = QStringLiteral("pt:") + name;
    return Track(name, category, mediaType, 1, std::move(options));
}

// Tracks sharing a pair id are joined first, and the remaining audio tracks are then paired by
// name. An id held by three tracks gives no pair, nor does one whose second track is video.
TEST(StereoPairsFromTracks, ClassifiedPairsFirstThenNamePairs) {
    struct Expected {
        QString base;
        Category category;
        QString left;
        QString right;
    };
    struct Case {
        const char* what;
        QList<Track> tracks;
        std::vector<Expected> pairs;
    };
    const auto pairId = [](const char* id, std::optional<QString> channel = std::nullopt) {
        return TrackOptions{.channel = std::move(channel), .stereoPairId = QString(id)};
    };
    // The base loses its side mark and outer blanks, so "Dlg_L" gives "Dlg". The category is not
    // simply the left side's: "Cam L" is video and "Cam R" is others, and the pair becomes others
    // because video has no place in the order. Mus precedes Amb since "Mus_R" is the first track,
    // even though its left side appears later.
    const Case cases[] = {
        {"a classified pair, the left by its channel",
         {modelTrack("Boom B", Category::sfx, pairId("p", "right")),
          modelTrack("Boom A ", Category::speech, pairId("p", "left"))},
         {{"Boom A", Category::speech, "pt:Boom A ", "pt:Boom B"}}},
        {"a classified pair without channels, the first is left",
         {modelTrack("Dlg_L", Category::music, pairId("p")),
          modelTrack("Other", Category::unknown, pairId("p"))},
         {{"Dlg", Category::music, "pt:Dlg_L", "pt:Other"}}},
        {"a group of three",
         {modelTrack("X", Category::sfx, pairId("p")), modelTrack("Y", Category::sfx, pairId("p")),
          modelTrack("Z", Category::sfx, pairId("p"))},
         {}},
        {"name pairs in order of first appearance, case kept",
         {modelTrack("Mus_R", Category::others), modelTrack("Amb l ", Category::unknown),
          modelTrack("Mus_L", Category::others), modelTrack("Amb R", Category::others)},
         {{"Mus", Category::others, "pt:Mus_L", "pt:Mus_R"},
          {"Amb", Category::unknown, "pt:Amb l ", "pt:Amb R"}}},
        {"a later track of one side replaces an earlier one",
         {modelTrack("Amb L", Category::sfx), modelTrack("Amb L", Category::speech),
          modelTrack("Amb R", Category::sfx)},
         {{"Amb", Category::speech, "pt:Amb L", "pt:Amb R"}}},
        {"classified tracks are not paired again by name",
         {modelTrack("Amb L", Category::sfx, pairId("p")),
          modelTrack("Amb R", Category::sfx, pairId("p")), modelTrack("Amb R", Category::sfx)},
         {{"Amb", Category::sfx, "pt:Amb L", "pt:Amb R"}}},
        {"video tracks take no part",
         {modelTrack("Pic L", Category::video, {}, MediaType::video),
          modelTrack("Pic R", Category::sfx),
          modelTrack("V", Category::video, pairId("v"), MediaType::video),
          modelTrack("W", Category::sfx, pairId("v"))},
         {}},
        {"a category outside the order comes last",
         {modelTrack("Cam L", Category::video), modelTrack("Cam R", Category::others)},
         {{"Cam", Category::others, "pt:Cam L", "pt:Cam R"}}},
    };
    for (const Case& c : cases) {
        const QList<ProjectStereoPair> pairs = stereoPairsFromTracks(c.tracks);
        // Stops at a wrong count, because the loop indexes both lists and would otherwise read
        // past the end of the shorter one. The casts bridge Qt's signed sizes and the unsigned
        // ones of std::vector.
        ASSERT_EQ(static_cast<std::size_t>(pairs.size()), c.pairs.size()) << c.what;
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            const ProjectStereoPair& pair = pairs[static_cast<qsizetype>(i)];
            EXPECT_EQ(pair.base, c.pairs[i].base) << c.what;
            EXPECT_EQ(pair.category, c.pairs[i].category) << c.what;
            EXPECT_EQ(pair.left, c.pairs[i].left) << c.what;
            EXPECT_EQ(pair.right, c.pairs[i].right) << c.what;
        }
    }
}

} // namespace
} // namespace mirelo
