// Stereo combining and track reordering against the Pro Tools stand-in (in this process, on a
// free port), with the user-interface actions performed on the stand-in directly.

#include "scripts.h"
#include "services/protools/pstl_service.h"
#include "services/protools/script_action.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pstl_standin_test.h"
#include "scripted_standin_test.h"
#include "session_tracks.h"
#include "standin_session.h"

namespace mirelo {
namespace {

using nlohmann::json;

using test::audioTrack;
using test::failureOf;

// Every track is audio, so a caller supplies only what the tests vary: name and category. The
// project is separate from the session that load() sets up, and a test may list fewer tracks here
// than the session holds.
Project projectOf(std::vector<std::pair<QString, Category>> tracks) {
    ProjectFields fields;
    for (const auto& [name, category] : tracks)
        fields.tracks.append(Track(name, category, MediaType::audio, 1));
    return Project(std::move(fields));
}

class PstlOperationTest : public test::PstlStandinTest {
protected:
    void configure(std::shared_ptr<UiAutomation> ui, std::string applicationDir = {}) {
        PstlService::Settings s = standinSettings();
        s.ui = std::move(ui);
        s.applicationDir = std::move(applicationDir);
        PstlStandinTest::configure(std::move(s));
    }
};

using Merged = PstlService::MergedNames;
// This is the category filter most of the combining tests pass. Pairs found by name whose category
// is not in it are left alone, so a sound-effects pair is not merged under this set.
const std::set<Category> dialogAndMusic{Category::speech, Category::music};

// ---------------------------------------------------------------------------------------------
// Stereo combining

TEST_F(PstlOperationTest, PairsByNameBecomeStereoTracksHoldingBothChannels) {
    // R holds a clip outside L's range; the second pair's left track is empty. The selection
    // counts from midnight here, an hour before the session start.
    load({{"start_timecode", "01:00:00:00"},
          {"tracks", json::array({audioTrack("Dialog_L", {{"a", 1000, 2000}}),
                                  audioTrack("Dialog.R", {{"b", 1500, 2500}, {"c", 5000, 6000}}),
                                  audioTrack("Music_L"), audioTrack("Music_R", {{"m", 300, 900}}),
                                  audioTrack("Keep", {{"k", 0, 100}})})}},
         {{"options", {{"selection_from_midnight", true}}}});
    // "Keep" is in the session but not in the project, and has no partner, so it must come out
    // unchanged. The dot in "Dialog.R" is deliberate: it has to pair with "Dialog_L" although the
    // separators differ.
    const Project project = projectOf({{"Dialog_L", Category::speech},
                                       {"Dialog.R", Category::speech},
                                       {"Music_L", Category::music},
                                       {"Music_R", Category::sfx}});
    const Merged merged = test::wait(pstl->combineStereoTracks(project, dialogAndMusic));

    // Each entry links the base name of a pair to the track that now holds it. The two are equal
    // here because no other track had taken the base name.
    EXPECT_EQ(merged, (Merged{{"Dialog", "Dialog"}, {"Music", "Music"}})) << allLines();
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Dialog", "Music", "Keep"}));
    EXPECT_EQ(track("Dialog")["channels"], 2);
    // An entry reads channel:name@start-end. The left track becomes channel 1, the right one
    // channel 2, and every clip keeps its position. Clip c at 5000-6000 lies beyond a at
    // 1000-2000, so a cut limited to the left track's range would lose it.
    EXPECT_EQ(clipsOn("Dialog"),
              (std::vector<std::string>{"1:a@1000-2000", "2:b@1500-2500", "2:c@5000-6000"}));
    // The empty left track adds nothing, so the stereo track holds a channel 2 clip only. One
    // populated side is enough for a merge.
    EXPECT_EQ(clipsOn("Music"), (std::vector<std::string>{"2:m@300-900"}));
    EXPECT_EQ(clipsOn("Keep"), (std::vector<std::string>{"1:k@0-100"}));
    EXPECT_TRUE(logged("[StereoMerge] Pair: \"Dialog_L\" (1 clips) + \"Dialog.R\" (2 clips) "
                       "\u2192 \"Dialog\" (DX)"));
    // Music_R counts as sfx, Music_L as music: the smaller order wins.
    EXPECT_TRUE(logged("\u2192 \"Music\" (MX)"));
    EXPECT_TRUE(logged("[StereoMerge] \u2713 Done with pair \"Dialog\" \u2192 \"Dialog\""));
}

// A pair can fail at two points. The first run has Amb_L and Amb_R, which match by name but are
// sfx and so outside the filter. The second run leaves only vox_l and VOX_R, which do not match at
// all.
TEST_F(PstlOperationTest, NoPairWithoutAMatchingBaseOrCategory) {
    load({{"tracks",
           json::array({audioTrack("vox_l", {{"v", 0, 10}}), audioTrack("VOX_R", {{"w", 0, 10}}),
                        audioTrack("Amb_L", {{"x", 0, 10}}), audioTrack("Amb_R")})}});
    // Bases are compared in their own case: vox_l and VOX_R are no pair.
    const Project project = projectOf({{"Amb_L", Category::sfx}, {"Amb_R", Category::sfx}});
    Merged merged = test::wait(pstl->combineStereoTracks(project, dialogAndMusic));
    EXPECT_TRUE(merged.empty());
    // The message speaks of pairs found by name. Amb_L and Amb_R are such a pair and only the
    // category filter drops them, so the line must not appear, even though the result is just as
    // empty as in the second run.
    EXPECT_FALSE(logged("No stereo pairs found."));

    load({{"tracks", json::array({audioTrack("vox_l", {{"v", 0, 10}}),
                                  audioTrack("VOX_R", {{"w", 0, 10}})})}});
    logLines.clear();
    // The category of the explicit pair passes the filter, so its absence from the session is the
    // sole reason for skipping it. That case is logged with both names and does not end in an
    // exception.
    merged = test::wait(pstl->combineStereoTracks(project, dialogAndMusic,
                                                  {{"Gone", Category::speech, "X1", "X2"}}));
    EXPECT_TRUE(merged.empty());
    EXPECT_TRUE(logged("No stereo pairs found."));
    EXPECT_TRUE(
        logged("[StereoMerge] Explicit pair skipped \u2014 not in session: \"X1\" + \"X2\""));
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"vox_l", "VOX_R"}));
}

