// The stages of classification that run without the classifier program or the engine: base-name
// duplicates of side pairs, side hints, sync references, the clip tasks, the decisions and the
// type checks of the description.
#include "core/classification/classification_stages.h"
#include "core/classification/description_fields.h"
#include "stage_log.h"

#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using Json = nlohmann::ordered_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::expectLeftAlone;
using testing_support::ofTracks;
using testing_support::onDescription;
using testing_support::onTracks;
using testing_support::Recorder;

// The start and duration are always JSON integers here; tests that need another type or a missing
// field build the clip by hand.
Json clip(const char* name, std::int64_t start, std::int64_t duration) {
    return Json{
        {"clip_name", name}, {"timeline_start_samples", start}, {"duration_samples", duration}};
}

Json track(const char* name, Json clips, const char* type = "audio") {
    return Json{{"track_name", name}, {"track_type", type}, {"clips", std::move(clips)}};
}

// A track without a name gives an empty string instead of throwing, so the list keeps one entry
// per track.
std::vector<std::string> trackNames(const Json& tracks) {
    std::vector<std::string> names;
    for (const Json& t : tracks)
        names.push_back(t.value("track_name", std::string()));
    return names;
}

// Shared by both sides of a pair. A base-track clip counts as lying on the sides when its start
// and its duration both match one of these; the tests give base clips other names to show that the
// name plays no part.
const Json sideClips = Json::array({clip("Dlg_01", 0, 48000), clip("Dlg_02", 96000, 24000)});

// The only base clip, 24000 samples at 96000, matches the second side clip although it is called
// Boom_01. The sides also hold a clip at 0 that the base lacks, so the base needs to be covered by
// the sides, not equal to them.
TEST(BaseNameDuplicates, ATrackWhoseClipsAllLieOnTheSidesIsDropped) {
    Json tracks = Json::array({track("Dialog", Json::array({clip("Boom_01", 96000, 24000)})),
                               track("Dialog_L", sideClips), track("Dialog_R", sideClips),
                               track("Music", Json::array({clip("Cue", 0, 10)}))});
    Recorder log;
    onTracks(tracks, [&](auto& t) { dropBaseNameDuplicates(t, log.fn()); });
    EXPECT_THAT(trackNames(tracks), ElementsAre("Dialog_L", "Dialog_R", "Music"));
    EXPECT_THAT(log.lines, ElementsAre("[Classification] Dropping duplicate base-name track "
                                       "\"Dialog\" (clips already on L/R pair)"));
}

// The opposite outcome: one clip that cannot be matched is enough to keep the whole track, which
// then gets a suffix so that its name no longer equals the base name of the pair.
TEST(BaseNameDuplicates, ARecordingOfItsOwnIsKeptAndRenamed) {
    struct Case {
        const char* what;
        Json base;
        Json sides;
        const char* renamed;
    };
    // In the first case the clip at 0 matches but the one at 5000 does not. In the second both
    // starts match, yet 40000 samples against 48000 makes the first clip a different one. The
    // start of 0.5 is kept rather than rounded to the side clip at 0.
    const Case cases[] = {
        {"a clip at a start the sides lack",
         track("Dialog", Json::array({clip("Boom_01", 0, 48000), clip("Boom_02", 5000, 10)})),
         sideClips, "Dialog (Mono)"},
        {"the same starts, other lengths: a separate boom cut at the same points",
         track("Dialog", Json::array({clip("Boom_01", 0, 40000), clip("Boom_02", 96000, 24000)})),
         sideClips, "Dialog (Mono)"},
        {"a start that is no integer cannot be shown to lie on the sides",
         track("Dialog", Json::array({Json{{"clip_name", "x"},
                                           {"timeline_start_samples", 0.5},
                                           {"duration_samples", 48000}}})),
         sideClips, "Dialog (Mono)"},
        {"sides without clips",
         track("Dialog", Json::array({clip("Boom_01", 0, 48000)})), Json::array(),
         "Dialog (Mono)"},
        {"a stereo track", [] {
             // The start of 7 matches no side clip, so the track is kept as in the other cases;
             // the channel count of 2 is what turns the suffix from Mono into Stereo.
             Json t = track("Dialog", Json::array({clip("Boom_01", 7, 48000)}));
             t["channel_count"] = 2;
             return t;
         }(),
         sideClips, "Dialog (Stereo)"},
    };
    for (const Case& c : cases) {
        // The sides are written "dialog.l" and "DIALOG.R" against a base of "Dialog", so each case
        // also shows that a dot works as separator and that letter case is ignored.
        Json tracks = Json::array({c.base, track("dialog.l", c.sides), track("DIALOG.R", c.sides)});
        Recorder log;
        onTracks(tracks, [&](auto& t) { dropBaseNameDuplicates(t, log.fn()); });
        // Stops here on a wrong size, since the checks below index into the list.
        ASSERT_EQ(tracks.size(), 3u) << c.what;
        EXPECT_EQ(tracks[0]["track_name"], c.renamed) << c.what;
        // The name from before the rename stays available in pt_track_name.
        EXPECT_EQ(tracks[0]["pt_track_name"], "Dialog") << c.what;
        EXPECT_EQ(tracks[0]["clips"], c.base["clips"]) << c.what;
        EXPECT_THAT(log.lines,
                    ElementsAre(QStringLiteral("[Classification] Renamed \"Dialog\" → \"%1\" (has "
                                               "unique clips, L/R pair exists)")
                                    .arg(QString::fromUtf8(c.renamed))))
            << c.what;
    }
}

