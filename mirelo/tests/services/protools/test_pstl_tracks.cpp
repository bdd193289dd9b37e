// The Pro Tools service's edits of the open session against the stand-in (in this process):
// deleting and creating tracks, the import marker, clip selection, spot and scrolling.

#include "common/build_paths.hpp"
#include "services/protools/pstl_service.h"

#include "pstl_standin_test.h"

#include <gmock/gmock.h>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

class PstlTracksTest : public test::PstlStandinTest {
protected:
    // The limits are set before the base SetUp so that whatever it builds from them sees these
    // values. The log is cleared last, because whatever the base sends while setting up would
    // otherwise show up in commands().
    void SetUp() override {
        callLimit = 3s;
        importLimit = 60s;
        PstlStandinTest::SetUp();
        control({{"action", "clear_request_log"}});
    }

    // The commands Pro Tools received, in order, and the user-interface actions performed.
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        // The log is fetched anew on each call and keeps growing until a test clears it, so the
        // result covers everything since the last clear.
        const json log = control({{"action", "request_log"}});
        // What connecting sends (registration, the release question) is not the operation's.
        for (const auto& r : log["requests"])
            if (r["command"] != "RegisterConnection" && r["command"] != "GetPTSLVersion")
                out.push_back(r["command"]);
        return out;
    }
    // The bodies as sent, keys in their order.
    std::vector<OrderedJson> requestsOf(const std::string& command) {
        std::vector<OrderedJson> out;
        const json log = control({{"action", "request_log"}});
        // The log holds each body as text. It is parsed into OrderedJson because plain json sorts
        // its keys, and a test comparing the dumped text would then no longer see the order that
        // was sent.
        for (const auto& r : log["requests"])
            if (r["command"] == command)
                out.push_back(OrderedJson::parse(r["body"].get<std::string>()));
        return out;
    }
    // An empty log gives an empty text, since back() on an empty vector is undefined. A test
    // expecting a line then fails on the comparison.
    std::string lastLog() const { return logLines.empty() ? "" : logLines.back(); }

    static json audio(const std::string& name, int channels, json clips = json::array()) {
        return {{"name", name}, {"type", "TT_Audio"}, {"channels", channels}, {"clips", clips}};
    }
    // Start and end are sample positions on the timeline. The channel is fixed at 1, also for
    // clips on a stereo track.
    static json clip(const std::string& name, std::int64_t start, std::int64_t end) {
        return {{"name", name}, {"channel", 1}, {"start", start}, {"end", end}};
    }
};

// An empty list must end before the preparation step too, so both the commands and the
// user-interface actions are checked.
TEST_F(PstlTracksTest, DeletingNoTracksSendsNothing) {
    EXPECT_THAT(test::wait(pstl->deleteTracksByName({})), IsEmpty());
    EXPECT_THAT(commands(), IsEmpty());
    EXPECT_THAT(uiActions(), IsEmpty());
}

// The track is selected twice, once for the cut and once for the delete, and the track list read
// afterwards shows that it is gone. One attempt is therefore enough here, and B with its clip is
// untouched.
TEST_F(PstlTracksTest, DeleteEmptiesTheTrackOverTheWholeTimelineThenDeletesItOnce) {
    // With an edit-link option off only the preparation lets the cut take the clips.
    load({{"tracks", json::array({audio("A", 1, json::array({clip("a", 0, 4800)})),
                                  audio("B", 1, json::array({clip("b", 0, 4800)}))})}},
         {{"options", {{"link_track_and_edit", false}}}});
    control({{"action", "clear_request_log"}});

    EXPECT_THAT(test::wait(pstl->deleteTracksByName({"A"})), IsEmpty());
    EXPECT_THAT(trackNames(), ElementsAre("B"));
    EXPECT_THAT(uiActions(), ElementsAre("prepareProTools", "deleteTrack"));
    EXPECT_THAT(commands(), ElementsAre("SetTimelineSelection", "SelectTracksByName", "Cut",
                                        "SelectTracksByName", "GetTrackList"));
    // The clip on the clipboard proves that the cut really took it. The command list alone would
    // look the same after a cut that took nothing.
    EXPECT_NE(state()["clipboard"].dump().find("\"a\""), std::string::npos)
        << state()["clipboard"].dump();
    // The whole body is compared as text, which pins the key order and the fact that positions
    // travel as strings. The range runs from 0 to 2147483647, the largest signed 32-bit number.
    EXPECT_EQ(requestsOf("SetTimelineSelection")[0].dump(),
              R"({"play_start_marker_time":"0","in_time":"0","out_time":"2147483647",)"
              R"("pre_roll_start_time":"0","post_roll_stop_time":"2147483647",)"
              R"("pre_roll_enabled":"TB_False","post_roll_enabled":"TB_False",)"
              R"("location_type":"TLType_Samples"})");
    // The waits are compared by length and order, so adding, dropping or reordering one in
    // deleteTracksByName fails here.
    EXPECT_THAT(pauses, ElementsAre(50ms, 50ms, 200ms, 100ms, 200ms));
}

