// Replaying recorded clip moves against the Pro Tools stand-in (in this process, on a free
// port), with the user-interface actions performed on the stand-in directly. Every scenario
// checks where the clips finally lie, not only what was logged.

#include "services/protools/pstl_service.h"

#include <QCoroTask>

#include <algorithm>

#include "pstl_standin_test.h"
#include "session_tracks.h"

namespace mirelo {
namespace {

using nlohmann::json;
using Clips = std::vector<std::tuple<std::string, int, int>>;
using Lines = std::vector<std::string>;
using Indices = std::vector<std::size_t>;
using test::audioTrack;

// The project's tracks by Pro Tools name, and moves between them.
struct MoveSetup {
    QList<Track> tracks;
    QList<ClipMovement> movements;

    // The returned reference points into `tracks`, so the next add may reallocate the list and
    // leave it dangling. `name` is the name the project wants; `proToolsName` is the one the track
    // bears in the session, where the two differ.
    Track& add(const QString& name, int channels, std::optional<QString> proToolsName = {}) {
        tracks.append(Track(name, Category::sfx, MediaType::audio, channels,
                            TrackOptions{.proToolsName = proToolsName}));
        return tracks.back();
    }
    // Gives null when no track matches. The pointer is into `tracks`, so it holds only until the
    // list next changes.
    const Track* find(const QString& name) const {
        for (const auto& t : tracks)
            if (t.proToolsName() == name)
                return &t;
        return nullptr;
    }
    // A move onto `target`, a project track when one has that name, else a name only.
    void move(const QString& clip, const QString& source, const QString& target, Samples start) {
        // Ids are looked up at the time of the call, so a track has to be added before the moves
        // that name it. An unmatched name gets a newly generated id, which belongs to no track of
        // the project, and the replay then has only the name to go by.
        ClipMovement m;
        m.clipId = ClipId::generate();
        m.clipName = clip;
        m.sourceTrackId = find(source) ? find(source)->id() : TrackId::generate();
        m.sourceTrackName = source;
        m.targetTrackId = find(target) ? find(target)->id() : TrackId::generate();
        m.targetTrackName = target;
        m.startSample = start;
        movements.append(m);
    }
    // Copies the track list, so the setup stays usable and can be replayed or changed afterwards.
    Project project() const {
        ProjectFields fields;
        fields.tracks = tracks;
        return Project(std::move(fields));
    }
};

class PstlMovementsTest : public test::PstlStandinTest {
protected:
    // Filled by the step callback in call order and not cleared between replays, so a test that
    // replays twice would find both sequences here.
    std::vector<std::pair<std::string, bool>> steps;