// Both tracks called Amb go, the one with an empty clip list and the one with no clips field at
// all. Ambience stays, because sharing the first letters with the pair is not enough to be its
// base name.
TEST(BaseNameDuplicates, EmptyBaseTracksGoAndOtherTracksStay) {
    Json tracks = Json::array({track("Amb", Json::array()), Json{{"track_name", "Amb"}},
                               track("Amb_L", sideClips), track("Amb_R", sideClips),
                               track("Ambience", Json::array({clip("a", 1, 1)}))});
    Recorder log;
    onTracks(tracks, [&](auto& t) { dropBaseNameDuplicates(t, log.fn()); });
    EXPECT_THAT(trackNames(tracks), ElementsAre("Amb_L", "Amb_R", "Ambience"));
    // No side names: nothing is looked at.
    Json plain = Json::array({track("Dialog", Json::array()), track("Music", Json::array())});
    // An empty track is dropped only as the base of a pair; here Dialog is just as empty but has
    // no sides, so it stays.
    onTracks(plain, [&](auto& t) { dropBaseNameDuplicates(t, log.fn()); });
    EXPECT_EQ(plain.size(), 2u);
}

// The side is given by the channel field and not by the track name, which is what the pairing
// works from.
Json hinted(const char* name, const char* side, Json clips) {
    Json t = track(name, std::move(clips));
    t["channel"] = side;
    return t;
}

TEST(SideHints, TracksWhoseClipsAreTheSameRecordingArePaired) {
    Json tracks =
        Json::array({hinted("A", "left", Json::array({clip("Amb_01.L", 0, 10)})),
                     hinted("B", "right", Json::array({clip("Amb_01.R", 0, 10)})),
                     hinted("C", "left", Json::array({clip("Amb-3", 0, 10), clip("x_r", 0, 1)})),
                     hinted("D", "right", Json::array({clip("x.L", 0, 1), clip("AMB-4", 0, 10)})),
                     hinted("E", "left", Json::array({clip("x-1.L", 0, 10)})),
                     hinted("F", "right", Json::array({clip("x-2.R", 0, 10)})),
                     hinted("Amb_L", "left", Json::array()), hinted("G", "left", Json::array()),
                     hinted("H", "right", Json::array()), hinted("I", "right", Json::array())});
    Recorder log;
    onTracks(tracks, [&](auto& t) { pairSideHintedTracks(t, log.fn()); });
    // A pair takes its base name from the left track, so B becomes A_R and H becomes G_R. The
    // order of the tracks does not change.
    EXPECT_THAT(trackNames(tracks),
                ElementsAre("A_L", "A_R", "C_L", "C_R", "E", "F", "Amb_L", "G_L", "G_R", "I"));
    // The right track loses its own name in the rename, so pt_track_name is where B and H can
    // still be found.
    EXPECT_EQ(tracks[1]["pt_track_name"], "B");
    EXPECT_EQ(tracks[8]["pt_track_name"], "H");
    // Index 4 is E, which was not paired; the field is added only on a rename.
    EXPECT_FALSE(tracks[4].contains("pt_track_name"));
    EXPECT_EQ(log.lines.first(), "[Classification] Paired stereo: \"A_L\" + \"A_R\"");
    EXPECT_EQ(log.lines.size(), 3);
}