// The returned names are those the service could not confirm as deleted, which is not the same as
// what the session still holds. Each case checks both, along with the number of delete actions it
// took.
TEST_F(PstlTracksTest, TracksThatSurviveTheirAttemptsAreReturned) {
    struct Case {
        const char* what;
        std::string faultCommand;
        json fault;
        std::vector<std::string> asked;
        // What the call returns. In the last case this names C although C is really gone, because
        // the list that would show it cannot be read.
        std::vector<std::string> remaining;
        int deleteActions;
        std::vector<std::string> left;
    };
    // Without a "times" entry the fault stays in force, so all three attempts on both tracks meet
    // it: 2 x 3 = 6 delete actions.
    const json refused = {{"refuse", true}};
    const json failed = {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}};
    const Case cases[] = {
        {"refused deletes: three attempts each",
         "deleteTrack",
         refused,
         {"A", "B"},
         {"A", "B"},
         6,
         {"A", "B", "C"}},
        // A name the session lacks cannot be selected, so nothing selected is deleted instead.
        {"an unknown name is never deleted", "", {}, {"Nope", "B"}, {"Nope"}, 1, {"A", "C"}},
        {"a failing cut still deletes", "Cut", failed, {"C"}, {}, 1, {"A", "B"}},
        {"an unreadable track list counts as still there",
         "GetTrackList",
         failed,
         {"C"},
         {"C"},
         1,
         {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load({{"tracks", json::array({audio("A", 1), audio("B", 2), audio("C", 1)})}});
        control({{"action", "clear_faults"}});
        // An empty command name marks a case without a fault.
        if (!c.faultCommand.empty())
            control({{"action", "set_fault"}, {"command", c.faultCommand}, {"fault", c.fault}});
        control({{"action", "clear_request_log"}});
        EXPECT_EQ(test::wait(pstl->deleteTracksByName(c.asked)), c.remaining);
        const auto actions = uiActions();
        // Only the delete actions are counted, since the preparation is logged among the actions
        // as well. For the unknown name the count is 1, which is B's; "Nope" never reaches the
        // menu.
        EXPECT_EQ(std::count(actions.begin(), actions.end(), "deleteTrack"), c.deleteActions);
        EXPECT_EQ(trackNames(), c.left);
    }
}

// A lost connection is raised to the caller, whereas a command that Pro Tools answers with an
// error is absorbed and at most leaves the name in the result.
TEST_F(PstlTracksTest, DeletingWithProToolsGoneRaises) {
    standin_->stop();
    EXPECT_THROW(test::wait(pstl->deleteTracksByName({"A"})), std::exception);
}

// Tracks are matched by name alone: "Dialog" is mono in the session and wanted as stereo, yet it
// is skipped. A name created during the run counts as existing from then on, so the second "FX" is
// skipped too and the first one's two channels stand.
TEST_F(PstlTracksTest, PreparingCreatesWhatTheSessionLacksOnce) {
    load({{"tracks", json::array({audio("Dialog", 1)})}});
    // Pro Tools refuses a name the session text could not carry.
    const std::vector<WantedTrack> wanted = {
        {"Dialog", 2}, {"FX", 2}, {"FX", 1}, {"Amb", 6}, {"Bad\tName", 1},
    };
    EXPECT_THAT(test::wait(pstl->prepareSessionTracksToMatch(wanted)), ElementsAre("Bad\tName"));
    EXPECT_THAT(trackNames(), ElementsAre("Dialog", "FX", "Amb"));
    EXPECT_EQ(track("FX")["channels"], 2);
    // Any count but one is stereo.
    EXPECT_EQ(track("Amb")["channels"], 2);
    EXPECT_TRUE(
        loggedLine("[Prepare] \"Dialog\" already exists in the session \u2014 skipping create"));
    EXPECT_TRUE(
        loggedLine("[Prepare] \"FX\" already exists in the session \u2014 skipping create"));
    // Five wanted tracks give three requests: FX, Amb and the refused name. The bad name is sent
    // like the others, and its refusal comes from Pro Tools.
    EXPECT_EQ(requestsOf("CreateNewTracks").size(), 3u);
    // Only the beginning is compared; the text after the colon is the reason for the failure.
    EXPECT_TRUE(lastLog().starts_with("[Prepare] Failed to create track \"Bad\tName\": "))
        << lastLog();
}

// When the track list cannot be read, nothing is known to exist, so a create is tried for each
// wanted track and Pro Tools decides. One refusal does not stop the tracks after it.
TEST_F(PstlTracksTest, PreparingBlindAttemptsEveryTrackAndReturnsRefusedOnes) {
    load({{"tracks", json::array({audio("Dialog", 1)})}});
    control({{"action", "set_fault"},
             {"command", "GetTrackList"},
             {"fault", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}}}});
    // The fault applies once, so it hits "Dialog", the first in the list, and lets "FX" through.
    // This is how the test refuses a track that the session already has.
    control({{"action", "set_fault"},
             {"command", "CreateNewTracks"},
             {"fault",
              {{"times", 1}, {"error", {{"type", "PT_InvalidParameter"}, {"message", "no"}}}}}});
    const std::vector<WantedTrack> wanted = {{"Dialog", 1}, {"FX", 1}};
    EXPECT_THAT(test::wait(pstl->prepareSessionTracksToMatch(wanted)), ElementsAre("Dialog"));
    // The note about the unreadable list has to come first, as the refused create comes later.
    // at() throws if nothing was logged, where an index would be undefined.
    EXPECT_TRUE(
        logLines.at(0).starts_with("[Prepare] could not read existing tracks (continuing blind): "))
        << logLines.at(0);
    // One request for each wanted track: the refused one is not tried again.
    EXPECT_EQ(requestsOf("CreateNewTracks").size(), 2u);
    EXPECT_THAT(trackNames(), ElementsAre("Dialog", "FX"));
}