    ClipMovementOutcome replay(const MoveSetup& setup, bool skipReorder = true) {
        ApplyMovementOptions options;
        // The title arrives as a view and is copied into a string, because the characters behind
        // it need not outlive the callback.
        options.onStep = [this](std::string_view title, bool done) {
            steps.emplace_back(std::string(title), done);
        };
        // The project is a temporary that lives to the end of this full expression, and so until
        // the wait has returned. Creating the task in one statement and waiting for it in another
        // would destroy the project while the coroutine might still need it.
        return test::wait(pstl->applyClipMovements(setup.movements, setup.project(), skipReorder,
                                                   std::move(options)));
    }
};

// A dialogue track with three clips, the last with a fade-out, of which two go to FX.
MoveSetup dialogToFx() {
    // The order of the moves matters: outcomes name moves by their index in this list, so 0 is
    // clip a and 1 is clip c. Clip b has no move and shows whether a neighbour gets disturbed.
    MoveSetup s;
    s.add("Dialog", 1);
    s.add("FX", 1);
    s.move("a", "Dialog", "FX", 48000);
    s.move("c", "Dialog", "FX", 300000);
    return s;
}

// Clips are name, start and end in samples, and the last argument is the channel count. The starts
// agree with those in dialogToFx. The fade begins at 340000, exactly where c ends, so it touches c
// but is a separate entry that no move mentions.
const json dialogAndFxTracks = json::array({audioTrack("Dialog",
                                                       {{"a", 48000, 96000},
                                                        {"b", 200000, 260000},
                                                        {"c", 300000, 340000},
                                                        {"(fade out)", 340000, 342000}},
                                                       1),
                                            audioTrack("FX", {}, 1)});

TEST_F(PstlMovementsTest, SpotsSingleClipsByIdAndClearsTheirRangeWithFades) {
    load({{"tracks", dialogAndFxTracks}});
    // With the clip list available and each clip standing alone, both moves go by spot. A spot
    // places only the clip itself, so c arrives on FX without its fade, unlike in the cut and
    // paste test below.
    const ClipMovementOutcome out = replay(dialogToFx());

    EXPECT_EQ(out.replayed, (Indices{0, 1})) << allLines();
    EXPECT_EQ(out.spotted, 2u);
    EXPECT_TRUE(out.failed.empty());
    EXPECT_TRUE(out.skipped.empty());
    EXPECT_TRUE(out.verified);
    EXPECT_TRUE(out.unconfirmed.empty());
    // The fade went with the cleared range; b stays where it was.
    EXPECT_EQ(clipsOn("Dialog"), (Lines{"1:b@200000-260000"}));
    EXPECT_EQ(clipsOn("FX"), (Lines{"1:a@48000-96000", "1:c@300000-340000"}));
    EXPECT_TRUE(logged("[Spot] 2 moved via spot, 0 via cut/paste"));
    EXPECT_TRUE(logged("[Moves] 2 succeeded (2 spotted, 0 cut/paste), 0 failed out of 2"));
    // The whole sequence is compared, repeats included: the preparation reports done twice, while
    // the movements report once with false and once with true.
    EXPECT_EQ(steps, (std::vector<std::pair<std::string, bool>>{{"Preparing tracks", true},
                                                                {"Preparing tracks", true},
                                                                {"Applying movements", false},
                                                                {"Applying movements", true}}));
    // The fixed waits went through the injected pause.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), std::chrono::milliseconds(500)), 2);
}

TEST_F(PstlMovementsTest, CutsAndPastesWhenTheClipListIsUnavailable) {
    load({{"tracks", dialogAndFxTracks}}, {{"options", {{"clip_list_supported", false}}}});
    const ClipMovementOutcome out = replay(dialogToFx());

    EXPECT_EQ(out.replayed, (Indices{0, 1})) << allLines();
    EXPECT_EQ(out.spotted, 0u);
    EXPECT_TRUE(out.failed.empty());
    EXPECT_EQ(clipsOn("Dialog"), (Lines{"1:b@200000-260000"}));
    // The run's range was widened over the fade, which travels with its clip.
    EXPECT_EQ(clipsOn("FX"),
              (Lines{"1:a@48000-96000", "1:c@300000-340000", "1:(fade out)@340000-342000"}));
    EXPECT_TRUE(logged("[Spot] GetClipList unavailable (PT < 2025.06?)"));
    // The range starts at the move's own 300000 but ends at 342000, the end of the fade, and not
    // at 340000, where c ends.
    EXPECT_TRUE(logged("[Move 2/2] \"c\" from \"Dialog\" \u2192 \"FX\" (samples: "
                       "300000\u2013342000)"));
    EXPECT_TRUE(logged("[Moves] 2 succeeded (0 spotted, 2 cut/paste), 0 failed out of 2"));
}

TEST_F(PstlMovementsTest, AdjacentClipsMoveAsOneRunOntoAStereoDecoratedTarget) {
    // The crossfade fills the space between d and e: 10000 to 50000, 50000 to 52000, 52000 to
    // 100000. With no gap the two moves form one run. Clip f starts 300000 samples later and has
    // no move, so it must stay.
    load({{"tracks", json::array({audioTrack("Stem",
                                             {{"d", 10000, 50000},
                                              {"(cross fade)", 50000, 52000},
                                              {"e", 52000, 100000},
                                              {"f", 400000, 450000}},
                                             2),
                                  audioTrack("Music (Stereo)", {}, 2)})}});
    MoveSetup s;
    s.add("Stem", 2);
    // The project calls the target Music while the session has it as "Music (Stereo)". The replay
    // has to recognise the two as one track, or it would create a second one.
    s.add("Music", 2);
    s.move("d", "Stem", "Music", 10000);
    s.move("e", "Stem", "Music", 52000);
    const ClipMovementOutcome out = replay(s);

    EXPECT_EQ(out.replayed, (Indices{0, 1})) << allLines();
    EXPECT_EQ(out.spotted, 0u); // a run of two is never spotted
    EXPECT_TRUE(logged("Track \"Music\" already exists, skipping creation"));
    EXPECT_TRUE(logged("[Moves] batched 2 movements into 1 run(s)"));
    EXPECT_TRUE(logged("Moving clip \"2 adjacent clips (\"d\", \u2026)\" to track "
                       "\"Music (Stereo)\"..."));
    EXPECT_EQ(clipsOn("Stem"), (Lines{"1:f@400000-450000", "2:f@400000-450000"}));
    // Each entry is channel, name and range, so a stereo track lists its content once per channel:
    // three items on two channels give six lines.
    EXPECT_EQ(clipsOn("Music (Stereo)"),
              (Lines{"1:d@10000-50000", "1:(cross fade)@50000-52000", "1:e@52000-100000",
                     "2:d@10000-50000", "2:(cross fade)@50000-52000", "2:e@52000-100000"}));
    EXPECT_TRUE(track("Music (Stereo)").is_object());
    EXPECT_EQ(out.unconfirmed, Indices{});
}

TEST_F(PstlMovementsTest, MissingTargetsAreCreatedAsWideAsTheirClips) {
    load({{"tracks", json::array({audioTrack("Mono src", {{"m", 1000, 60000}}, 1),
                                  audioTrack("Wide src", {{"w", 1000, 60000}}, 2),
                                  audioTrack("First", {}, 2)})}});
    MoveSetup s;
    // This track makes a width borrowed from the project's first track visible: New mono would
    // then get two channels where its clip has one.
    s.add("First", 2); // the project's first track is stereo
    s.add("Mono src", 1);
    s.add("Wide src", 2);
    s.move("m", "Mono src", "New mono", 1000); // no project track of either target name
    s.move("w", "Wide src", "New wide", 1000);
    const ClipMovementOutcome out = replay(s);

    EXPECT_EQ(out.replayed, (Indices{0, 1})) << allLines();
    EXPECT_TRUE(logged("Creating new track \"New mono\" with 1 channel(s)..."));
    EXPECT_TRUE(logged("\u2713 Created New wide, channels: 2"));
    EXPECT_EQ(track("New mono")["channels"], 1);
    EXPECT_EQ(track("New wide")["channels"], 2);
    EXPECT_EQ(clipsOn("New mono"), (Lines{"1:m@1000-60000"}));
    EXPECT_EQ(clipsOn("New wide"), (Lines{"1:w@1000-60000", "2:w@1000-60000"}));
    EXPECT_TRUE(clipsOn("Mono src").empty());
    EXPECT_TRUE(clipsOn("Wide src").empty());
}

TEST_F(PstlMovementsTest, ARefusedSourceClearAfterASpotCountsAsFailed) {
    load({{"tracks", dialogAndFxTracks}});
    // The fault has no `times`, so the retry of the clear is refused as well. Clearing the source
    // goes through Cut, while the spot before it does not and succeeds.
    fault("Cut", {{"error", {{"type", "PT_UnknownError"}, {"message", "cut refused"}}}});
    MoveSetup s = dialogToFx();
    s.movements.removeLast();
    const ClipMovementOutcome out = replay(s);

    EXPECT_TRUE(out.replayed.empty()) << allLines();
    // The move is listed as both failed and duplicated and is left out of the spotted count,
    // although the clip did reach FX: a move counts as done only once its source range is cleared
    // too.
    EXPECT_EQ(out.failed, Indices{0});
    EXPECT_EQ(out.duplicated, Indices{0});
    EXPECT_EQ(out.spotted, 0u);
    EXPECT_TRUE(logged("[Retry] clear \"a\" attempt 1 failed: "));
    EXPECT_TRUE(logged("[Spot 1] \u26a0 placed on \"FX\" but source clear failed \u2014 clip may "
                       "be DUPLICATED on \"Dialog\""));
    // The stand-in's spot takes the clip off its source, so here it was not duplicated; the
    // rest of the source is untouched.
    EXPECT_EQ(clipsOn("FX"), (Lines{"1:a@48000-96000"}));
    EXPECT_EQ(clipsOn("Dialog"),
              (Lines{"1:b@200000-260000", "1:c@300000-340000", "1:(fade out)@340000-342000"}));
}

// `count` separate clips, named `prefix` and their index, each moved from Src to Dst; `load`
// puts the two tracks in the stand-in's session.
MoveSetup srcToDst(int count, const std::string& prefix,
                   const std::function<void(const json&)>& load) {
    Clips clips;
    MoveSetup s;
    s.add("Src", 1);
    s.add("Dst", 1);
    for (int i = 0; i < count; ++i) {
        // Starts lie 100000 apart and clips are 50000 long, which leaves a gap of 50000, so no two
        // clips join into one run. For example, index 2 spans 300000 to 350000.
        const int start = 100000 * (i + 1);
        clips.emplace_back(prefix + std::to_string(i), start, start + 50000);
        s.move(QString::fromStdString(prefix + std::to_string(i)), "Src", "Dst", start);
    }
    // The callback runs before this function returns, so the session is in place when the caller
    // gets the setup. Which options go with it is up to the caller.
    load(json::array({audioTrack("Src", clips, 1), audioTrack("Dst", {}, 1)}));
    return s;
}

// Five single-clip runs by cut and paste from one track to another.
MoveSetup fiveRuns(const std::function<void(const json&)>& load) {
    // The cut and paste path is not chosen here: callers get it by loading the session with
    // `clip_list_supported` off.
    return srcToDst(5, "k", load);
}

TEST_F(PstlMovementsTest, ThreeFailedRunsReprepareProToolsAndCheckItsHealth) {
    const MoveSetup s = fiveRuns([this](const json& tracks) {
        load({{"tracks", tracks}}, {{"options", {{"clip_list_supported", false}}}});
    });
    // Each of the first three runs fails on both attempts; nothing was cut, so nothing is lost.
    fault("Cut", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}, {"times", 6}});
    const ClipMovementOutcome out = replay(s);