TEST_F(PstlOperationTest, ExplicitPairsTakeTheirOwnCategoryAndBase) {
    load({{"tracks",
           json::array({audioTrack("Room A", {{"r", 0, 50}}), audioTrack("Room B", {{"s", 10, 80}}),
                        audioTrack("FX_L", {{"f", 0, 5}}), audioTrack("FX_R", {{"g", 0, 5}})})}});
    // The explicit pair whose left track is already paired by name is passed over silently.
    const Merged merged = test::wait(pstl->combineStereoTracks(
        projectOf({{"FX_L", Category::sfx}, {"Room A", Category::speech}}), {Category::sfx},
        {{"Room", Category::sfx, "Room A", "Room B"}, {"Other", Category::sfx, "FX_L", "Room B"}}));
    // "Room A" is speech in the project while the filter admits sfx only. The pair is merged all
    // the same, because an explicit pair is judged by the category it carries itself. Its base
    // "Room" also comes from the pair, since "Room A" and "Room B" have no left and right endings
    // to derive one from.
    EXPECT_EQ(merged, (Merged{{"FX", "FX"}, {"Room", "Room"}})) << allLines();
    EXPECT_EQ(clipsOn("Room"), (std::vector<std::string>{"1:r@0-50", "2:s@10-80"}));
    EXPECT_EQ(clipsOn("FX"), (std::vector<std::string>{"1:f@0-5", "2:g@0-5"}));
    // The "Other" pair asks for FX_L, which the FX pair has already taken. The skip message is
    // reserved for tracks that are not in the session, so nothing is logged for it.
    EXPECT_FALSE(logged("Explicit pair skipped"));
}