// The timecode is passed on as the text it was given. The call returns nothing and does not throw,
// so the log is the only place where a failure can be seen, be it a refusal or a lost connection.
TEST_F(PstlTracksTest, ImportMarkerAtATimecodeTextAndItsFailureLogged) {
    test::wait(pstl->createImportMarker("Reel 2", "01:00:10:00"));
    const json markers = state()["session"]["markers"];
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]["name"], "Reel 2");
    EXPECT_EQ(markers[0]["start_time"], "01:00:10:00");
    EXPECT_EQ(markers[0]["location"], "MarkerLocation_MainRuler");
    EXPECT_EQ(lastLog(), "[Marker] created \"Reel 2\" @ 01:00:10:00");

    control({{"action", "set_fault"},
             {"command", "CreateMemoryLocation"},
             {"fault", {{"error", {{"type", "PT_InvalidParameter"}, {"message", "bad"}}}}}});
    test::wait(pstl->createImportMarker("Reel 3", "01:00:20:00"));
    EXPECT_TRUE(lastLog().starts_with("[Marker] could not create \"Reel 3\" @ 01:00:20:00: "))
        << lastLog();
    standin_->stop();
    test::wait(pstl->createImportMarker("Reel 4", "x"));
    EXPECT_TRUE(lastLog().starts_with("[Marker] could not create \"Reel 4\" @ x: ")) << lastLog();
}