    EXPECT_EQ(out.failed, (Indices{0, 1, 2})) << allLines();
    EXPECT_EQ(out.replayed, (Indices{3, 4}));
    EXPECT_TRUE(logged("[Move] 3 consecutive failures \u2014 re-preparing PT..."));
    EXPECT_TRUE(logged("[Move 3] \u2717 FAILED (1 clip(s)): "));
    EXPECT_TRUE(logged("[Moves] 2 succeeded (0 spotted, 2 cut/paste), 3 failed out of 5"));
    EXPECT_EQ(clipsOn("Src"),
              (Lines{"1:k0@100000-150000", "1:k1@200000-250000", "1:k2@300000-350000"}));
    EXPECT_EQ(clipsOn("Dst"), (Lines{"1:k3@400000-450000", "1:k4@500000-550000"}));
    // The failed moves are not on their targets: the verification says so.
    EXPECT_EQ(out.unconfirmed, (Indices{0, 1, 2}));
}

TEST_F(PstlMovementsTest, AFailedPastePutsTheClipsBackBeforeTheRetry) {
    const MoveSetup s = fiveRuns([this](const json& tracks) {
        load({{"tracks", tracks}}, {{"options", {{"clip_list_supported", false}}}});
    });
    // The first paste fails after its cut: the range goes back to the source, the retry moves it.
    fault("Paste", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}, {"times", 1}});
    const ClipMovementOutcome out = replay(s);
    EXPECT_EQ(out.replayed, (Indices{0, 1, 2, 3, 4})) << allLines();
    EXPECT_TRUE(logged("  [moveClip] paste failed \u2014 putting the range back on \"Src\""));
    EXPECT_TRUE(clipsOn("Src").empty());
    EXPECT_EQ(clipsOn("Dst").size(), 5u);

    // When the range cannot be put back either, the move is not tried again (a second cut would
    // replace the clipboard, which holds the clips) and it counts as failed.
    const MoveSetup again = fiveRuns([this](const json& tracks) {
        load({{"tracks", tracks}}, {{"options", {{"clip_list_supported", false}}}});
    });
    // Cleared so that the checks below, above all the one that no retry was logged, see only the
    // second replay.
    logLines.clear();
    // Two refusals cover both the paste onto Dst and the paste back onto Src for k0. The later
    // runs find the fault used up and go through.
    fault("Paste", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}, {"times", 2}});
    const ClipMovementOutcome second = replay(again);
    EXPECT_EQ(second.failed, Indices{0}) << allLines();
    EXPECT_EQ(second.replayed, (Indices{1, 2, 3, 4}));
    EXPECT_FALSE(logged("[Retry] moveClip \"k0\""));
    EXPECT_TRUE(logged("its clips are on the clipboard"));
}