// The merged track wants the base name "Dialog", which is taken in each case. Who owns the old
// track and whether it holds clips decide the outcome: the merged track takes another name, the
// old track is renamed, or the old track is deleted.
TEST_F(PstlOperationTest, ATrackAlreadyNamedLikeTheBase) {
    struct Case {
        const char* what;
        json base;                      // the track named "Dialog"
        bool preExisting;               // listed in preExistingNames
        // The order matters too: the merged track stands last because it takes the place of
        // Dialog_L and Dialog_R, which were loaded at the end.
        std::vector<std::string> names; // the session's tracks afterwards
        std::string merged;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"pre-existing keeps its name",
         audioTrack("Dialog", {{"old", 0, 10}}),
         true,
         {"Dialog", "Dialog.1", "Dialog.2"},
         "Dialog.2",
         "is a pre-existing session track \u2014 leaving it untouched, merged track will be "
         "\"Dialog.2\""},
        {"populated makes room",
         audioTrack("Dialog", {{"old", 0, 10}}),
         false,
         {"Dialog (Stereo)", "Dialog.1", "Dialog"},
         "Dialog",
         "[StereoMerge] \"Dialog\" has 1 clips \u2014 renaming to \"Dialog (Stereo)\" before "
         "merge"},
        {"empty is deleted",
         audioTrack("Dialog"),
         false,
         {"Dialog.1", "Dialog"},
         "Dialog",
         "[StereoMerge] \"Dialog\" exists but empty \u2014 deleting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // "Dialog.1" is taken as well, so the unique name goes on to ".2".
        load({{"tracks", json::array({c.base, audioTrack("Dialog.1", {{"d1", 0, 10}}),
                                      audioTrack("Dialog_L", {{"a", 100, 200}}),
                                      audioTrack("Dialog_R", {{"b", 100, 200}})})}});
        logLines.clear();
        // The set stands for the tracks that were in the session beforehand and must not be
        // touched. Left empty, it allows the track named "Dialog" to be renamed or deleted, which
        // is what the second and third case rely on.
        std::set<std::string> before;
        if (c.preExisting)
            before = {"Dialog", "Dialog.1"};
        // Only the left track is in the project. The pair is still formed, as the partner is found
        // in the session and the category of one side is enough.
        const Merged merged = test::wait(pstl->combineStereoTracks(
            projectOf({{"Dialog_L", Category::speech}}), dialogAndMusic, {}, before));
        // The key remains the base name even when the track had to be called "Dialog.2", so a
        // caller can look up under which name the pair ended.
        EXPECT_EQ(merged, (Merged{{"Dialog", c.merged}})) << allLines();
        EXPECT_EQ(trackNames(), c.names);
        EXPECT_EQ(clipsOn(c.merged), (std::vector<std::string>{"1:a@100-200", "2:b@100-200"}));
        EXPECT_TRUE(logged(c.line)) << allLines();
        // The third case has no old clip to look for, since its empty "Dialog" was deleted. In the
        // other two the old clip must still be on its own track, under the kept name or the new
        // one, and not mixed into the merged track.
        if (c.base["clips"].size() > 0) {
            EXPECT_EQ(clipsOn(c.preExisting ? "Dialog" : "Dialog (Stereo)"),
                      (std::vector<std::string>{"1:old@0-10"}));
        }
    }
}

// With no clips on either side there is nothing to paste, so the pair is removed and no entry is
// returned. A caller therefore cannot take an empty result to mean that the session is unchanged.
TEST_F(PstlOperationTest, BothTracksEmptyAreDeletedWithoutAStereoTrack) {
    load({{"tracks",
           json::array({audioTrack("Dialog_L"), audioTrack("Dialog_R"), audioTrack("Keep")})}});
    const Merged merged = test::wait(
        pstl->combineStereoTracks(projectOf({{"Dialog_L", Category::speech}}), dialogAndMusic));
    EXPECT_TRUE(merged.empty());
    EXPECT_EQ(trackNames(), std::vector<std::string>{"Keep"});
    EXPECT_TRUE(logged("[StereoMerge] \u2713 Deleted empty pair \"Dialog_L\" + \"Dialog_R\""));
}

