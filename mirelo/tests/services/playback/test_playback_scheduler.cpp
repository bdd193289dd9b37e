// The scheduler in virtual time through the native player's silent output: which track's clip
// goes on the primary and which on slots, gaps and run-out on the software clock, slot ends,
// promotion and selection ends, each as the ordered calls the player makes and where the
// playhead stands after each step.
#include "playback_harness.h"

#include <gtest/gtest.h>

namespace mirelo::playback_testing {
namespace {

using Calls = std::vector<std::string>;

// An expected call ending in "*" matches any call that starts with what comes before it.
bool callsMatch(const Calls& actual, const Calls& expected) {
    // Checking the sizes first makes a surplus or missing call a mismatch, and it keeps the loop
    // from indexing past the end of the shorter list.
    if (actual.size() != expected.size())
        return false;
    // Order counts: the call at each index must match the expectation at the same index, so the
    // right calls in another order fail.
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const std::string& e = expected[i];
        if (!e.empty() && e.back() == '*') {
            if (actual[i].rfind(e.substr(0, e.size() - 1), 0) != 0)
                return false;
        } else if (actual[i] != e) {
            return false;
        }
    }
    return true;
}

// Only used in failure messages; an empty list prints as " (none)", so that a step without calls
// can be told from a blank line.
std::string joined(const Calls& calls) {
    std::string out;
    for (const std::string& c : calls)
        out += "\n    " + c;
    return out.empty() ? " (none)" : out;
}

// One stretch of virtual time and what must hold after it. `advance` is relative to the step
// before, `calls` are those made since that step, and the playhead bounds are inclusive. A first
// step of 0 ms therefore checks what starting playback did by itself.
struct Step {
    milliseconds advance;
    Calls calls;
    Samples low, high; // the playhead after the step
    bool playing;
    const char* active; // the active track's id, "" for none
};

// The rows below fill this positionally, so a row that needs a late field has to spell out the
// defaults before it (nullptr, 0, false, ...). Reordering or inserting members shifts the meaning
// of those rows.
struct Scenario {
    const char* name;
    std::vector<TrackShape> tracks;
    std::vector<ClipShape> clips;
    std::vector<Step> steps;
    const char* preferred = nullptr;
    Samples from = 0;
    bool skipSilence = false;
    std::vector<const char*> muted = {};
    std::optional<std::pair<Samples, Samples>> selection = std::nullopt;
    bool loop = false;
};

// The calls expected whenever playback starts afresh, and also when a selection ends without
// looping.
const Calls stopAll = {"stop", "stopAllSlots"};

// Works on a copy, so the shared `stopAll` keeps its two calls.
Calls started(std::initializer_list<const char*> more) {
    Calls c = stopAll;
    c.insert(c.end(), more.begin(), more.end());
    return c;
}

// Sets everything up before playback starts, then alternates advancing and checking. The call log
// is not emptied after the setup, so a call caused by muting, looping or seeking would show up in
// the first step and fail it.
void runScenario(const Scenario& s) {
    SCOPED_TRACE(s.name);
    PlayerHarness h(Backend::native);
    const Project project = h.project(s.tracks, s.clips);
    h.setSkipSilence(s.skipSilence);
    // This is a toggle: a track listed twice in `muted` would end up audible again.
    for (const char* m : s.muted)
        h.player().toggleMuteFor(TrackId(QString::fromLatin1(m)),
                                 {TrackId(QString::fromLatin1(m))});
    h.player().setLooper(s.loop);
    h.run(h.player().seek(s.from));
    // Left empty, it leaves the choice of the primary to the player.
    std::optional<Track> preferred;
    if (s.preferred)
        preferred = h.track(project, s.preferred);
    // A selection carries its own start and end in samples, so `from` only decides the starting
    // point of plain playback.
    if (s.selection)
        h.run(
            h.player().playSelection(s.selection->first, s.selection->second, project, preferred));
    else
        h.run(h.player().play(preferred, project));

    // The running total only labels failures; the steps themselves hold differences.
    milliseconds at(0);
    for (const Step& step : s.steps) {
        h.advance(step.advance);
        at += step.advance;
        SCOPED_TRACE("after " + std::to_string(at.count()) + " ms");
        // Taken once per step, even where no calls are expected, so that a stray call is blamed on
        // the step that caused it and not on a later one.
        const Calls calls = h.takeCalls();
        EXPECT_TRUE(callsMatch(calls, step.calls))
            << "calls:" << joined(calls) << "\nexpected:" << joined(step.calls);
        EXPECT_GE(h.state().playheadSample, step.low);
        EXPECT_LE(h.state().playheadSample, step.high);
        EXPECT_EQ(h.state().isPlaying, step.playing);
        // An absent active track becomes "", the same spelling the steps use for none.
        const std::string active =
            h.state().activeTrack ? h.state().activeTrack->id().text().toStdString() : "";
        EXPECT_EQ(active, step.active);
    }
}

// The lengths passed to the native side are what is left of each clip, in microseconds: 96,000
// samples at 48 kHz give for=2000000. The playhead windows reach down to about 2,000 samples (some
// 40 ms) below the elapsed time, because it follows periodic position reports: after 500 ms,
// 24,000 samples have passed and 22,000 is still accepted.
TEST(PlaybackScheduler, ChoosesThePrimaryAndTheSlots) {
    // In the source offset row the playhead starts at 72,000, which is 24,000 into a clip whose
    // source begins at 24,000. So the file is read from sample 48,000 (at=1000000) and the
    // remaining 24,000 samples give for=500000. After 250 ms the playhead must be near 84,000;
    // without taking the source offset off the reports it would be 24,000 too high.
    const std::vector<Scenario> scenarios = {
        {"the clip with more samples left becomes primary",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000}, {"B", 0, 96'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay B@0.wav at=0 for=2000000",
                    "loadSlots A A@0.wav at=0 for=1000000 vol=1"}),
           0, 0, true, "B"},
          {milliseconds(500), {}, 22'000, 24'000, true, "B"},
          // The slot's end with nothing after it changes nothing.
          {milliseconds(600), {}, 51'000, 52'800, true, "B"}}},
        {"on equal amounts the earlier track",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000}, {"B", 0, 48'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=1000000",
                    "loadSlots B B@0.wav at=0 for=1000000 vol=1"}),
           0, 0, true, "A"}}},
        {"the preferred track among the candidates",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000}, {"B", 0, 96'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=1000000",
                    "loadSlots B B@0.wav at=0 for=2000000 vol=1"}),
           0, 0, true, "A"}},
         "A"},
        {"a muted preferred track is neither primary nor slot",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000}, {"B", 0, 96'000}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=1000000"}),
           0, 0, true, "A"}},
         "B",
         0,
         false,
         {"B"}},
        {"a preferred track without a clip under the playhead",
         {{"A"}, {"C"}},
         {{"A", 0, 48'000}, {"C", 96'000, 48'000}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=1000000"}),
           0, 0, true, "A"}},
         "C"},
        {"a source offset is played from and taken off the reports",
         {{"A"}},
         {{"A", 48'000, 48'000, 24'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay A@48000.wav at=1000000 for=500000"}), 72'000,
           72'000, true, "A"},
          {milliseconds(250), {}, 82'000, 84'000, true, "A"}},
         nullptr,
         72'000},
        {"stereo sides are panned",
         {{"L", QStringLiteral("left")}, {"R", QStringLiteral("right")}},
         {{"L", 0, 48'000}, {"R", 0, 48'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay L@0.wav at=0 for=1000000 pan=-1",
                    "loadSlots R R@0.wav at=0 for=1000000 vol=1 pan=1"}),
           0, 0, true, "L"}}},
    };
    // Each row gets its own harness, so clock, mutes and generated files do not carry over from
    // one row to the next.
    for (const Scenario& s : scenarios)
        runScenario(s);
}