TEST_F(PstlMovementsTest, AProToolsThatStopsAnsweringFailsTheRemainingRuns) {
    const MoveSetup s = fiveRuns([this](const json& tracks) {
        load({{"tracks", tracks}}, {{"options", {{"clip_list_supported", false}}}});
    });
    // Set only after the session is loaded. It keeps the unanswered calls short, as each of the
    // three runs tries its cut twice before the health check is made.
    callLimit = std::chrono::milliseconds(200);
    fault("Cut", {{"no_answer", true}});
    fault("HostReadyCheck", {{"no_answer", true}});
    const ClipMovementOutcome out = replay(s);

    EXPECT_EQ(out.failed, (Indices{0, 1, 2, 3, 4})) << allLines();
    EXPECT_TRUE(out.replayed.empty());
    EXPECT_TRUE(logged("[HealthCheck] Pro Tools unresponsive after 5s"));
    // Three failures in a row lead to the health check. As it goes unanswered, the other two of
    // the five runs are given up without a cut, yet they are still reported as failed.
    EXPECT_TRUE(logged("[Move] Pro Tools unresponsive \u2014 aborting remaining 2 moves"));
    EXPECT_EQ(clipsOn("Src").size(), 5u);
    EXPECT_TRUE(clipsOn("Dst").empty());
}