// Spotting moves what is selected, so selecting the track's clips has to come first. The first
// clip lands on the given position and the others keep their distance to it.
TEST_F(PstlTracksTest, ClipSelectionAndSpotMoveTheTracksClips) {
    load(
        {{"tracks",
          json::array({audio("A", 1, json::array({clip("a", 4800, 9600), clip("b", 19200, 24000)})),
                       audio("B", 1)})}});
    test::wait(pstl->selectAllClipsOnTrack("A"));
    // The blanks around the number are ignored.
    test::wait(pstl->spot(" 96000 "));
    const json clips = track("A")["clips"];
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]["start"], 96000);
    // Clip b began 19200 - 4800 = 14400 samples after clip a, so it ends up at 110400.
    EXPECT_EQ(clips[1]["start"], 96000 + 14400);
    // Success logs nothing, so the lines checked below can only come from the failures that
    // follow.
    EXPECT_THAT(logLines, IsEmpty());

    // A text that is not wholly a number is turned down with a log line; the leading 96 is not
    // used.
    test::wait(pstl->spot("96k"));
    EXPECT_EQ(lastLog(), "not a sample position: \"96k\"");
    test::wait(pstl->selectAllClipsOnTrack("Nope"));
    EXPECT_TRUE(lastLog().starts_with("Error selecting all clips on track \"Nope\": "))
        << lastLog();
    standin_->stop();
    test::wait(pstl->selectAllClipsOnTrack("A"));
    EXPECT_TRUE(lastLog().starts_with("Error selecting all clips on track \"A\": ")) << lastLog();
}

// The tie is settled by the order of the tracks in the session, and that track is then the one
// selected.
TEST_F(PstlTracksTest, ScrollingPicksTheFirstOfTheTracksTiedForTheEarliestClip) {
    // A and B both have their earliest clip at 48000, and A comes first. A lists its later clip
    // before the earlier one, so taking a track's first listed clip would give 144000 and wrongly
    // pick B. "Late" comes first in the session but starts at 96000, and "Empty" has nothing to
    // offer.
    load({{"tracks",
           json::array(
               {audio("Late", 1, json::array({clip("l", 96000, 100000)})), audio("Empty", 1),
                audio("A", 1, json::array({clip("a2", 144000, 150000), clip("a1", 48000, 50000)})),
                audio("B", 1, json::array({clip("b", 48000, 52000)}))})}});
    control({{"action", "clear_request_log"}});
    EXPECT_EQ(test::wait(pstl->scrollEditWindowToEarliestClip()),
              std::optional<std::int64_t>(48000));
    EXPECT_EQ(track("A")["selected"], true);
    EXPECT_EQ(track("B")["selected"], false);
    EXPECT_THAT(uiActions(), ElementsAre("tabToNextClipBoundary"));
    // From the zero selection the Tab lands on the earliest clip's start.
    EXPECT_EQ(state()["session"]["selection"]["in"], 48000);
    EXPECT_EQ(requestsOf("SetTimelineSelection")[0]["out_time"], "0");

    load({{"tracks", json::array({audio("Empty", 1)})}});
    control({{"action", "clear_request_log"}});
    // With no clips at all there is no position to return, and the selection and the view stay as
    // they are.
    EXPECT_EQ(test::wait(pstl->scrollEditWindowToEarliestClip()), std::nullopt);
    // The clip positions are read from the session's text export, so this one command is enough to
    // find that there are none.
    EXPECT_THAT(commands(), ElementsAre("ExportSessionInfoAsText"));
    EXPECT_THAT(uiActions(), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// Backup

#ifndef WEAVER_PROGRAM
#define WEAVER_PROGRAM ""
#endif

// These tests import a real AAF file, so they need the weaver program and the fixture file. Where
// either is missing they are skipped and do not fail.
class PstlBackupTest : public PstlTracksTest {
protected:
    void SetUp() override {
        PstlTracksTest::SetUp();
        aaf_ = std::filesystem::path(AAF_FIXTURES_DIR) /
               "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf";
        // GTEST_SKIP returns from SetUp, so the steps below do not run, and GoogleTest then leaves
        // out the test body.
        if (std::string_view(WEAVER_PROGRAM).empty() || !std::filesystem::is_regular_file(aaf_))
            GTEST_SKIP() << "no weaver or no AAF fixture at " << aaf_;
        load({{"tracks", json::array({audio("Dialog", 1)})}});
        // A track is selected beforehand so that the check for an empty selection has something to
        // clear.
        select({"Dialog"});
        control({{"action", "clear_request_log"}});
    }
    std::filesystem::path aaf_;
};

TEST_F(PstlBackupTest, TheFolderIsFollowedByEachAafImportedAsNewTracks) {
    // The same file is given twice so that the second import brings in names that already exist.
    EXPECT_TRUE(test::wait(pstl->createBackup({aaf_.string(), aaf_.string()})));
    EXPECT_THAT(commands(),
                ElementsAre("SelectTracksByName", "CreateNewTracks", "Import", "Import"));
    // The folder is made with nothing selected, so it does not land inside a selected folder.
    EXPECT_EQ(requestsOf("SelectTracksByName")[0]["track_names"], OrderedJson::array());
    const auto imports = requestsOf("Import");
    ASSERT_EQ(imports.size(), 2u);
    const auto& options = imports[0]["session_data"];
    EXPECT_EQ(imports[0]["session_path"], aaf_.string());
    EXPECT_EQ(options["match_options"], "MT_ImportAsNewTrack");
    EXPECT_EQ(options["playlist_options"], "ImportReplaceExistingPlaylists");
    EXPECT_EQ(options["video_options"], "LinkToSourceVideo");
    EXPECT_EQ(options["audio_options"], "CopyFromSourceAudio");
    EXPECT_EQ(options["audio_handle_size"], 1000);
    EXPECT_EQ(options["timecode_mapping_units"], "MaintainRelativeTimeCodeValues");
    EXPECT_EQ(options["timecode_mapping_start_time"], "01:00:00:00");

    const json all = tracks();
    // Dialog, the folder and at least one track from each file. This also keeps the unsigned
    // subtraction below from wrapping around.
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0]["name"], "Dialog");
    EXPECT_EQ(all[1]["name"], "Original AAF (Tarvo Backup)");
    EXPECT_EQ(all[1]["type"], "TT_BasicFolder");
    // Each file's tracks are new ones, also where the names repeat.
    const std::size_t perFile = (all.size() - 2) / 2;
    // The division drops a remainder, so this catches an uneven split: 7 tracks would give 2 per
    // file and 2 + 4 = 6, not 7.
    ASSERT_EQ(all.size(), 2 + 2 * perFile);
    for (std::size_t i = 0; i < perFile; ++i) {
        // The second file's tracks follow the first's in the same order, each with ".1" added to
        // its name.
        EXPECT_EQ(all[2 + perFile + i]["name"], all[2 + i]["name"].get<std::string>() + ".1");
        EXPECT_FALSE(all[2 + i]["clips"].empty());
    }
    EXPECT_THAT(logLines, Not(Contains(::testing::StartsWith("Failed to create backup"))));
}