// Once the clips are cut they exist only on the clipboard until a paste succeeds. When the paste
// to the temporary track fails, the service has to paste them back on left and right, and may
// remove the temporary track only after that.
TEST_F(PstlOperationTest, AFailedPastePutsTheClipsBackOnLeftAndRight) {
    struct Case {
        const char* what;
        json fault;
        bool refusedOnce; // the refusal is lifted once the first paste was sent
        bool putBack;
    };
    const Case cases[] = {
        {"refused once", {{"refuse", true}}, true, true},
        {"error once",
         {{"error", {{"type", "PT_UnknownError"}, {"message", "paste failed"}}}, {"times", 1}},
         false,
         true},
        // Every paste refused: the way back fails too, the clips stay on the clipboard and
        // the temporary track is kept.
        {"refused for good", {{"refuse", true}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load({{"tracks",
               json::array({audioTrack("Dialog_L", {{"a", 1000, 2000}}),
                            audioTrack("Dialog_R", {{"b", 500, 900}, {"c", 3000, 4000}})})}});
        control({{"action", "clear_faults"}});
        // The hook below looks for a Paste in the request log. One left over from an earlier run
        // would make it lift the refusal before the paste under test had been sent.
        control({{"action", "clear_request_log"}});
        fault("Paste", c.fault);
        // The test waits for the whole operation, so the refusal can only be lifted from inside
        // it, through this hook. Until a Paste shows up in the log the hook does nothing; after
        // that the faults are cleared and the paste that puts the clips back goes through. The
        // "error once" case needs no hook, because its fault ends by itself after one use.
        onPause = [this, &c] {
            if (!c.refusedOnce)
                return;
            // The array is copied into a local first. Looping directly over
            // control(...)["requests"] would, before C++23, leave the loop with a reference into a
            // temporary that is already destroyed.
            const json requests = control({{"action", "request_log"}})["requests"];
            for (const auto& r : requests)
                if (r["command"] == "Paste")
                    control({{"action", "clear_faults"}});
        };
        logLines.clear();
        const Merged merged = test::wait(
            pstl->combineStereoTracks(projectOf({{"Dialog_L", Category::speech}}), dialogAndMusic));
        // The lambda holds a reference to c, which ends with this iteration, so the hook must not
        // outlive it.
        onPause = nullptr;
        EXPECT_TRUE(merged.empty());
        // The temporary track is named after the base with "_stereo_merge" added. The reason that
        // follows the colon differs between a refusal and an error, so only the start of the line
        // is checked.
        EXPECT_TRUE(logged("[StereoMerge] \u2717 Paste to \"Dialog_stereo_merge\" failed: "))
            << allLines();
        if (c.putBack) {
            EXPECT_EQ(trackNames(), (std::vector<std::string>{"Dialog_L", "Dialog_R"}));
            EXPECT_EQ(clipsOn("Dialog_L"), (std::vector<std::string>{"1:a@1000-2000"}));
            // Both clips of the right track return to channel 1 of a mono track at their old
            // positions. The gap between 900 and 3000 has to survive the way through the
            // clipboard.
            EXPECT_EQ(clipsOn("Dialog_R"),
                      (std::vector<std::string>{"1:b@500-900", "1:c@3000-4000"}));
            EXPECT_TRUE(logged("[StereoMerge] Cleaning up temp track \"Dialog_stereo_merge\"..."));
        } else {
            EXPECT_EQ(trackNames(),
                      (std::vector<std::string>{"Dialog_stereo_merge", "Dialog_L", "Dialog_R"}));
            EXPECT_TRUE(logged("keeping temp track \"Dialog_stereo_merge\"")) << allLines();
            const json board = state()["clipboard"]["lanes"];
            // An assertion is used because the next line indexes both lanes. The sum there is clip
            // a from the left track plus b and c from the right, 1 + 2 = 3, so no clip was lost.
            ASSERT_EQ(board.size(), 2u);
            EXPECT_EQ(board[0].size() + board[1].size(), 3u);
        }
    }
}

// The deletion comes after a successful paste, so its failure costs no clips. The merge counts as
// done: the stereo track still gets its final name and the pair is returned, while the emptied
// originals stay behind.
TEST_F(PstlOperationTest, RefusedDeletesLeaveEmptyLeftoversAndStillRename) {
    load({{"tracks", json::array({audioTrack("Dialog_L", {{"a", 0, 100}}),
                                  audioTrack("Dialog_R", {{"b", 0, 100}})})}});
    // The fault has no limit on its uses, so all three attempts to delete are refused and the
    // service has to give up.
    fault("deleteTrack", {{"refuse", true}});
    const Merged merged = test::wait(
        pstl->combineStereoTracks(projectOf({{"Dialog_L", Category::speech}}), dialogAndMusic));
    EXPECT_EQ(merged, (Merged{{"Dialog", "Dialog"}}));
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Dialog", "Dialog_L", "Dialog_R"}));
    EXPECT_EQ(clipsOn("Dialog"), (std::vector<std::string>{"1:a@0-100", "2:b@0-100"}));
    EXPECT_TRUE(clipsOn("Dialog_L").empty());
    EXPECT_TRUE(clipsOn("Dialog_R").empty());
    EXPECT_TRUE(logged("[StereoMerge] delete attempt 3: L/R still present \u2014 retrying"));
    EXPECT_TRUE(logged("[StereoMerge] \u2717 Could not delete \"Dialog_L\"/\"Dialog_R\" after 3 "
                       "attempts \u2014 empty leftovers remain (clips safe on stereo track)"));
}

TEST_F(PstlOperationTest, WhenNothingIsCutNoTrackIsDeleted) {
    // Nothing the cut takes, as with the edit links off: the clips stay on L and R, nothing
    // lands on the temporary track, no track that holds clips is deleted, and nothing is
    // pasted back over them.
    load({{"tracks", json::array({audioTrack("Dialog_L", {{"a", 0, 100}}),
                                  audioTrack("Dialog_R", {{"b", 0, 100}})})}},
         {{"options", {{"link_track_and_edit", false}}}});
    control({{"action", "clear_request_log"}});
    const Merged merged = test::wait(
        pstl->combineStereoTracks(projectOf({{"Dialog_L", Category::speech}}), dialogAndMusic));
    EXPECT_TRUE(merged.empty());
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"Dialog_L", "Dialog_R"}));
    EXPECT_EQ(clipsOn("Dialog_L"), (std::vector<std::string>{"1:a@0-100"}));
    EXPECT_EQ(clipsOn("Dialog_R"), (std::vector<std::string>{"1:b@0-100"}));
    // Each comparison adds 0 or 1. The one paste expected is the attempt on the temporary track; a
    // second would be the way back, which must not run here because the clips never left their
    // tracks.
    int pastes = 0;
    const json requests = control({{"action", "request_log"}})["requests"];
    for (const auto& r : requests)
        pastes += r["command"] == "Paste";
    EXPECT_EQ(pastes, 1);
}

