// Timeline reorganisation by category: the golden sessions, and the helpers it shares with
// the sub-category stage.
#include "core/classification/timeline_reorganisation.h"
#include "golden_cases.h"
#include "stage_log.h"

#include <gtest/gtest.h>

#include <random>

namespace mirelo {
namespace {

GOLDEN_CASE_TESTS(ReorganisationGolden, "reorganisation");

// The helpers and the stage on clips, tracks and descriptions written as JSON: each decodes,
// calls the typed function of the same name and encodes back what it edits. These hide the
// typed functions in this file.
using testing_support::describedClips;

bool checkCollision(const Json& clip, const Json& clips) {
    return mirelo::checkCollision(describedClips(Json::array({clip})).front(),
                                  describedClips(clips));
}

std::optional<QString> extractSceneName(const Json& clip) {
    return mirelo::extractSceneName(describedClips(Json::array({clip})).front());
}

OrganizerStereoPairs organizerStereoPairs(const Json& tracks) {
    return testing_support::ofTracks(tracks,
                                     [](auto& t) { return mirelo::organizerStereoPairs(t); });
}

void reorganizeTimeline(Json& session, const PrintFn& print) {
    testing_support::onDescription(session, [&](auto& s) { mirelo::reorganizeTimeline(s, print); });
}

void reorganizeTimeline(Json& session, const OrganizerStereoPairs& pairs, const PrintFn& print) {
    testing_support::onDescription(session,
                                   [&](auto& s) { mirelo::reorganizeTimeline(s, pairs, print); });
}

Json clipAt(std::int64_t start, std::int64_t duration) {
    return Json{
        {"clip_name", "c"}, {"timeline_start_samples", start}, {"duration_samples", duration}};
}

struct CollisionCase {
    std::int64_t start;
    std::int64_t duration;
    bool collides;
};

class Collision : public ::testing::TestWithParam<CollisionCase> {};

// Against one clip covering [100, 200).
TEST_P(Collision, AgainstOneClip) {
    const auto& c = GetParam();
    const Json clips = Json::array({clipAt(100, 100)});
    EXPECT_EQ(checkCollision(clipAt(c.start, c.duration), clips), c.collides)
        << c.start << "+" << c.duration;
}

INSTANTIATE_TEST_SUITE_P(Cases, Collision,
                         ::testing::Values(CollisionCase{0, 100, false},   // ends where it starts
                                           CollisionCase{200, 50, false},  // starts where it ends
                                           CollisionCase{0, 101, true},    // one sample inside
                                           CollisionCase{199, 10, true},   // last sample
                                           CollisionCase{120, 10, true},   // inside
                                           CollisionCase{50, 300, true},   // around it
                                           CollisionCase{150, 0, true},    // empty, inside
                                           CollisionCase{100, 0, false})); // empty, at its start

TEST(Collision, NeedsIntegerStartsAndDurations) {
    const Json clips = Json::array({clipAt(100, 100)});
    Json noDuration = clipAt(0, 10);
    noDuration.erase("duration_samples");
    EXPECT_THROW(checkCollision(noDuration, clips), ClassificationTypeError);
    Json fractional = clipAt(0, 10);
    fractional["timeline_start_samples"] = 1.5;
    EXPECT_THROW(checkCollision(fractional, clips), ClassificationTypeError);
    EXPECT_THROW(checkCollision(clipAt(0, 10), Json::array({noDuration})), ClassificationTypeError);
}

// The placement keeps its tracks' clips sorted and looks only near a new clip; it must answer
// exactly as the plain test over the whole list does, empty and negative durations included.
TEST(Collision, PlacedClipsAnswerAsThePlainTest) {
    std::mt19937 random(41);
    const auto between = [&](int low, int high) {
        return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    };
    for (int round = 0; round < 200; ++round) {
        PlacedClips placed;
        Json clips = Json::array();
        for (int i = 0; i < 30; ++i) {
            const Json clip = clipAt(between(0, 1000), between(-5, 120));
            const std::int64_t start = clip["timeline_start_samples"];
            const std::int64_t duration = clip["duration_samples"];
            ASSERT_EQ(placed.collides(start, duration), checkCollision(clip, clips))
                << "round " << round << ", clip " << start << "+" << duration;
            // Fill as the placement does: only what fits, but now and then a clip regardless.
            if (!checkCollision(clip, clips) || between(0, 4) == 0) {
                placed.insert(start, duration);
                clips.push_back(clip);
            }
        }
    }
}

TEST(SceneName, FromRecorderMetadataThenBroadcastDescription) {
    struct Case {
        Json metadata;
        std::optional<QString> scene;
    };
    const std::vector<Case> cases{
        {Json{{"SCENE", "  INT KITCHEN "}}, QStringLiteral("INT KITCHEN")},
        {Json{{"SCENE", "  "}, {"bext_description", "zSCENE=12A\r\nzTAKE=3\r\n"}},
         QStringLiteral("12A")},
        // The last line needs no line end: `$` is the end of the whole text.
        {Json{{"bext_description", "zTAKE=3\r\nzSCENE= EXT ROAD "}}, QStringLiteral("EXT ROAD")},
        // A bare LF ends no line for this pattern, and `.` does not cross it.
        {Json{{"bext_description", "zSCENE=12A\nzTAKE=3"}}, std::nullopt},
        {Json{{"bext_description", "zSCENE=\r\n"}}, std::nullopt},
        {Json{{"SCENE", 12}}, std::nullopt},
        {Json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        const Json clip{{"clip_name", "c"}, {"metadata", c.metadata}};
        EXPECT_EQ(extractSceneName(clip), c.scene) << c.metadata.dump();
    }
    EXPECT_EQ(extractSceneName(Json{{"clip_name", "c"}}), std::nullopt);
}

TEST(TitleCase, PiecesBetweenWhiteSpace) {
    EXPECT_EQ(titleCase(QStringLiteral("int kitchen")), QStringLiteral("Int Kitchen"));
    EXPECT_EQ(titleCase(QStringLiteral("INT   kITCHEN\tday")), QStringLiteral("Int Kitchen Day"));
    EXPECT_EQ(titleCase(QStringLiteral(" ext")), QStringLiteral(" Ext"));
    EXPECT_EQ(titleCase(QStringLiteral("écurie")), QStringLiteral("Écurie"));
    EXPECT_EQ(titleCase(QString()), QString());
}

TEST(CategoryTrackName, FullMatchOnly) {
    for (const char* name : {"SPEECH", "SFX 3", "MUSIC 4_L", "OTHERS 12_R", "UNKNOWN_L"})
        EXPECT_TRUE(isCategoryTrackName(QString::fromUtf8(name))) << name;
    for (const char* name : {"Sfx 3", "SFX 3 ", "SFX 3_L_R", "DX 1", "SFX3", "Dialog 1", "SFX 3_l"})
        EXPECT_FALSE(isCategoryTrackName(QString::fromUtf8(name))) << name;
}

Json audioTrack(const char* name) {
    return Json{{"track_name", name}, {"track_type", "audio"}, {"clips", Json::array()}};
}

TEST(OrganizerStereoPairs, NamePairsThenIdPairs) {
    Json tracks = Json::array({
        audioTrack("Amb_L"),      // 0
        audioTrack("Mix"),        // 1
        audioTrack("amb_R"),      // 2
        audioTrack("Room.L"),     // 3: no right side
        audioTrack("Boom"),       // 4
        audioTrack("Lav"),        // 5
        audioTrack("Amb_R"),      // 6: a later right replaces
        audioTrack("Wide Left"),  // 7
        audioTrack("Wide Right"), // 8
    });
    tracks[4]["stereo_pair_id"] = "sp-4-5";
    tracks[5]["stereo_pair_id"] = "sp-4-5";
    tracks[5]["channel"] = "left";
    // Already paired by name: no id pair.
    tracks[7]["stereo_pair_id"] = "sp-7-8";
    tracks[8]["stereo_pair_id"] = "sp-7-8";
    Json video = audioTrack("Video_L");
    video["track_type"] = "video";
    tracks.push_back(video);

    const OrganizerStereoPairs stereo = organizerStereoPairs(tracks);
    ASSERT_EQ(stereo.pairs.size(), 3u);
    EXPECT_EQ(stereo.pairs[0].first, QStringLiteral("name:amb"));
    EXPECT_EQ(stereo.pairs[0].second.l, 0u); // Amb_L
    EXPECT_EQ(stereo.pairs[0].second.r, 6u); // Amb_R
    EXPECT_EQ(stereo.pairs[1].first, QStringLiteral("name:wide"));
    EXPECT_EQ(stereo.pairs[2].first, QStringLiteral("id:sp-4-5"));
    EXPECT_EQ(stereo.pairs[2].second.l, 5u); // Lav
    EXPECT_EQ(stereo.pairs[2].second.r, 4u); // Boom

    ASSERT_NE(stereo.sideOf(4), nullptr);
    EXPECT_FALSE(stereo.sideOf(4)->isLeft);
    EXPECT_TRUE(stereo.sideOf(7)->isLeft);
    EXPECT_EQ(stereo.sideOf(2), nullptr); // amb_R
    EXPECT_EQ(stereo.sideOf(3), nullptr); // Room.L
    EXPECT_EQ(stereo.sideOf(9), nullptr); // Video_L
}

// Two tracks of one name that the detection paired by their clips are told apart by their
// place: one left, one right.
TEST(OrganizerStereoPairs, TracksOfOneNameKeepTheirOwnSides) {
    Json tracks = Json::array({audioTrack("DX"), audioTrack("DX")});
    tracks[0]["stereo_pair_id"] = "sp-0-1";
    tracks[1]["stereo_pair_id"] = "sp-0-1";
    tracks[0]["channel"] = "left";
    tracks[1]["channel"] = "right";
    const OrganizerStereoPairs stereo = organizerStereoPairs(tracks);
    ASSERT_EQ(stereo.pairs.size(), 1u);
    ASSERT_NE(stereo.sideOf(0), nullptr);
    ASSERT_NE(stereo.sideOf(1), nullptr);
    EXPECT_TRUE(stereo.sideOf(0)->isLeft);
    EXPECT_FALSE(stereo.sideOf(1)->isLeft);
}

TEST(OrganizerStereoPairs, SuffixesOfDifferentFamiliesShareTheBaseName) {
    // The key is the base name alone, so "Amb_Left" and "Amb.R" form one pair.
    const Json tracks = Json::array({audioTrack("Amb_Left"), audioTrack("Amb.R")});
    const OrganizerStereoPairs stereo = organizerStereoPairs(tracks);
    ASSERT_EQ(stereo.pairs.size(), 1u);
    EXPECT_EQ(stereo.pairs[0].first, QStringLiteral("name:amb"));
}

TEST(ReorganizeTimeline, MovesTheClipsOfAPairByThePairsItIsHanded) {
    // Music on both halves of an sfx pair moves to a new pair of music tracks, whether the
    // stage pairs the tracks itself or is handed the pairs of the same tracks.
    Json session{{"session_info", {{"sample_rate", 48000}}}, {"tracks", Json::array()}};
    for (const char* name : {"Amb_L", "Amb_R"}) {
        Json track = audioTrack(name);
        track["classification"] = "sfx";
        track["clips"] = Json::array({Json{{"clip_name", "Wind"},
                                           {"classification", "sfx"},
                                           {"timeline_start_samples", 0},
                                           {"duration_samples", 48000}},
                                      Json{{"clip_name", "Cue"},
                                           {"classification", "music"},
                                           {"timeline_start_samples", 480000},
                                           {"duration_samples", 480000}}});
        session["tracks"].push_back(track);
    }
    const PrintFn quiet = [](const QString&) {};
    Json paired = session;
    reorganizeTimeline(paired, quiet);
    Json handed = session;
    reorganizeTimeline(handed, organizerStereoPairs(session["tracks"]), quiet);

    std::vector<std::string> names;
    for (const Json& track : paired["tracks"])
        names.push_back(track.value("track_name", ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Amb_L", "Amb_R", "MUSIC 1_L", "MUSIC 1_R"}));
    EXPECT_EQ(handed, paired);
}

TEST(ReorganizeTimeline, RejectsDescriptionsOfTheWrongShape) {
    const PrintFn quiet = [](const QString&) {};
    Json notList{{"tracks", Json::object()}};
    EXPECT_THROW(reorganizeTimeline(notList, quiet), ClassificationTypeError);
    Json noCategory{{"tracks", Json::array({audioTrack("Boom")})}};
    EXPECT_THROW(reorganizeTimeline(noCategory, quiet), ClassificationTypeError);
    Json badStart{{"tracks", Json::array({audioTrack("Boom")})}};
    badStart["tracks"][0]["classification"] = "speech";
    badStart["tracks"][0]["clips"].push_back(
        Json{{"clip_name", "a"}, {"classification", "speech"}, {"timeline_start_samples", "0"}});
    EXPECT_THROW(reorganizeTimeline(badStart, quiet), ClassificationTypeError);
}

} // namespace
} // namespace mirelo