// Two left tracks have no right one to go with, and "center" counts as neither side. The
// comparison is made after decoding and encoding, so it also shows that this round trip adds no
// fields.
TEST(SideHints, NothingHappensWithoutBothSides) {
    Json tracks =
        Json::array({hinted("A", "left", Json::array()), hinted("B", "left", Json::array()),
                     hinted("C", "center", Json::array())});
    expectLeftAlone(tracks, [](Json& json, const PrintFn& print) {
        onTracks(json, [&](auto& t) { pairSideHintedTracks(t, print); });
    });
}

// The words must stand on their own: "2 Pop" matches, but "32 pop songs" and "K2 Pop Hit" do not,
// although both contain "2 pop". Case, underscores and a number after a hyphen do not prevent a
// match.
TEST(SyncReferences, ArePinnedAsOthersOnAudioTracksOnly) {
    Json tracks =
        Json::array({track("Dx", Json::array({clip("2 Pop", 0, 1), clip("BARS_AND_TONE", 1, 1),
                                              clip("32 pop songs", 2, 1), clip("K2 Pop Hit", 3, 1),
                                              clip("Slate-12", 4, 1)})),
                     track("Pic", Json::array({clip("2 pop", 0, 1)}), "video")});
    Recorder log;
    // Captured by reference because onTracks returns nothing; the count covers clips 0, 1 and 4
    // and leaves out the "2 pop" on the video track.
    int pinned = 0;
    onTracks(tracks, [&](auto& t) { pinned = pinSyncReferences(t, log.fn()); });
    EXPECT_EQ(pinned, 3);
    const Json& clips = tracks[0]["clips"];
    for (int i : {0, 1, 4}) {
        EXPECT_EQ(clips[i]["classification"], "others");
        EXPECT_EQ(clips[i]["pinned"], true);
        EXPECT_EQ(clips[i]["decided_by"], "pinned:sync-reference");
    }
    for (int i : {2, 3})
        EXPECT_FALSE(clips[i].contains("pinned")) << clips[i]["clip_name"];
    EXPECT_FALSE(tracks[1]["clips"][0].contains("pinned"));
    EXPECT_EQ(log.lines.first(),
              "[Classify] \"2 Pop\" pinned as sync reference (others, never moved)");
}

// Of the six audio clips only the pinned one gets no task, which leaves five, and the video track
// adds none. A clip without a usable path still gets a task, so that a later step can see it has
// no audio.
TEST(ClipTasks, OnePerUnpinnedAudioClipWithTheRangeOfASourceFile) {
    Json tracks = Json::array(
        {track("A",
               Json::array({Json{{"extracted_essence_path", "/x/e.wav"},
                                 {"extracted_wav_path", "/x/w.wav"},
                                 {"file_path", "/x/f.wav"},
                                 {"source_in_point", 10}},
                            Json{{"extracted_wav_path", "/x/w.wav"}, {"source_in_point", 10}},
                            Json{{"file_path", "/x/f.wav"},
                                 {"source_in_point", 10.9},
                                 {"source_out_point", 99}},
                            Json{{"clip_name", "no audio"}}, Json{{"extracted_essence_path", ""}},
                            Json{{"pinned", true}, {"file_path", "/x/p.wav"}}})),
         track("V", Json::array({Json{{"file_path", "/x/v.mov"}}}), "video")});
    // Decoded here rather than through ofTracks, because the tasks point at clips inside the
    // description; ofTracks would destroy it on return and leave those pointers dangling.
    auto decoded = decodeSessionDescription(Json{{"tracks", tracks}});
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    std::vector<DescribedTrack>& described = describedTracks(*decoded);
    const auto tasks = clipTasks(described);
    ASSERT_EQ(tasks.size(), 5u);
    // The essence path wins over the extracted WAV, and that wins over file_path. The in point of
    // 10 is ignored for both extracted files; a range is set only for file_path.
    EXPECT_EQ(tasks[0].path, "/x/e.wav");
    EXPECT_FALSE(tasks[0].start);
    EXPECT_EQ(tasks[1].path, "/x/w.wav");
    EXPECT_FALSE(tasks[1].start);
    EXPECT_EQ(tasks[2].path, "/x/f.wav");
    // The in point of 10.9 is cut down to the whole sample 10.
    EXPECT_EQ(tasks[2].start, 10);
    EXPECT_EQ(tasks[2].end, 99);
    // A clip with no path field and one with an empty essence path are treated alike.
    EXPECT_FALSE(tasks[3].hasAudio());
    EXPECT_FALSE(tasks[4].hasAudio());
    // Compares addresses: the task refers to the clip itself, not to a copy, so the clip list must
    // not be resized while tasks are in use.
    EXPECT_EQ(tasks[2].clip, &(*described[0].clips.mutableValue())[2]);
}