TEST_F(PstlMovementsTest, AnUnansweredHealthCheckSendsTheRemainingSpotsToCutAndPaste) {
    // 26 separate clips, each with a unique id: the 26th spot is preceded by a health check.
    const MoveSetup s = srcToDst(26, "s", [this](const json& tracks) {
        load({{"tracks", tracks}});
    });
    callLimit = std::chrono::milliseconds(200);
    // Only the health check is silenced. Spots, cuts and pastes still answer, so the last clip can
    // be moved by the other path and all 26 moves succeed.
    fault("HostReadyCheck", {{"no_answer", true}});
    const ClipMovementOutcome out = replay(s);

    EXPECT_EQ(out.spotted, 25u) << allLines();
    EXPECT_EQ(out.replayed.size(), 26u);
    EXPECT_TRUE(logged("[Spot] Pro Tools unresponsive \u2014 sending remaining 1 movements to "
                       "cut/paste"));
    EXPECT_TRUE(logged("[Moves] 26 succeeded (25 spotted, 1 cut/paste), 0 failed out of 26"));
    EXPECT_TRUE(clipsOn("Src").empty());
    EXPECT_EQ(clipsOn("Dst").size(), 26u);
}

TEST_F(PstlMovementsTest, NothingToDoReturnsWithoutContactingProTools) {
    // No session and no answer: any call would fail the replay.
    control({{"action", "load_scenario"}, {"scenario", {{"session", nullptr}}}});
    fault("RegisterConnection", {{"no_answer", true}});
    callLimit = std::chrono::milliseconds(100);
    MoveSetup s;
    // The track has no separate Pro Tools name, so there is nothing to rename, and no move is
    // added. An empty move list alone would not be enough, as the rename test below shows.
    s.add("Same", 1);
    const ClipMovementOutcome out = replay(s);
    EXPECT_TRUE(out.replayed.empty() && out.failed.empty() && out.skipped.empty());
    EXPECT_TRUE(logLines.empty()) << allLines();
    EXPECT_TRUE(steps.empty());
}

TEST_F(PstlMovementsTest, ARenameToATakenNameIsSkipped) {
    load({{"tracks", json::array({audioTrack("FX old", {}, 1), audioTrack("FX", {}, 1),
                                  audioTrack("Dia pt", {}, 1)})}});
    MoveSetup s;
    // The session already has another track called FX, so this rename would give two tracks one
    // name. It is passed over without stopping the next one, from "Dia pt" to the free name Dia.
    s.add("FX", 1, "FX old");
    s.add("Dia", 1, "Dia pt");
    const ClipMovementOutcome out = replay(s);
    EXPECT_TRUE(out.replayed.empty());
    EXPECT_TRUE(logged("\u26a0 SKIPPING rename \"FX old\" \u2192 \"FX\" \u2014 a track with that "
                       "name already exists"))
        << allLines();
    EXPECT_TRUE(logged("Renaming track \"Dia pt\" \u2192 \"Dia\""));
    EXPECT_EQ(trackNames(), (Lines{"FX old", "FX", "Dia"}));
    EXPECT_TRUE(logged("Finished applying clip movements"));
}