TEST_F(PstlOperationTest, AFailedTrackListIsPassedOn) {
    standin_->stop();
    EXPECT_FALSE(failureOf(pstl->combineStereoTracks(projectOf({}), dialogAndMusic)).empty());
}

// ---------------------------------------------------------------------------------------------
// Track reordering: the plan

using Moves = std::vector<PstlService::Move>;
using Names = std::vector<std::string>;

// A move consists of a kept name, the names to place beside it, and whether they go above it
// (true) or below it (false). The longest common subsequence of both lists stays put. Each run of
// other names goes above the next kept name in the desired order, or below the last kept name if
// none follows.
TEST(ReorderPlan, FewestMovesAroundTheKeptNames) {
    struct Case {
        Names current, desired;
        Moves moves;
    };
    // Take A x B C with the wish C Gone A B. "x" and "Gone" drop out, which leaves A B C and C A
    // B. A and B are kept, and C comes before A, hence one move of C above A. For D C B A only one
    // name can be kept; the tie rule picks D, and the other three go below it in one move.
    const Case cases[] = {
        // Of the two longest common subsequences the tie rule keeps B C D.
        {{"A", "B", "C", "D"}, {"B", "A", "C", "D"}, {{"C", {"A"}, true}}},
        {{"A", "B", "C"}, {"C", "A", "B"}, {{"A", {"C"}, true}}},
        {{"A", "B", "C"}, {"B", "C", "A"}, {{"C", {"A"}, false}}},
        {{"A", "B", "C", "D"}, {"D", "C", "B", "A"}, {{"D", {"C", "B", "A"}, false}}},
        // Already in order; names missing from the session, and session tracks not asked
        // for, take no part.
        {{"A", "B", "C"}, {"A", "B", "C"}, {}},
        {{"A", "x", "B", "C"}, {"C", "Gone", "A", "B"}, {{"A", {"C"}, true}}},
        {{"A", "B"}, {}, {}},
        {{}, {"A"}, {}},
        // Two runs: one above the next kept name, one below the last.
        {{"A", "B", "C", "D", "E"},
         {"B", "A", "C", "E", "D"},
         {{"C", {"A"}, true}, {"E", {"D"}, false}}},
    };
    for (const auto& c : cases) {
        const Moves moves = PstlService::computeReorderMoves(c.current, c.desired);
        EXPECT_EQ(moves, c.moves) << ::testing::PrintToString(c.current) << " -> "
                                  << ::testing::PrintToString(c.desired);
    }
}