// Each track name comes before the names of its clips. The empty string stands for the clip that
// has no name, the repeated Dx and Boom are skipped, and neither Pic nor V1 appears because their
// track is video.
TEST(Names, AudioTrackAndClipNamesOnceInFirstSeenOrder) {
    const Json tracks = Json::array(
        {track("Dx", Json::array({clip("Boom", 0, 1), Json::object(), clip("Dx", 0, 1)})),
         track("Pic", Json::array({clip("V1", 0, 1)}), "video"),
         track("Boom", Json::array({clip("Boom", 0, 1)}))});
    EXPECT_THAT(ofTracks(tracks, [](auto& t) { return namesToRecognize(t); }),
                ElementsAre("Dx", "Boom", ""));
}

TEST(Decisions, AreWrittenIntoTheClipAndLogged) {
    Json tracks = Json::array(
        {track("Dialog", Json::array({Json{{"clip_name", "Scene 4"},
                                           {"subId", "fx-foley"},
                                           {"duration_seconds", 3},
                                           {"metadata", {{"bext_description", "zTRK1=LAV"}}}},
                                      Json{{"clip_name", "Ambience_03"}, {"subId", "fx-ambience"}},
                                      Json{{"clip_name", "2 pop"}, {"pinned", true}}})),
         track("Pic", Json::array({Json{{"clip_name", "V"}}}), "video")});
    // Only the track name is recognised, so this entry is the source of the engine-track evidence
    // for both clips that get decided.
    const RecognizedNames names{{"Dialog", {Category::speech, 0.9, "dx-sync-dialogue"}}};
    Recorder log;
    onTracks(tracks, [&](auto& t) { decideClips(t, names, 48000, log.fn()); });
    const Json& absolute = tracks[0]["clips"][0];
    EXPECT_EQ(absolute["classification"], "speech");
    EXPECT_EQ(absolute["subId"], "dx-sync-dialogue");
    EXPECT_EQ(absolute["decided_by"], "metadata:ztrk");
    // 99 is the margin stored for an absolute decision; the log line shows it as ∞.
    EXPECT_EQ(absolute["_margin"], 99.0);
    const Json& weak = tracks[0]["clips"][1];
    EXPECT_EQ(weak["classification"], "unknown");
    // An undecided clip loses the subId it came with. The first clip instead had fx-foley replaced
    // by the subId recognised for its track.
    EXPECT_FALSE(weak.contains("subId"));
    EXPECT_EQ(weak["decided_by"], "low-evidence");
    // The evidence is 1.0 for speech from the track against 0.5 for sfx from the clip name. The
    // difference of 0.5 is too small to decide on, hence unknown.
    EXPECT_DOUBLE_EQ(weak["_margin"].get<double>(), 0.5);
    // The pinned clip is passed over, and so is the video clip below; neither adds a log line.
    EXPECT_FALSE(tracks[0]["clips"][2].contains("decided_by"));
    EXPECT_FALSE(tracks[1]["clips"][0].contains("classification"));
    EXPECT_THAT(
        log.lines,
        ElementsAre("[Classify] \"Scene 4\" (Dialog) → speech/dx-sync-dialogue m=∞ via "
                    "metadata:ztrk :: metadata:ztrk ABSOLUTE speech | prior:engine-track "
                    "+1.0 speech",
                    "[Classify] \"Ambience_03\" (Dialog) → unknown m=0.5 via low-evidence :: "
                    "prior:clip-name:weak +0.5 sfx | prior:engine-track +1.0 speech"));
}