TEST_F(PstlMovementsTest, RangeMovesAndShiftsKeepOrOffsetTheirPositions) {
    load({{"tracks",
           json::array({audioTrack("Stage",
                                   {{"p", 1000, 5000}, {"q", 9000, 12000}, {"r", 20000, 30000}}, 1),
                        audioTrack("Shared", {}, 1)})}});
    test::wait(pstl->moveClipRangesToTrack("Stage", "Shared", {{1000, 5000}, {9000, 12000}}));
    EXPECT_EQ(clipsOn("Shared"), (Lines{"1:p@1000-5000", "1:q@9000-12000"}));
    EXPECT_EQ(clipsOn("Stage"), (Lines{"1:r@20000-30000"}));
    EXPECT_TRUE(logged("  [moveRanges] \"Stage\" \u2192 \"Shared\" range 2/2: 9000..12000"));

    pauses.clear();
    // The offset is added to both ends: 20000 to 30000 shifted by -4000 becomes 16000 to 26000.
    test::wait(pstl->shiftClipsOnTrack("Stage", 20000, 30000, -4000));
    EXPECT_EQ(clipsOn("Stage"), (Lines{"1:r@16000-26000"}));
    using std::chrono::milliseconds;
    // The order of the waits is checked as well as their lengths, and `pauses` was cleared above
    // so that those of the range moves don't count.
    EXPECT_EQ(pauses,
              (std::vector<milliseconds>{milliseconds(50), milliseconds(50), milliseconds(200),
                                         milliseconds(50), milliseconds(50), milliseconds(300)}));

    // The first failure ends the range moves; the ranges before it stay moved.
    load({{"tracks", json::array({audioTrack("Stage", {{"p", 1000, 5000}, {"q", 9000, 12000}}, 1),
                                  audioTrack("Shared", {}, 1)})}});
    logLines.clear();
    fault("Paste", {{"error", {{"type", "PT_UnknownError"}, {"message", "no paste"}}}});
    // An empty text from failureOf means success, so this asks for some error without fixing its
    // wording.
    EXPECT_NE(test::failureOf(
                  pstl->moveClipRangesToTrack("Stage", "Shared", {{1000, 5000}, {9000, 12000}})),
              "");
    // One line is logged for the range that failed and none for the second, which shows that the
    // second was not started.
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const std::string& l) { return l.starts_with("  [moveRanges]"); }),
              1);
    // The paste fault is still in force here, so success shows that an empty list of ranges pastes
    // nothing.
    EXPECT_TRUE(test::failureOf(pstl->moveClipRangesToTrack("Stage", "Shared", {})).empty());
}

TEST_F(PstlMovementsTest, WithRetryTriesTwiceAndPassesTheSecondError) {
    int attempts = 0;
    const auto resetsBefore = pstl->resetCount();
    const std::string error = test::failureOf(pstl->withRetry(
        [&attempts]() -> QCoro::Task<void> {
            ++attempts;
            throw std::runtime_error("attempt " + std::to_string(attempts));
            // Not reached, but its presence makes the lambda a coroutine. Without it the exception
            // would be thrown by the call itself, before there was a task to await.
            co_return;
        },
        "job"));
    EXPECT_EQ(error, "attempt 2");
    EXPECT_EQ(attempts, 2);
    // One reset and one pause of 500 milliseconds lie between the two attempts. The second failure
    // adds neither, nor a log line: its error goes straight to the caller.
    EXPECT_EQ(pstl->resetCount(), resetsBefore + 1);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)}));
    EXPECT_EQ(logLines,
              (Lines{"[Retry] job attempt 1 failed: attempt 1 \u2014 retrying in 500ms"}));
}

} // namespace
} // namespace mirelo