// Several subsequences can be equally long, and the choice decides which tracks get moved. The
// results are fixed here so that the plans above stay predictable.
TEST(ReorderPlan, TheTieRuleStepsBackInTheSecondList) {
    EXPECT_EQ(PstlService::_lcs({"A", "B", "C", "D"}, {"B", "A", "C", "D"}),
              (Names{"B", "C", "D"}));
    EXPECT_EQ(PstlService::_lcs({"B", "A", "C", "D"}, {"A", "B", "C", "D"}),
              (Names{"A", "C", "D"}));
    // The walk starts at the ends, where B and A differ and both ways promise length 1. Stepping
    // back in the second list leaves A B against B, which matches on B. Stepping back in the first
    // list would have given A.
    EXPECT_EQ(PstlService::_lcs({"A", "B"}, {"B", "A"}), Names{"B"});
    EXPECT_EQ(PstlService::_lcs({}, {"A"}), Names{});
    EXPECT_EQ(PstlService::_lcs({"A", "x", "B", "y"}, {"z", "A", "B"}), (Names{"A", "B"}));
}

TEST(ReorderScripts, NamesAndPathsTravelAsArgumentsOnly) {
    // The quotes, the backslash and the "do shell script" part would end a string literal and be
    // read as AppleScript if the name were pasted into the script's text. The path has an
    // apostrophe and a space, which a shell would split or misread without quoting.
    const std::string name = "Dia\"log\\1\" & do shell script \"touch /tmp/x";
    const std::string click = "/Apps/it's here/cliclick";
    for (const auto& script : {moveTrackScript1(name, click), moveTrackScript2(name, click)}) {
        EXPECT_EQ(script.arguments, (Names{name, click}));
        EXPECT_EQ(script.text.find("Dia"), std::string::npos);
        EXPECT_EQ(script.text.find("it's"), std::string::npos);
        EXPECT_NE(script.text.find("on run argv"), std::string::npos);
        EXPECT_NE(script.text.find("quoted form of clickPath"), std::string::npos);
    }
    // The first line of each script is a comment with its name. The end-to-end tests below
    // recognise the scripts by it, so changing that line breaks their counting.
    EXPECT_TRUE(moveTrackScript1(name, click).text.starts_with("-- moveTrackScript1\n"));
    EXPECT_TRUE(moveTrackScript2(name, click).text.starts_with("-- moveTrackScript2\n"));
    // The number passed in decides the order of the two key codes: with 1, key code 41 comes
    // first, with 7 it is key code 35.
    const auto first = scrollToTrackScript(name, 1).text, other = scrollToTrackScript(name, 7).text;
    EXPECT_LT(first.find("key code 41"), first.find("key code 35"));
    EXPECT_LT(other.find("key code 35"), other.find("key code 41"));
    EXPECT_EQ(scrollToTrackScript(name, 1).arguments, Names{name});

    EXPECT_EQ(getClickPath("/opt/app/bin"), "/opt/app/lib/mirelo/weaver.dist/bin/cliclick");
    // A trailing slash must not count as a further path component. Otherwise the parent of
    // "/work/build/bin/" would be "/work/build/bin", and "lib" would be looked for inside "bin".
    EXPECT_EQ(getClickPath("/work/build/bin/"), "/work/build/lib/mirelo/weaver.dist/bin/cliclick");
}

// ---------------------------------------------------------------------------------------------
// Track reordering end to end: the stand-in with its control port and run file, the scripts
// run by the osascript and cliclick stand-ins.

class ReorderTest : public test::ScriptedStandinTest {
protected:
    // Each track gets one clip with its own name and place; the third track, for example, holds
    // clip3 at 300-350. A clip that is lost or ends up on another track then shows in the clip
    // counts.
    void loadOrder(const Names& names) {
        json list = json::array();
        int n = 0;
        for (const auto& name : names) {
            ++n;
            list.push_back(audioTrack(name, {{"clip" + std::to_string(n), n * 100, n * 100 + 50}}));
        }
        load({{"tracks", list}});
    }
};