// Each message names the path to the wrong value with indexes counted from 0, then the type
// expected and the type found.
TEST(DescriptionTypes, AWrongTypeSaysWhereItStands) {
    struct Case {
        Json root;
        const char* message;
    };
    const Case shapes[] = {
        {Json::array(), "the session description must be a map, found array"},
        {Json{{"tracks", Json::object()}}, "tracks: expected a list, found object"},
        {Json::object(), "tracks: expected a list, found nothing"},
        {Json{{"tracks", Json::array({1})}}, "tracks[0]: expected a map, found number"},
        {Json{{"tracks", Json::array({Json{{"clips", "x"}}})}},
         "tracks[0].clips: expected a list, found string"},
        {Json{{"tracks", Json::array({Json{{"clips", Json::array({Json::object(), 3})}}})}},
         "tracks[0].clips[1]: expected a map, found number"},
        {Json{{"tracks", Json::array()}, {"session_info", 48000}},
         "session_info: expected a map, found number"},
        {Json{{"tracks", Json::array()}, {"session_info", {{"sample_rate", "48k"}}}},
         "session_info.sample_rate: expected a number, found string"},
    };
    for (const Case& c : shapes) {
        try {
            // onDescription writes its result back into its argument, and the case is const, so it
            // works on a copy.
            Json root = c.root;
            // Both accessors are called because decoding alone does not report everything: a root
            // without tracks decodes, and the missing list is reported only when the tracks are
            // asked for.
            onDescription(root, [](SessionDescription& d) {
                (void)describedTracks(d);
                (void)sessionSampleRate(d);
            });
            ADD_FAILURE() << "accepted " << c.root.dump();
        } catch (const ClassificationTypeError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    Json tracks =
        Json::array({track("Dx", Json::array({clip("a", 0, 1), Json{{"clip_name", 5}}}))});
    try {
        (void)ofTracks(tracks, [](auto& t) { return namesToRecognize(t); });
        ADD_FAILURE() << "a number as clip name was accepted";
    } catch (const ClassificationTypeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "tracks[0].clips[1].clip_name: expected text, found number");
    }
    // The clip at 5 is not on the empty sides, so the track is to be kept and renamed, and
    // choosing between Mono and Stereo needs the channel count. It must be an integer: 2.0 is
    // refused although its value is 2.
    Json floatChannels =
        Json::array({track("Dialog", Json::array({clip("a", 5, 1)})),
                     track("Dialog_L", Json::array()), track("Dialog_R", Json::array())});
    floatChannels[0]["channel_count"] = 2.0;
    EXPECT_THROW(
        onTracks(floatChannels, [](auto& t) { dropBaseNameDuplicates(t, [](const QString&) {}); }),
        ClassificationTypeError);
    // The roots below have no tracks, which does no harm because only the sample rate is read.
    const auto rateOf = [](const Json& root) {
        auto decoded = decodeSessionDescription(root);
        if (!decoded)
            throw ClassificationTypeError(decoded.error().toStdString());
        return sessionSampleRate(*decoded);
    };
    // The type is right here but the value is not: a rate of 0 is refused with the same exception.
    EXPECT_THROW((void)rateOf(Json{{"session_info", {{"sample_rate", 0}}}}),
                 ClassificationTypeError);
    // A null session_info counts as absent and gives the default of 48000. A rate written as
    // 44100.0 is accepted, unlike the channel count above.
    EXPECT_EQ(rateOf(Json{{"session_info", nullptr}}), 48000);
    EXPECT_EQ(rateOf(Json{{"session_info", {{"sample_rate", 44100.0}}}}), 44100);
}

} // namespace
} // namespace mirelo
