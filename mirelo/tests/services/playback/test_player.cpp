// The playback state value and the transport: equality, text, audibility, mute and solo over
// stereo partners, the seek restart, stop racing a seek, the looper and the preview stop. The
// native side is scripted, so every call the player makes is seen in order.
#include "playback_harness.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

namespace mirelo {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// TrackId and not in the test's own. With it, a failed comparison of track sets prints the ids as
// text.
void PrintTo(const TrackId& id, std::ostream* out) {
    *out << id.text().toStdString();
}
} // namespace mirelo

namespace mirelo::playback_testing {
namespace {

using Calls = std::vector<std::string>;

// The id is passed in rather than left to the constructor, so two calls with the same arguments
// give tracks that compare equal, and a test can vary the id or the name alone.
Track namedTrack(const char* id, const char* name) {
    return Track(QString::fromLatin1(name), Category::speech, MediaType::audio, 1,
                 TrackOptions{.id = TrackId(QString::fromLatin1(id))});
}

// Repeated names collapse into one entry and the order given has no effect, so an expected set can
// be written in whatever order reads best.
std::set<TrackId> ids(std::initializer_list<const char*> names) {
    std::set<TrackId> out;
    for (const char* n : names)
        out.insert(TrackId(QString::fromLatin1(n)));
    return out;
}

TEST(PlayerValue, TextShowsPlayheadSecondsStateAndTrack) {
    struct Case {
        Player player;
        const char* text;
    };
    Player playing;
    // The rate is left at its default, and the expected text fixes what that is: 72000 samples
    // shown as 1.50 s means 48000 samples per second.
    playing.playheadSample = 72'000;
    playing.isPlaying = true;
    playing.activeTrack = namedTrack("t1", "Dialog 1");
    Player slowRate;
    slowRate.playheadSample = 1'000;
    slowRate.sampleRate = 44'100;
    const std::vector<Case> cases = {
        {Player{}, "Player(playhead: 0 samples (0.00s), playing: false, track: none)"},
        {playing, "Player(playhead: 72000 samples (1.50s), playing: true, track: Dialog 1)"},
        {slowRate, "Player(playhead: 1000 samples (0.02s), playing: false, track: none)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.player.toString().toStdString(), c.text);
}

TEST(PlayerValue, EqualityComparesEveryFieldAndSetsWhateverTheirOrder) {
    // Both sets and the track are filled, so that removing an id, moving one or dropping the track
    // is a real change from this value.
    Player base;
    base.mutedTrackIds = ids({"a", "b"});
    base.soloTrackIds = ids({"c"});
    base.activeTrack = namedTrack("t1", "Dialog");

    struct Case {
        const char* what;
        std::function<void(Player&)> change;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"a copy", [](Player&) {}, true},
        {"sets built the other way round",
         [](Player& p) {
             // Emptied and refilled with b before a, the reverse of how the base was built.
             // Equality and hash must both ignore that history.
             p.mutedTrackIds.clear();
             p.mutedTrackIds.insert(TrackId(QStringLiteral("b")));
             p.mutedTrackIds.insert(TrackId(QStringLiteral("a")));
         },
         true},
        {"the same track again", [](Player& p) { p.activeTrack = namedTrack("t1", "Dialog"); },
         true},
        {"playhead", [](Player& p) { p.playheadSample = 1; }, false},
        {"playing", [](Player& p) { p.isPlaying = true; }, false},
        {"another track", [](Player& p) { p.activeTrack = namedTrack("t2", "Dialog"); }, false},
        {"the track renamed", [](Player& p) { p.activeTrack = namedTrack("t1", "Dia"); }, false},
        {"no track", [](Player& p) { p.activeTrack.reset(); }, false},
        {"rate", [](Player& p) { p.sampleRate = 44'100; }, false},
        {"loop", [](Player& p) { p.loop = true; }, false},
        {"move", [](Player& p) { p.move = true; }, false},
        {"one more muted", [](Player& p) { p.mutedTrackIds.insert(TrackId(QStringLiteral("z"))); },
         false},
        {"a muted one soloed instead",
         [](Player& p) {
             // The id moves from one set to the other, giving {b} and {a, c} instead of {a, b} and
             // {c}. The ids in the two sets together stay the same, so a comparison of their
             // union, or of their total size, would miss this.
             p.mutedTrackIds.erase(TrackId(QStringLiteral("a")));
             p.soloTrackIds.insert(TrackId(QStringLiteral("a")));
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from piling up, so a difference can come
        // from the one change alone.
        Player other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.what;
        // Equal values must hash alike or they would be lost in a hashed container. Unequal values
        // may share a hash, so nothing is asked of them.
        if (c.equal) {
            EXPECT_EQ(qHash(other), qHash(base)) << c.what;
        }
    }
}

TEST(PlayerValue, CopyWithKeepsWhatIsNotGivenAndCannotClearTheTrack) {
    Player base;
    base.activeTrack = namedTrack("t1", "Dialog");
    base.loop = true;
    // An explicit nullopt for the track reads the same as leaving the field out, so the old track
    // stays. Removing it takes withoutActiveTrack, checked at the end.
    const Player moved = base.copyWith({.playheadSample = 10, .activeTrack = std::nullopt});
    EXPECT_EQ(moved.playheadSample, 10);
    EXPECT_TRUE(moved.loop);
    ASSERT_TRUE(moved.activeTrack);
    EXPECT_EQ(moved.activeTrack->name(), QStringLiteral("Dialog"));
    EXPECT_FALSE(base.withoutActiveTrack().activeTrack);
}

TEST(PlayerValue, AnySoloSilencesEveryTrackOutsideItWhateverItsMute) {
    struct Case {
        std::set<TrackId> muted, solo;
        const char* track;
        bool audible;
    };
    // With no solo, the mute alone decides. Once a solo exists, a track has to be in it and also
    // not be muted: in the last row b is soloed together with a, yet its own mute keeps it silent.
    const std::vector<Case> cases = {
        {{}, {}, "a", true},
        {ids({"a"}), {}, "a", false},
        {ids({"b"}), {}, "a", true},
        {{}, ids({"b"}), "a", false},
        {{}, ids({"a"}), "a", true},
        {ids({"a"}), ids({"b"}), "a", false},
        {ids({"b"}), ids({"a", "b"}), "b", false},
    };
    for (const Case& c : cases) {
        Player p;
        p.mutedTrackIds = c.muted;
        p.soloTrackIds = c.solo;
        EXPECT_EQ(p.isTrackAudible(TrackId(QString::fromLatin1(c.track))), c.audible)
            << c.track << " muted " << c.muted.size() << " solo " << c.solo.size();
    }
}

// L and R are a stereo pair of a category that is combined; M is mono.
class MuteAndSolo : public ::testing::Test {
protected:
    // The third text, "pair", is what L and R share and M lacks. Loading the project is what lets
    // the player find partners; without that step a click on L would change L alone.
    void SetUp() override {
        project = h.project({{"L", QStringLiteral("left"), QStringLiteral("pair")},
                             {"R", QStringLiteral("right"), QStringLiteral("pair")},
                             {"M"}},
                            {});
        h.load(project);
    }
    // Static, so the lambdas in the case table can call it although they capture nothing.
    static TrackId id(const char* n) { return TrackId(QString::fromLatin1(n)); }

    // The harness must be declared before the project, because members are initialized in order of
    // declaration and the project's initializer calls it. The empty project is replaced in SetUp.
    PlayerHarness h{Backend::scripted};
    Project project = h.project({}, {});
};

TEST_F(MuteAndSolo, TheClickedTrackDecidesForItsGroupAndPartnersFollow) {
    using Action = std::function<void(PlayerNotifier&)>;
    // The sets before an action have to be reachable through the player's own toggles: L and R
    // both in or both out, and no track muted and soloed at once.
    struct Case {
        const char* what;
        std::set<TrackId> muted, solo; // before
        Action action;
        std::set<TrackId> mutedAfter, soloAfter;
    };
    const std::vector<Case> cases = {
        {"mute one side",
         {},
         {},
         [](auto& p) { p.toggleMuteFor(id("L"), {id("L")}); },
         ids({"L", "R"}),
         {}},
        {"unmute the other side",
         ids({"L", "R"}),
         {},
         [](auto& p) { p.toggleMuteFor(id("R"), {id("R")}); },
         {},
         {}},
        {"an unmuted click mutes a selection, members muted before included",
         ids({"L", "R"}),
         {},
         [](auto& p) {
             // M is the clicked track and is not muted, so the whole selection becomes muted. L is
             // already muted and stays so; toggling the members one by one would have unmuted it.
             p.toggleMuteFor(id("M"), {id("M"), id("L")});
         },
         ids({"L", "R", "M"}),
         {}},
        {"a muted click unmutes the whole selection",
         ids({"L", "R", "M"}),
         {},
         [](auto& p) {
             // The clicked L is muted, so the selection is unmuted. R is not in the selection but
             // follows as L's partner, which leaves no mutes at all.
             p.toggleMuteFor(id("L"), {id("L"), id("M")});
         },
         {},
         {}},
        {"muting a soloed track takes it out of the solo",
         {},
         ids({"L", "R", "M"}),
         [](auto& p) { p.toggleMuteFor(id("R"), {id("R")}); },
         ids({"L", "R"}),
         ids({"M"})},
        {"soloing a muted track takes it out of the mutes",
         ids({"L", "R", "M"}),
         {},
         [](auto& p) { p.toggleSoloFor(id("L"), {id("L")}); },
         ids({"M"}),
         ids({"L", "R"})},
        {"un-solo leaves the mutes alone",
         ids({"M"}),
         ids({"L", "R"}),
         [](auto& p) { p.toggleSoloFor(id("L"), {id("L")}); },
         ids({"M"}),
         {}},
        {"a mono track solos alone",
         {},
         {},
         [](auto& p) { p.toggleSolo(id("M")); },
         {},
         ids({"M"})},
        {"clear all solos",
         ids({"M"}),
         ids({"L", "R"}),
         [](auto& p) { p.clearAllSolos(); },
         ids({"M"}),
         {}},
        {"clear all mutes",
         ids({"M"}),
         ids({"L", "R"}),
         [](auto& p) { p.clearAllMutes(); },
         {},
         ids({"L", "R"})},
    };
    // All cases share one player, so both sets are emptied first. The starting state is then built
    // with the same toggles that are under test, since the state is not written to directly.
    for (const Case& c : cases) {
        h.player().clearAllMutes();
        h.player().clearAllSolos();
        const QList<TrackId> muted(c.muted.begin(), c.muted.end());
        const QList<TrackId> solo(c.solo.begin(), c.solo.end());
        // An empty list has no front element to act as the clicked track. When there is one, it is
        // unmuted after the clearing above, so the toggle mutes the whole list.
        if (!muted.isEmpty())
            h.player().toggleMuteFor(muted.front(), muted);
        // Solos come after mutes, and soloing a track takes it out of the mutes. A case that named
        // one track in both sets would therefore fail the check below.
        if (!solo.isEmpty())
            h.player().toggleSoloFor(solo.front(), solo);
        // A fatal check, because the results after the action mean nothing if the starting state
        // was not reached.
        ASSERT_EQ(h.state().mutedTrackIds, c.muted) << c.what;
        ASSERT_EQ(h.state().soloTrackIds, c.solo) << c.what;
        c.action(h.player());
        EXPECT_EQ(h.state().mutedTrackIds, c.mutedAfter) << c.what;
        EXPECT_EQ(h.state().soloTrackIds, c.soloAfter) << c.what;
    }
    // Stopped, nothing is sent.
    EXPECT_EQ(h.takeCalls(), Calls{});
}

TEST_F(MuteAndSolo, WithoutALoadedProjectATrackHasNoPartner) {
    // A second harness that never loads a project, beside the fixture's, which has. R is unknown
    // to it, so the mute stays with L.
    PlayerHarness alone{Backend::scripted};
    alone.player().toggleMuteFor(id("L"), {id("L")});
    EXPECT_EQ(alone.state().mutedTrackIds, ids({"L"}));
}

// Two tracks that sound from 0 for ten seconds: A on the primary, B on a slot.
class Transport : public ::testing::Test {
protected:
    // Each test begins with A and B sounding from 0 and an empty call log, since takeCalls hands
    // over the calls and forgets them. Positions and lengths in the log are microseconds: ten
    // seconds read as 10000000. The volume is set before the load, so the primary starts at its
    // proper level.
    void SetUp() override {
        project = h.project({{"A"}, {"B"}}, {{"A", 0, 10 * rate}, {"B", 0, 10 * rate}});
        h.run(h.player().play(h.track(project, "A"), project));
        ASSERT_EQ(h.takeCalls(), (Calls{"stop", "stopAllSlots", "setPrimaryVolume 1",
                                        "loadAndPlay A@0.wav at=0 for=10000000",
                                        "loadSlots B B@0.wav at=0 for=10000000 vol=1"}));
    }
    // The position the native player reports for a timeline sample of these clips.
    static std::int64_t at(Samples sample) { return sample * 1'000'000 / rate; }

    PlayerHarness h{Backend::scripted};
    Project project = h.project({}, {});
};

TEST_F(Transport, MuteAndSoloWhilePlayingSetVolumesOfPrimaryAndSlots) {
    struct Case {
        const char* what;
        std::function<void(PlayerNotifier&)> action;
        Calls calls;
    };
    const TrackId a(QStringLiteral("A")), b(QStringLiteral("B"));
    // The cases run in order on one player and build on each other. Soloing B also lifts the mute
    // from the first case, which is why B is at volume 1 once the solos are cleared. Both volumes
    // are sent after each action, even when one has not changed.
    const std::vector<Case> cases = {
        {"mute the slot",
         [&](auto& p) { p.toggleMuteFor(b, {b}); },
         {"setPrimaryVolume 1", "setSlotVolume B 0"}},
        {"solo the slot's track: the primary goes silent but keeps running",
         [&](auto& p) { p.toggleSolo(b); },
         {"setPrimaryVolume 0", "setSlotVolume B 1"}},
        {"clear the solos",
         [&](auto& p) { p.clearAllSolos(); },
         {"setPrimaryVolume 1", "setSlotVolume B 1"}},
        {"mute the primary",
         [&](auto& p) { p.toggleMuteFor(a, {a}); },
         {"setPrimaryVolume 0", "setSlotVolume B 1"}},
    };
    for (const Case& c : cases) {
        c.action(h.player());
        EXPECT_EQ(h.takeCalls(), c.calls) << c.what;
    }
    // Four actions, four scans: the player works out the volumes once per action and not once per
    // track.
    EXPECT_EQ(h.player().stats().scansOnMuteSolo, cases.size());
}

TEST_F(Transport, ABurstOfSeeksStopsOnceAndRestartsAfterTheLast) {
    // The seeks fall at 0, 20, 40, 60 and 80 ms, closer together than the 120 ms the restart
    // waits, so each one puts the restart off again. The loop ends 20 ms after the last seek.
    for (Samples target : {48'000, 96'000, 144'000, 192'000, 240'000}) {
        h.run(h.player().seek(target));
        h.advance(milliseconds(20));
    }
    // The first seek stopped the players; the others only moved the playhead.
    EXPECT_EQ(h.takeCalls(), (Calls{"stop", "stopAllSlots"}));
    EXPECT_EQ(h.state().playheadSample, 240'000);
    // The transport still counts as playing while it waits, although the native players are
    // already stopped.
    EXPECT_TRUE(h.state().isPlaying);
    h.advance(milliseconds(99)); // 119 ms after the last seek
    EXPECT_EQ(h.takeCalls(), Calls{});
    h.advance(milliseconds(1));
    // Now 120 ms have passed since the last seek. Sample 240000 at 48000 per second is 5 s in,
    // which leaves 5 s of each clip. No further stop is sent, as the first seek already did that.
    EXPECT_EQ(h.takeCalls(),
              (Calls{"setPrimaryVolume 1", "loadAndPlay A@0.wav at=5000000 for=5000000",
                     "loadSlots B B@0.wav at=5000000 for=5000000 vol=1"}));
    // Long enough to show that the earlier seeks left no restart of their own behind.
    h.advance(milliseconds(500));
    EXPECT_EQ(h.takeCalls(), Calls{});
}

TEST_F(Transport, ASeekRightAfterAStopLeavesTheTransportStoppedHoweverLongTheStopTakes) {
    // The gate holds the native call of this name, so the stop is still under way when the seek
    // arrives. If the seek took the transport for a playing one, it would schedule a restart and
    // bring the sound back after the stop.
    h.gate.method = "stop";
    h.start(h.player().stop()); // held in the native stop
    h.run(h.player().seek(0));
    EXPECT_EQ(h.state().playheadSample, 0);
    // Cleared before the held call is let go, so that later native stops are not caught as well.
    h.gate.method.clear();
    ASSERT_EQ(h.gate.waiting.size(), 1u);
    h.gate.open();
    EXPECT_FALSE(h.state().isPlaying);
    EXPECT_FALSE(h.state().activeTrack);
    // Well past the 120 ms after which a seek during playback would restart the players.
    h.advance(milliseconds(500));
    EXPECT_EQ(h.takeCalls(), (Calls{"stop", "stopAllSlots"}));
    EXPECT_EQ(h.state().playheadSample, 0);
    EXPECT_FALSE(h.state().isPlaying);
}

TEST_F(Transport, SeekWhileStoppedOnlyMovesThePlayheadAndStopKeepsIt) {
    // The report is in microseconds: sample 24000 becomes 500000 and is turned back into the same
    // sample for the playhead.
    h.reportPosition(at(24'000));
    EXPECT_EQ(h.state().playheadSample, 24'000);
    h.run(h.player().stop());
    EXPECT_EQ(h.takeCalls(), (Calls{"stop", "stopAllSlots"}));
    EXPECT_EQ(h.state().playheadSample, 24'000);
    EXPECT_FALSE(h.state().activeTrack);
    h.run(h.player().seek(96'000));
    h.advance(milliseconds(500));
    EXPECT_EQ(h.takeCalls(), Calls{});
    EXPECT_EQ(h.state().playheadSample, 96'000);
}

TEST_F(Transport, PauseKeepsThePlayheadAndPlayResumesFromIt) {
    h.reportPosition(at(24'000));
    h.run(h.player().pause());
    EXPECT_FALSE(h.state().isPlaying);
    h.reportPosition(at(30'000)); // a late report moves nothing
    EXPECT_EQ(h.state().playheadSample, 24'000);
    // The playhead at sample 24000 is half a second in, so both clips start at 500000 and have
    // 9500000 left. Resuming is a full start with its own stop first; the native pause is not
    // simply lifted.
    h.run(h.player().play(h.track(project, "A"), project));
    EXPECT_EQ(h.takeCalls(), (Calls{"pause", "stop", "stopAllSlots", "setPrimaryVolume 1",
                                    "loadAndPlay A@0.wav at=500000 for=9500000",
                                    "loadSlots B B@0.wav at=500000 for=9500000 vol=1"}));
}

TEST_F(Transport, TheLooperReArmsTheStopPointOfASelectionPlay) {
    // The loads ask for the full ten seconds, not the one second selected. The end of the
    // selection is found from the reported positions, so the tests drive it by reporting them.
    const Calls restartAtZero = {"stop", "stopAllSlots", "setPrimaryVolume 1",
                                 "loadAndPlay A@0.wav at=0 for=10000000",
                                 "loadSlots B B@0.wav at=0 for=10000000 vol=1"};
    h.run(h.player().playSelection(0, 48'000, project, h.track(project, "A")));
    h.takeCalls();

    struct Step {
        const char* what;
        std::function<void()> act;
        Calls calls;
        bool playing;
    };
    // The steps share one playback and depend on their order. The second loop proves that the stop
    // point is set again after use, and its report at 48100 shows that a position past the end
    // counts like one exactly on it.
    const std::vector<Step> steps = {
        {"looper on before the end", [&] { h.player().setLooper(true); }, {}, true},
        {"the end loops back", [&] { h.reportPosition(at(48'000)); }, restartAtZero, true},
        {"and again", [&] { h.reportPosition(at(48'100)); }, restartAtZero, true},
        {"looper off", [&] { h.player().setLooper(false); }, {}, true},
        {"the end now stops",
         [&] { h.reportPosition(at(48'000)); },
         {"stop", "stopAllSlots"},
         false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(h.takeCalls(), s.calls) << s.what;
        EXPECT_EQ(h.state().isPlaying, s.playing) << s.what;
    }
    // After the final stop the playhead rests at the end of the selection and does not return to
    // its start.
    EXPECT_EQ(h.state().playheadSample, 48'000);
}

TEST_F(Transport, TurningTheLooperOnAfterTheStopPointWasUsedLoopsAgain) {
    h.run(h.player().playSelection(0, 48'000, project, h.track(project, "A")));
    h.player().setLooper(true);
    h.reportPosition(at(48'000)); // loops, re-arming
    h.player().setLooper(false);
    h.reportPosition(at(60'000)); // stops: the stop point is used up
    h.takeCalls();
    // Played again without clearing, an old stop point still applies.
    h.run(h.player().seek(0));
    h.run(h.player().play(h.track(project, "A"), project));
    h.reportPosition(at(50'000));
    EXPECT_TRUE(h.state().isPlaying);
}

TEST_F(Transport, APreviewStopsAfterItsLengthAndAMarginUnlessStoppedBefore) {
    struct Case {
        const char* what;
        std::function<void()> before; // at 500 ms
        Calls at1120;
    };
    // The length of 48000 samples is 1000 ms and the margin adds 120, so the stop is due at 1120
    // ms. A pause before then must leave nothing to fire, or it would later stop whatever was
    // playing.
    const std::vector<Case> cases = {
        {"left to play", [] {}, {"stop", "stopAllSlots"}},
        {"paused before", [&] { h.run(h.player().pause()); }, {}},
    };
    for (const Case& c : cases) {
        h.run(h.player().play(h.track(project, "A"), project));
        h.player().schedulePreviewStop(48'000);
        h.advance(milliseconds(500));
        c.before();
        // 500 and 619 make 1119 ms, one short of the stop. The calls so far, from the start and
        // from the pause, are then discarded so that the last millisecond is seen alone.
        h.advance(milliseconds(619));
        h.takeCalls();
        h.advance(milliseconds(1));
        EXPECT_EQ(h.takeCalls(), c.at1120) << c.what;
        EXPECT_FALSE(h.state().isPlaying) << c.what;
    }
}

TEST_F(Transport, FailedPrimaryStartStopsPlayback) {
    // Only the primary's load fails. Returning nullopt leaves the other calls to the harness's
    // usual answer.
    h.reply = [](const channel::MethodCall& call) -> std::optional<channel::Reply> {
        if (call.method == "loadAndPlay")
            return channel::Error{"io", "no device", {}};
        return std::nullopt;
    };
    h.run(h.player().play(h.track(project, "A"), project));
    // There is no loadSlots for B: the slots are started after the primary, and its failure ends
    // the start before that. The closing pair of stops is the player cleaning up.
    EXPECT_EQ(h.takeCalls(),
              (Calls{"stop", "stopAllSlots", "setPrimaryVolume 1",
                     "loadAndPlay A@0.wav at=0 for=10000000", "stop", "stopAllSlots"}));
    EXPECT_FALSE(h.state().isPlaying);
    EXPECT_FALSE(h.state().activeTrack);
}

// The saved device is applied on the player's clock, 300 ms after it was built; a player that
// goes first ends the wait quietly.
TEST(PersistedDevice, IsAppliedOnThePlayersClockUnlessThePlayerWentFirst) {
    // The device notifier is built once and outlives the harness of each case, which holds a
    // pointer to it. The file has to be written before the notifier exists, because it is read
    // soon after construction.
    QTemporaryDir support;
    ASSERT_TRUE(support.isValid());
    QFile file(support.filePath(AudioDeviceNotifier::fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The space in front and the line break at the end must be trimmed, or the name would match no
    // device in the list.
    file.write(" Studio Monitors\n");
    file.close();
    AudioDeviceNotifier device(support.path(), [](const QString&) {});
    QCoreApplication::processEvents(); // the file is read on a later turn of the event loop
    ASSERT_EQ(device.value(), std::optional<QString>(QStringLiteral("Studio Monitors")));

    struct Case {
        const char* what;
        bool dropAt200ms;
        Calls at300ms;
    };
    const std::vector<Case> cases = {
        {"left to wait", false, {"getOutputDevices", "setOutputDevice 7"}},
        {"the player dropped during the wait", true, {"stop", "stopAllSlots"}},
    };
    for (const Case& c : cases) {
        // A new harness per case starts its own clock, so the 300 ms are counted afresh.
        PlayerHarness h(Backend::scripted, &device);
        h.reply = [](const channel::MethodCall& call) -> std::optional<channel::Reply> {
            if (call.method != "getOutputDevices")
                return std::nullopt;
            // The two names differ only in case, and the wrong one comes first. Expecting device 7
            // shows that the match is exact; one that ignored case would stop at 3.
            return channel::Success{
                channel::List{channel::Map{{"id", std::int64_t{3}}, {"name", "studio monitors"}},
                              channel::Map{{"id", std::int64_t{7}}, {"name", "Studio Monitors"}}}};
        };
        h.advance(milliseconds(200));
        if (c.dropAt200ms)
            h.dropPlayer(); // the service tells the native side to stop on its way out
        h.advance(milliseconds(99));
        // This is 299 ms. A dropped player has already sent its stops at 200 ms, so they are
        // expected here, while a waiting one must still have sent nothing.
        EXPECT_EQ(h.takeCalls(), c.dropAt200ms ? c.at300ms : Calls{}) << c.what;
        h.advance(milliseconds(1));
        // At 300 ms the expectations swap: the waiting player looks up and sets the device, and
        // the dropped one stays silent.
        EXPECT_EQ(h.takeCalls(), c.dropAt200ms ? Calls{} : c.at300ms) << c.what;
    }
}

} // namespace
} // namespace mirelo::playback_testing