TEST_F(ReorderTest, TheSessionEndsInTheDesiredOrderWithoutATemporaryFolder) {
    // A name with a quote and a backslash reaches the stand-in intact, as an argument.
    const std::string odd = "Dia\"log\\1";
    loadOrder({"A", "B", "Other", "C", odd});
    // Without "Other" and "Missing" the session reads A B C odd and the wish is the exact reverse.
    // By the tie rule odd is kept and C B A go below it in one move. "Other" stays above them, as
    // it is not part of any move.
    const Names desired{odd, "C", "B", "A", "Missing"};
    EXPECT_TRUE(test::wait(pstl->reorderTracksInProTools(desired))) << allLines();
    // Tracks not asked for stay where they are.
    EXPECT_EQ(trackNames(), (Names{"Other", odd, "C", "B", "A"}));
    // An empty parent means the track is at the top level. The tracks pass through a temporary
    // folder on their way, so this shows that none was left inside.
    for (const auto& t : tracks()) {
        EXPECT_EQ(t["clips"].size(), 1u) << t["name"];
        EXPECT_EQ(t["parent"], "") << t["name"];
    }
    EXPECT_FALSE(logged("retrying once")) << allLines();
    EXPECT_FALSE(logged("Failed to move")) << allLines();

    // Each run is two context-menu scripts clicking with the cliclick beside the application,
    // after injected waits; the name travels as an argument and never in a script's text.
    int moves = 0;
    bool oddMoved = false;
    for (const auto& call : commands("osascript")) {
        // The script's text is the second argument of osascript. What follows it is handed to the
        // script: first the track name, then the path of cliclick.
        const std::string script = call["args"][1];
        if (!script.starts_with("-- moveTrackScript"))
            continue;
        ++moves;
        oddMoved = oddMoved || call["args"][2] == odd;
        EXPECT_EQ(call["args"][3], getClickPath(appDir.string()));
        EXPECT_EQ(script.find("Dia"), std::string::npos);
    }
    const auto clicks = commands("cliclick");
    EXPECT_EQ(static_cast<int>(clicks.size()), moves);
    ASSERT_FALSE(clicks.empty());
    // Control is pressed before the click and released after it, which makes it the control-click
    // that opens a context menu. Without the release the key would stay down for whatever comes
    // next.
    EXPECT_EQ(clicks[0]["args"][0], "kd:ctrl");
    EXPECT_EQ(clicks[0]["args"][2], "ku:ctrl");
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), std::chrono::milliseconds(1000)), moves);
    // The plan may keep the odd name as the fixed point, and then no script receives it. In that
    // case its right place, second after "Other", is what has to hold.
    EXPECT_TRUE(oddMoved || trackNames()[1] == odd);
    // The move scripts run under a 30 s limit like every other script.
    EXPECT_EQ(std::count(limits.begin(), limits.end(), std::chrono::seconds(30)), moves);
}

TEST_F(ReorderTest, WithoutCliclickTheOrderIsReportedWrong) {
    // The path of cliclick is derived from the application folder, and nothing is installed beside
    // this one. The scripts run but cannot click, so both the first pass and the retry leave the
    // order as it was.
    configure(scripts(), (dir_.path() / "elsewhere" / "bin").string());
    loadOrder({"A", "B", "C"});
    EXPECT_FALSE(test::wait(pstl->reorderTracksInProTools({"C", "A", "B"})));
    EXPECT_EQ(trackNames(), (Names{"A", "B", "C"}));
    EXPECT_TRUE(logged("[Reorder] order still wrong \u2014 retrying once"));
    EXPECT_TRUE(logged("[Reorder] \u2717 order still wrong after retry: current=[A, B, C], "
                       "desired=[C, A, B]"));
}