TEST_F(PstlBackupTest, ARefusedImportEndsTheBackupAsNotMade) {
    // The fault applies once, so a second import would succeed if it were tried. The count of one
    // request below thus shows that the backup stopped.
    const json refused = {{"times", 1},
                          {"error", {{"type", "PT_UnknownError"}, {"message", "disk full"}}}};
    control({{"action", "set_fault"}, {"command", "Import"}, {"fault", refused}});
    EXPECT_FALSE(test::wait(pstl->createBackup({aaf_.string(), aaf_.string()})));
    EXPECT_EQ(requestsOf("Import").size(), 1u); // the second file is not tried
    EXPECT_TRUE(lastLog().starts_with("Failed to create backup: ")) << lastLog();
    EXPECT_NE(lastLog().find("disk full"), std::string::npos) << lastLog();
    // The folder stays.
    EXPECT_THAT(trackNames(), ElementsAre("Dialog", "Original AAF (Tarvo Backup)"));
}

// No files means nothing to back up, which counts as success. A lost connection gives false and a
// log line, unlike deleteTracksByName, which throws.
TEST_F(PstlBackupTest, NoFilesMakeNoFolderAndProToolsGoneIsNoBackup) {
    EXPECT_TRUE(test::wait(pstl->createBackup({})));
    EXPECT_THAT(commands(), IsEmpty());
    standin_->stop();
    EXPECT_FALSE(test::wait(pstl->createBackup({aaf_.string()})));
    EXPECT_TRUE(lastLog().starts_with("Failed to create backup: ")) << lastLog();
}

} // namespace
} // namespace mirelo