// Mended: a primary whose file is missing no longer leaves the slots sounding under a stopped
// transport with a playhead that stands still.
TEST(PlaybackScheduler, AMissingFileHandsThePrimaryOnOrLeavesItToTheClock) {
    // In the first row A is both preferred and longest, yet B wins because A has no file. In the
    // last row A ends at 24,000 (500 ms), its missing clip would begin at 30,000 (625 ms) and B
    // begins at 36,000 (750 ms). A stays the active track while the clock crosses the gap, whereas
    // in the second row, where nothing ever started, there is no active track.
    const std::vector<Scenario> scenarios = {
        {"the next candidate becomes primary",
         {{"A"}, {"B"}, {"C"}},
         {{"A", 0, 96'000, 0, true}, {"B", 0, 48'000}, {"C", 0, 24'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay B@0.wav at=0 for=1000000",
                    "loadSlots C C@0.wav at=0 for=500000 vol=1"}),
           0, 0, true, "B"},
          {milliseconds(500), {}, 22'000, 24'000, true, "B"}},
         "A"},
        {"with no clip to start the clock carries the playhead to the next one",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000, 0, true}, {"B", 96'000, 48'000}},
         {{milliseconds(0), stopAll, 0, 0, true, ""},
          {milliseconds(1000), {}, 47'000, 48'000, true, ""},
          {milliseconds(1010),
           {"setPrimaryVolume 1", "loadAndPlay B@96000.wav at=0 for=1000000"},
           96'000,
           96'500,
           true,
           "B"}}},
        {"the primary's next clip missing: the clock runs on to the clip after it",
         {{"A"}, {"B"}},
         {{"A", 0, 24'000}, {"A", 30'000, 48'000, 0, true}, {"B", 36'000, 60'000}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=500000"}),
           0, 0, true, "A"},
          {milliseconds(625), {}, 28'500, 30'000, true, "A"},
          {milliseconds(150),
           {"setPrimaryVolume 1", "loadAndPlay B@36000.wav at=0 for=1250000"},
           36'000,
           37'000,
           true,
           "B"}},
         "A"},
    };
    for (const Scenario& s : scenarios)
        runScenario(s);
}