TEST_F(ReorderTest, AFolderStillHoldingTracksIsNotDeleted) {
    // The move out of the folder fails: deleting the folder would delete the moved track.
    std::ofstream(dir_.path() / "config.json")
        << R"({"osascript:moveTrackScript2": {"exit_code": 1}})";
    qputenv("MACOS_STANDIN_CONFIG",
            QByteArray::fromStdString((dir_.path() / "config.json").string()));
    loadOrder({"A", "B", "C"});
    (void)test::wait(pstl->reorderTracksInProTools({"C", "A", "B"}));
    qunsetenv("MACOS_STANDIN_CONFIG");
    EXPECT_TRUE(logged("[Reorder] \u2717 Failed to move group [C]: The temporary folder \"??\" "
                       "still holds tracks; it is left in the session"))
        << allLines();
    const Names names = trackNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "C"), names.end());
    // A temporary folder may remain in the session, and it holds no clips. That is why one clip is
    // expected on audio tracks only.
    for (const auto& t : tracks())
        EXPECT_EQ(t["clips"].size(), t["type"] == "TT_Audio" ? 1u : 0u) << t["name"];
}

TEST_F(ReorderTest, AReplayPutsTheTracksInTheProjectsOrderOnceItsTargetsExist) {
    // The session holds A then B; the project has a new track first and A last, and one of
    // A's clips moved onto the new track, which the replay must create before the reorder.
    load({{"tracks", json::array({audioTrack("A", {{"a", 48000, 96000}, {"keep", 200000, 260000}}),
                                  audioTrack("B", {{"b", 48000, 96000}})})}});
    ProjectFields fields;
    for (const QString name : {"New", "B", "A"})
        fields.tracks.append(Track(name, Category::sfx, MediaType::audio, 1));
    ClipMovement move;
    move.clipId = ClipId::generate();
    move.clipName = "a";
    // The ids are read while fields still owns the tracks, which is no longer so once it is moved
    // into the project. Index 2 is "A" and index 0 is "New", by the order of the loop above.
    move.sourceTrackId = fields.tracks[2].id();
    move.sourceTrackName = "A";
    move.targetTrackId = fields.tracks[0].id();
    move.targetTrackName = "New";
    move.startSample = 48000;
    const QList<ClipMovement> movements{move};
    const Project project(std::move(fields));

    const ClipMovementOutcome out = test::wait(pstl->applyClipMovements(movements, project, false));

    // The outcome lists positions in the movements passed in, so 0 stands for the single movement.
    EXPECT_EQ(out.replayed, std::vector<std::size_t>{0}) << allLines();
    EXPECT_TRUE(out.failed.empty());
    EXPECT_EQ(trackNames(), (Names{"New", "B", "A"})) << allLines();
    EXPECT_EQ(clipsOn("New"), (Names{"1:a@48000-96000"}));
    EXPECT_EQ(clipsOn("A"), (Names{"1:keep@200000-260000"}));
    // Clip b covers the same range as the moved clip a. It has to stay, which shows that the cut
    // was confined to track A.
    EXPECT_EQ(clipsOn("B"), (Names{"1:b@48000-96000"}));
    // The new track is created first, then moved by the reorder's scripts, which found the
    // order right at once.
    const std::size_t created = firstLineWith("\u2713 Created New, channels: 1");
    const std::size_t reordered = firstLineWith("[Reorder] Moving ");
    // A position equal to the number of lines means that the text was not found. Both are checked
    // first, because the comparison of the two says nothing if one of them is missing.
    ASSERT_LT(created, logLines.size()) << allLines();
    ASSERT_LT(reordered, logLines.size()) << allLines();
    EXPECT_LT(created, reordered);
    EXPECT_FALSE(logged("order still wrong")) << allLines();
    EXPECT_FALSE(logged("Failed to move")) << allLines();
    EXPECT_FALSE(commands("cliclick").empty());
}

// The client is created but never connected. Both calls must fail before a script is started, as
// otherwise the mouse and keyboard would be used without a session to act on.
TEST_F(ReorderTest, MovingNeedsAConnectedClient) {
    PtslClientOptions options;
    options.port = standin_->port();
    PtslClient client(options);
    PtslClient::ScriptedUi scripted;
    ScriptAction ui;
    scripted.ui = &ui;
    EXPECT_EQ(failureOf(client.moveTrack(true, "A", {"B"}, scripted)), ptslNotConnected);
    EXPECT_EQ(failureOf(client.scrollToTrack("A", scripted)), ptslNotConnected);
    EXPECT_TRUE(commands("osascript").empty());
}

} // namespace
} // namespace mirelo