// The first two rows pin the border between jumping and waiting: a gap of 1 sample is jumped with
// no time passing, a gap of 2 needs a clock tick.
TEST(PlaybackScheduler, CrossesGapsJumpingOrOnTheClockAndRunsOutPastTheEnd) {
    // A 16 ms tick is worth 768 samples, yet the clip at 2 starts with at=0 and the playhead at
    // exactly 2: the overshoot is dropped, so the beginning of a clip is not cut off. In the last
    // row 100 samples are 2083.33 microseconds, sent as 2083, and 100 ms later the clock may have
    // carried the playhead up to 4,800.
    const std::vector<Scenario> scenarios = {
        {"a clip 1 sample away starts at once",
         {{"A"}},
         {{"A", 1, 48'000}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@1.wav at=0 for=1000000"}),
           1, 1, true, "A"}}},
        {"a clip 2 samples away waits for the clock",
         {{"A"}},
         {{"A", 2, 48'000}},
         {{milliseconds(0), stopAll, 0, 0, true, ""},
          {milliseconds(16),
           {"setPrimaryVolume 1", "loadAndPlay A@2.wav at=0 for=1000000"},
           2,
           2,
           true,
           "A"}}},
        {"skipping silence jumps a long gap",
         {{"A"}},
         {{"A", 96'000, 48'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay A@96000.wav at=0 for=1000000"}), 96'000,
           96'000, true, "A"}},
         nullptr,
         0,
         true},
        {"the primary's next clip after a gap",
         {{"A"}},
         {{"A", 0, 24'000}, {"A", 48'000, 24'000}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=500000"}),
           0, 0, true, "A"},
          {milliseconds(750), {}, 35'000, 36'000, true, "A"},
          {milliseconds(270),
           {"setPrimaryVolume 1", "loadAndPlay A@48000.wav at=0 for=500000"},
           48'000,
           49'000,
           true,
           "A"}}},
        {"past the last clip the playhead runs on",
         {{"A"}},
         {{"A", 0, 24'000}},
         {{milliseconds(0), stopAll, 48'000, 48'000, true, ""},
          {milliseconds(1000), {}, 95'000, 96'000, true, ""}},
         nullptr,
         48'000},
        {"with every track muted the clock runs from the playhead",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000}, {"B", 0, 48'000}},
         {{milliseconds(0), stopAll, 0, 0, true, ""},
          {milliseconds(500), {}, 23'000, 24'000, true, ""}},
         nullptr,
         0,
         false,
         {"A", "B"}},
        {"a primary clip however short",
         {{"A"}},
         {{"A", 0, 100}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=2083"}), 0,
           0, true, "A"},
          {milliseconds(100), {}, 100, 4'900, true, "A"}}},
    };
    for (const Scenario& s : scenarios)
        runScenario(s);
}

// The first two rows pin the look-ahead after a slot's end at 4,800 samples, 100 ms at 48 kHz.
// Within it the next clip of that track is loaded with at=0 although the playhead has not reached
// it yet; one sample further, it is left to the scan.
TEST(PlaybackScheduler, FollowsSlotEndsAndPromotesASlotWhenThePrimaryEnds) {
    // In the promotion row A ends at 48,000, where B is 24,000 samples in, hence at=500000, and
    // has 72,000 left, hence for=1500000. B's slot is stopped before B is loaded on the primary;
    // the other way round, both would sound for a moment.
    const std::vector<Scenario> scenarios = {
        {"a successor 4800 samples after a slot's end starts at once from its beginning",
         {{"A"}, {"B"}},
         {{"A", 0, 480'000}, {"B", 0, 24'000}, {"B", 28'800, 48'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=10000000",
                    "loadSlots B B@0.wav at=0 for=500000 vol=1"}),
           0, 0, true, "A"},
          {milliseconds(510),
           {"loadSlot B B@28800.wav at=0 for=1000000 vol=1"},
           23'000,
           24'500,
           true,
           "A"}},
         "A"},
        {"a successor 4801 samples after waits for the scan to find the playhead in it",
         {{"A"}, {"B"}},
         {{"A", 0, 480'000}, {"B", 0, 24'000}, {"B", 28'801, 48'000}},
         {{milliseconds(0),
           started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=10000000",
                    "loadSlots B B@0.wav at=0 for=500000 vol=1"}),
           0, 0, true, "A"},
          {milliseconds(510), {}, 23'000, 24'500, true, "A"},
          {milliseconds(520), {"loadSlot B B@28801.wav at=*"}, 48'000, 49'500, true, "A"}},
         "A"},
        {"the primary's end promotes the slot playing across it",
         {{"A"}, {"B"}},
         {{"A", 0, 48'000}, {"B", 24'000, 96'000}},
         {{milliseconds(0), started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=1000000"}),
           0, 0, true, "A"},
          {milliseconds(520), {"loadSlot B B@24000.wav at=*"}, 24'000, 25'000, true, "A"},
          {milliseconds(500),
           {"stopSlot B", "setPrimaryVolume 1", "loadAndPlay B@24000.wav at=500000 for=1500000"},
           48'000,
           49'500,
           true,
           "B"},
          {milliseconds(500), {}, 71'000, 73'500, true, "B"}},
         "A"},
    };
    for (const Scenario& s : scenarios)
        runScenario(s);
}

// A loop repeats the full starting sequence, both stops included, while an ordinary end makes only
// the two stop calls and clears the active track.
TEST(PlaybackScheduler, SelectionsStopOrLoopAtTheirEnd) {
    // The clip is loaded to its own end, 1,000,000 microseconds, although the looped selection
    // covers only its first 24,000 samples. The native side is not told about the selection's end;
    // the player has to act on it.
    const Calls restart = started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=1000000"});
    // Here the clip itself is 24,000 samples long and ends before the selection does.
    const Calls restartShort =
        started({"setPrimaryVolume 1", "loadAndPlay A@0.wav at=0 for=500000"});
    // Ends met on the software clock may overshoot by up to one 16 ms tick, 768 samples, which is
    // why a stop at 48,000 is accepted up to 48,800. The extra 500 ms in the second row shows that
    // the playhead stays put and no further call follows once playback has stopped.
    const std::vector<Scenario> scenarios = {
        {"a loop over one clip",
         {{"A"}},
         {{"A", 0, 48'000}},
         {{milliseconds(0), restart, 0, 0, true, "A"},
          {milliseconds(520), restart, 0, 1'500, true, "A"},
          {milliseconds(520), restart, 0, 1'500, true, "A"}},
         "A",
         0,
         false,
         {},
         std::pair<Samples, Samples>{0, 24'000},
         true},
        // Mended: these ends come on the software clock, where no primary reports arrive.
        {"a selection ending in a gap stops there",
         {{"A"}},
         {{"A", 0, 24'000}, {"A", 96'000, 48'000}},
         {{milliseconds(0), restartShort, 0, 0, true, "A"},
          {milliseconds(510), {}, 24'000, 24'500, true, "A"},
          {milliseconds(510), stopAll, 48'000, 48'800, false, ""},
          {milliseconds(500), {}, 48'000, 48'800, false, ""}},
         "A",
         0,
         false,
         {},
         std::pair<Samples, Samples>{0, 48'000}},
        {"a selection ending after the last clip stops there",
         {{"A"}},
         {{"A", 0, 24'000}},
         {{milliseconds(0), restartShort, 0, 0, true, "A"},
          {milliseconds(1020), stopAll, 48'000, 48'800, false, ""}},
         "A",
         0,
         false,
         {},
         std::pair<Samples, Samples>{0, 48'000}},
        {"a looped selection ending in a gap loops from there",
         {{"A"}},
         {{"A", 0, 24'000}, {"A", 96'000, 48'000}},
         {{milliseconds(0), restartShort, 0, 0, true, "A"},
          {milliseconds(1020), restartShort, 0, 1'500, true, "A"}},
         "A",
         0,
         false,
         {},
         std::pair<Samples, Samples>{0, 48'000},
         true},
        {"with every track muted a selection stops at its end",
         {{"A"}},
         {{"A", 0, 48'000}},
         {{milliseconds(0), stopAll, 0, 0, true, ""},
          {milliseconds(520), stopAll, 24'000, 24'800, false, ""}},
         "A",
         0,
         false,
         {"A"},
         std::pair<Samples, Samples>{0, 24'000}},
    };
    for (const Scenario& s : scenarios)
        runScenario(s);
}

// The scripted native side puts the playhead exactly where the case needs it; un-muting the
// slot's track then scans the idle tracks there.
TEST(PlaybackScheduler, ASlotWith960SamplesOrFewerLeftIsNotStarted) {
    // The position to report, the playhead it must produce, and the calls expected when B is
    // un-muted there.
    struct Case {
        std::int64_t reportMicros;
        Samples playhead;
        Calls calls;
    };
    // B ends at 48,000. A report of 980,000 microseconds puts the playhead at 47,040, leaving
    // exactly 960 samples, and no slot is loaded. At 979,980 it is 47,039 and 961 are left: the
    // slot starts with at=979979 (from 979979.17) and for=20020 (from 20020.83).
    const std::vector<Case> cases = {
        {980'000, 47'040, {"setPrimaryVolume 1"}},
        {979'980, 47'039, {"setPrimaryVolume 1", "loadSlot B B@0.wav at=979979 for=20020 vol=1"}},
    };
    for (const Case& c : cases) {
        PlayerHarness h(Backend::scripted);
        const Project project = h.project({{"A"}, {"B"}}, {{"A", 0, 480'000}, {"B", 0, 48'000}});
        const TrackId b(QStringLiteral("B"));
        // Muted before the start, B gets no slot from play(), so the un-muting below is what makes
        // the player consider it.
        h.player().toggleMuteFor(b, {b});
        h.run(h.player().play(h.track(project, "A"), project));
        h.takeCalls();
        h.reportPosition(c.reportMicros);
        // An assertion, because the expected calls mean nothing unless the playhead stands exactly
        // on the border.
        ASSERT_EQ(h.state().playheadSample, c.playhead);
        // The primary's volume is set again on every mute change, before the idle tracks are
        // scanned, so that call appears in both cases.
        h.player().toggleMuteFor(b, {b});
        EXPECT_EQ(h.takeCalls(), c.calls) << c.playhead;
    }
}

// A seek while the primary waits in a gap leaves the slots playing until the restart; the track
// that becomes primary then must not go on sounding on its old slot as well.
TEST(PlaybackScheduler, ATrackThatBecomesPrimaryGivesUpItsSlot) {
    PlayerHarness h(Backend::scripted);
    // A has a gap from 24,000 to 48,000 and nothing after 96,000, while B runs to 480,000. A seek
    // to 240,000 therefore leaves B as the only candidate for the primary.
    const Project project =
        h.project({{"A"}, {"B"}}, {{"A", 0, 24'000}, {"A", 48'000, 48'000}, {"B", 0, 480'000}});
    const TrackId b(QStringLiteral("B"));
    h.player().toggleMuteFor(b, {b});
    h.run(h.player().play(h.track(project, "A"), project));
    // 500,000 microseconds are 24,000 samples, the end of A's first clip, so the completion that
    // follows matches the playhead.
    h.reportPosition(500'000);
    h.reportCompleted();              // A's first clip ends: the clock runs to its next one
    h.player().toggleMuteFor(b, {b}); // B is heard again, on a slot
    // The first four calls come from play(), the last two from un-muting B: it joins at 24,000
    // (at=500000) with 456,000 samples left (for=9500000).
    EXPECT_EQ(h.takeCalls(), (Calls{"stop", "stopAllSlots", "setPrimaryVolume 1",
                                    "loadAndPlay A@0.wav at=0 for=500000", "setPrimaryVolume 1",
                                    "loadSlot B B@0.wav at=500000 for=9500000 vol=1"}));
    h.run(h.player().seek(240'000));
    // The restart after a seek is not immediate; virtual time has to pass before its calls can be
    // seen.
    h.advance(milliseconds(120));
    // B's slot is stopped first, then B is loaded at 240,000 samples, 5 seconds in, with 5 seconds
    // left. No general stop appears here, so stopSlot is the only call that silences the old
    // voice.
    EXPECT_EQ(h.takeCalls(), (Calls{"stopSlot B", "setPrimaryVolume 1",
                                    "loadAndPlay B@0.wav at=5000000 for=5000000"}));
    EXPECT_EQ(h.state().activeTrack->id(), b);
}

// Offsets and lengths go out as microseconds truncated from a real division, reports come back
// as samples truncated from an integer product, with the clip's source offset taken off.
TEST(PlaybackScheduler, TimesGoOutAndComeBackTruncatedAtThePlayersRate) {
    // `report` is a position in the source file, as the native side counts it, while `playhead` is
    // on the timeline.
    struct Case {
        int rate;
        Samples sourceIn, from, length;
        const char* loaded;
        std::int64_t report;
        Samples playhead;
    };
    // In the last row the playhead 3 is source sample 4: 4 / 44,100 s is 90.70 microseconds, sent
    // as 90. A report of 91 gives 4.01, cut to 4, less the offset of 1 is 3. Reporting the 90 that
    // was sent would give 3.97, cut to 3, and a playhead of 2: a round trip can lose one sample.
    const std::vector<Case> cases = {
        {48'000, 0, 0, 48'000, "loadAndPlay A@0.wav at=0 for=1000000", 1, 0},
        {44'100, 1, 0, 44'101, "loadAndPlay A@0.wav at=22 for=1000022", 1'000'000, 44'099},
        {44'100, 1, 3, 44'101, "loadAndPlay A@0.wav at=90 for=999954", 91, 3},
    };
    for (const Case& c : cases) {
        PlayerHarness h(Backend::scripted);
        const Project project = h.project({{"A"}}, {{"A", 0, c.length, c.sourceIn}});
        // The harness builds its projects at 48,000, so the 44,100 rows depend on this call. It
        // comes before the seek and the start so that both already work at the new rate.
        h.player().updateSampleRate(c.rate);
        h.run(h.player().seek(c.from));
        h.run(h.player().play(std::nullopt, project));
        EXPECT_EQ(h.takeCalls(), (Calls{"stop", "stopAllSlots", "setPrimaryVolume 1", c.loaded}))
            << c.rate;
        h.reportPosition(c.report);
        EXPECT_EQ(h.state().playheadSample, c.playhead) << c.rate << " " << c.report;
    }
}

TEST(PlaybackScheduler, AFailedSlotIsDroppedAndPlaybackGoesOn) {
    PlayerHarness h(Backend::scripted);
    const Project project = h.project({{"A"}, {"B"}}, {{"A", 0, 480'000}, {"B", 0, 480'000}});
    const TrackId b(QStringLiteral("B"));
    // Keeps B off the slots at the start, so that its first load happens only after the failure is
    // in place.
    h.player().toggleMuteFor(b, {b});
    h.run(h.player().play(h.track(project, "A"), project));
    // Only loadSlot fails; nullopt lets every other call succeed as usual. A failure of all calls
    // would hit the primary as well and test something else.
    h.reply = [](const channel::MethodCall& call) -> std::optional<channel::Reply> {
        if (call.method == "loadSlot")
            return channel::Error{"io", "no voice left", {}};
        return std::nullopt;
    };
    h.player().toggleMuteFor(b, {b}); // the slot fails
    // Cleared before the next scan, or the second attempt would fail too.
    h.reply = {};
    h.takeCalls();
    // Dropped, it is started again by the next scan.
    h.player().toggleMuteFor(TrackId(QStringLiteral("A")), {TrackId(QStringLiteral("A"))});
    // Muting A serves only to trigger a scan. A remains the primary at volume 0 and is not
    // replaced. The slot starts at=0 because no position was reported and no time has passed.
    EXPECT_EQ(h.takeCalls(),
              (Calls{"setPrimaryVolume 0", "loadSlot B B@0.wav at=0 for=10000000 vol=1"}));
    EXPECT_TRUE(h.state().isPlaying);
}

TEST(PlaybackScheduler, ReportsOfAnEarlierGenerationAreIgnored) {
    // One paused player receives all the reports in turn, so each must leave it untouched for the
    // next one to start from the same state.
    PlayerHarness h(Backend::scripted);
    const Project project = h.project({{"A"}, {"B"}}, {{"A", 0, 48'000}, {"B", 0, 96'000}});
    h.run(h.player().play(h.track(project, "A"), project));
    // Pausing makes any report from the playback before it stale. Without the pause, the position
    // report would move the playhead to 24,000.
    h.run(h.player().pause());
    h.takeCalls();
    struct Report {
        const char* what;
        std::function<void()> send;
    };
    // The slot named "" covers a completion for a slot that belongs to no track of the project.
    const std::vector<Report> reports = {
        {"position", [&] { h.reportPosition(500'000); }},
        {"primary completed", [&] { h.reportCompleted(); }},
        {"slot completed", [&] { h.reportSlotCompleted("B"); }},
        {"unknown slot", [&] { h.reportSlotCompleted(""); }},
    };
    for (const Report& r : reports) {
        r.send();
        // Gives any timer that a report might have started time to fire, so a delayed reaction is
        // caught as well as an immediate one.
        h.advance(milliseconds(200));
        EXPECT_EQ(h.takeCalls(), Calls{}) << r.what;
        EXPECT_EQ(h.state().playheadSample, 0) << r.what;
        EXPECT_FALSE(h.state().isPlaying) << r.what;
    }
}

} // namespace
} // namespace mirelo::playback_testing
