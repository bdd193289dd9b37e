// The splitter screen without widgets: its states from opening to closing, with the Pro Tools
// answers and the split run injected; every message in its case; the step rows and the done
// panel's texts.

#include "splitter_test_support.h"

#include <QCoroTask>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::passDone;
using testing_support::ScriptedProTools;
using testing_support::ScriptedSplit;
using testing_support::SplitterWorld;
using Phase = SplitterScreenPhase;

// How the model is set up before the primary button.
enum class Outputs {
    singleCurrent,         // one-session mode, its output on the current session
    singleNew,             // one-session mode, a new session with a folder
    currentAndNew,         // custom: one current-session output and one new session
    byCategoryWithFolders, // three new sessions with a folder
    noCategory,            // the single output has no categories: nothing may start
};

// Works on the sessions that open() puts in the notifier, so it may only be called after it:
// front() and back() on an empty list are undefined.
void setUp(PtxSplitterNotifier& splitter, Outputs outputs) {
    // Looked up again at each call, so that after setMode it names the first output of the new
    // list and not one read before the change.
    const auto firstId = [&] { return splitter.value().sessions.front().id(); };
    switch (outputs) {
    case Outputs::singleCurrent:
        break;
    case Outputs::singleNew:
        splitter.setTarget(firstId(), SessionTarget::newPtx);
        splitter.setSessionLocation(firstId(), QStringLiteral("/Out"), std::nullopt);
        break;
    case Outputs::currentAndNew:
        // The added session is found at the back of the list. The first one is left as it was and
        // keeps its current-session target, which gives the mixed pair that organising refuses and
        // an import accepts.
        splitter.addCustomSession();
        splitter.toggleCategory(splitter.value().sessions.back().id(), Category::music);
        splitter.setSessionLocation(splitter.value().sessions.back().id(), QStringLiteral("/Out"),
                                    std::nullopt);
        break;
    case Outputs::byCategoryWithFolders:
        splitter.setMode(SplitMode::threeByCategory);
        // Only the first output is given a folder here. The runs set up this way still start with
        // all three outputs, so the other two need no call of their own.
        splitter.setSessionLocation(firstId(), QStringLiteral("/Out"), std::nullopt);
        break;
    case Outputs::noCategory: {
        // A copy, because toggleCategory changes the session's own set while the loop goes through
        // it. Each included category is toggled once, which leaves the output with none.
        const CategorySet included = splitter.value().sessions.front().includeCategories();
        for (Category category : included)
            splitter.toggleCategory(firstId(), category);
        break;
    } break;
    }
}

// The defaults describe a press that asks for readiness once, starts no split, closes nothing and
// ends in editing, with Pro Tools ready and a session open. A row therefore names only what
// differs: notReadyStopsBeforeAnything needs just ready = false and its message.
struct PrimaryCase {
    const char* name;
    Outputs outputs;
    bool fromAaf = true;
    bool ready = true;
    bool openSession = true;
    bool readyThrows = false;
    bool probeThrows = false;
    QStringList splitErrors = {};
    // Without a value the scripted split does not throw; with one, this is the text that must come
    // back in the message.
    std::optional<QString> splitThrows = std::nullopt;
    // Expected:
    Phase phase = Phase::editing;
    QStringList snacks = {};
    // Compared only when close was called, so a row that expects a result must set closed as well.
    std::optional<bool> closedWith = std::nullopt;
    bool closed = false;
    int readyCalls = 1;
    bool splitRan = false;

    // googletest finds this function by argument-dependent lookup and prints the case's name in a
    // failure, where it would otherwise dump the bytes of the struct.
    friend void PrintTo(const PrimaryCase& c, std::ostream* os) { *os << c.name; }
};

class SplitterPrimary : public ::testing::TestWithParam<PrimaryCase> {};

TEST_P(SplitterPrimary, EndsInItsStateWithItsMessage) {
    const PrimaryCase& c = GetParam();
    SplitterWorld world;
    ScriptedProTools proTools;
    proTools.ready = c.ready;
    proTools.readyThrows = c.readyThrows;
    ScriptedSplit split;
    split.errors = c.splitErrors;
    split.throws = c.splitThrows;
    // The answers are handed over here, but the fields of proTools changed further down still take
    // effect. The scripts are declared before the state so that they outlive it.
    SplitterScreenState state(world.inputs(c.fromAaf),
                              world.partners(proTools.answers(), split.function()));
    QStringList snacks;
    // The outer optional tells whether close was called at all, the inner one holds the result it
    // was given. Never closed is an empty outer value; closed without a result is a set outer
    // value with an empty inner one.
    std::optional<std::optional<bool>> closed;
    state.setView({.snack = [&](const QString& text) { snacks << text; },
                   .close = [&](std::optional<bool> result) { closed = result; }});
    QCoro::waitFor(state.open());
    setUp(world.splitter, c.outputs);
    // The screen opened with a session open; what Pro Tools answers from here on is the case's.
    proTools.openSession = c.openSession;
    proTools.probeThrows = c.probeThrows;
    // Copied after setUp, so the comparison below covers the outputs as the user left them and not
    // as open() made them.
    const PtxSplitterState before = world.splitter.value();

    QCoro::waitFor(state._primary());

    EXPECT_EQ(state.phase(), c.phase);
    EXPECT_EQ(snacks, c.snacks);
    EXPECT_EQ(closed.has_value(), c.closed);
    if (closed) {
        EXPECT_EQ(*closed, c.closedWith);
    }
    EXPECT_EQ(proTools.readyCalls, c.readyCalls);
    EXPECT_EQ(split.given.has_value(), c.splitRan);
    // The flag may stay set only in the done phase. A press that ends in editing or closed must
    // have lowered it.
    EXPECT_FALSE(state._running && state.phase() != Phase::done);
    // Nothing that failed or was refused loses the outputs as set up.
    if (c.phase == Phase::editing) {
        EXPECT_EQ(world.splitter.value().sessions, before.sessions);
    }
    if (c.readyThrows || c.probeThrows || c.splitThrows) {
        // An assertion that ends the test, because back() on an empty list below would be
        // undefined.
        ASSERT_FALSE(world.printed.isEmpty());
        // Cuts off the prefix, so "Split failed: probe broke" leaves "probe broke". With no
        // message at all, value(0) gives an empty string; the comparison of snacks above reports
        // that case.
        const QString shown = snacks.value(0).mid(QStringLiteral("Split failed: ").size());
        // Only the end of the printed line is compared, so whatever stands before the exception's
        // text is free to change.
        EXPECT_TRUE(world.printed.back().endsWith(shown)) << world.printed.back().toStdString();
    }
}

// These three stand above the table that uses them, since objects at namespace scope in one source
// file are initialised from top to bottom.
const QString noOpenSession = QString::fromUtf8(SplitterScreenState::noOpenSession);
const QString notReady = QString::fromUtf8(SplitterScreenState::notReady);
const QString organizeRefusal = QString::fromUtf8(SplitterScreenState::organizeRefusal);

// Together the rows fix the order of the checks. A missing category and the organising refusal
// come before the readiness wait, hence readyCalls = 0; the open-session probe comes after it,
// hence 1 even when the probe throws. A single current-session output closes the screen with true
// and the split never runs. Errors without a finished step lead back to editing, and the message
// joins the first two with a middle dot, an ellipsis standing for the rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitterPrimary,
    ::testing::Values(PrimaryCase{.name = "singleCurrentHandsOver",
                                  .outputs = Outputs::singleCurrent,
                                  .phase = Phase::closed,
                                  .closedWith = true,
                                  .closed = true},
                      PrimaryCase{.name = "singleCurrentWithoutOpenSession",
                                  .outputs = Outputs::singleCurrent,
                                  .openSession = false,
                                  .snacks = {noOpenSession}},
                      PrimaryCase{.name = "notReadyStopsBeforeAnything",
                                  .outputs = Outputs::singleCurrent,
                                  .ready = false,
                                  .snacks = {notReady}},
                      PrimaryCase{.name = "notReadyStopsBeforeTheRun",
                                  .outputs = Outputs::byCategoryWithFolders,
                                  .ready = false,
                                  .snacks = {notReady}},
                      PrimaryCase{.name = "readinessWaitThrows",
                                  .outputs = Outputs::singleCurrent,
                                  .readyThrows = true,
                                  .snacks = {"Split failed: readiness wait broke"}},
                      PrimaryCase{.name = "openSessionProbeThrows",
                                  .outputs = Outputs::singleCurrent,
                                  .probeThrows = true,
                                  .snacks = {"Split failed: probe broke"}},
                      PrimaryCase{.name = "organisingRefusesACurrentSessionAmongOthers",
                                  .outputs = Outputs::currentAndNew,
                                  .fromAaf = false,
                                  .snacks = {organizeRefusal},
                                  .readyCalls = 0},
                      PrimaryCase{.name = "importAcceptsACurrentSessionAmongOthers",
                                  .outputs = Outputs::currentAndNew,
                                  .splitErrors = {"a"},
                                  .snacks = {"Split failed: a"},
                                  .splitRan = true},
                      PrimaryCase{.name = "nothingStartsWhileAnOutputHasNoCategory",
                                  .outputs = Outputs::noCategory,
                                  .readyCalls = 0},
                      PrimaryCase{.name = "twoErrorsBeforeAnyStep",
                                  .outputs = Outputs::byCategoryWithFolders,
                                  .splitErrors = {"a", "b"},
                                  .snacks = {"Split failed: a \u00B7 b"},
                                  .splitRan = true},
                      PrimaryCase{.name = "threeErrorsShowTwo",
                                  .outputs = Outputs::byCategoryWithFolders,
                                  .splitErrors = {"a", "b", "c"},
                                  .snacks = {"Split failed: a \u00B7 b \u2026"},
                                  .splitRan = true},
                      PrimaryCase{.name = "runThrows",
                                  .outputs = Outputs::singleNew,
                                  .splitThrows = QStringLiteral("engine broke"),
                                  .snacks = {"Split failed: engine broke"},
                                  .splitRan = true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// googletest builds a new fixture for each test, but the loops and repeated runs inside one test
// share these members and must reset what an earlier round left. The screens' callbacks write into
// the fixture, so a screen must not outlive it; the tests hold them in local variables.
class SplitterScreenStateTest : public ::testing::Test {
protected:
    SplitterWorld world;
    ScriptedProTools proTools;
    ScriptedSplit split;
    QStringList snacks;
    std::optional<std::optional<bool>> closed;
    // A count rather than a flag, so that a second return home would show too.
    int backToHome = 0;

    // With injectSplit false the screen gets an empty SplitFunction, which stands for an
    // application that has no split run.
    std::unique_ptr<SplitterScreenState> make(bool fromAaf = true, bool injectSplit = true) {
        auto state = std::make_unique<SplitterScreenState>(
            world.inputs(fromAaf),
            world.partners(proTools.answers(), injectSplit ? split.function() : SplitFunction{}));
        state->setView({.snack = [this](const QString& text) { snacks << text; },
                        .close = [this](std::optional<bool> result) { closed = result; },
                        .backToHome = [this] { ++backToHome; }});
        return state;
    }
    // Opened, then by-category outputs with a folder, then the primary button.
    std::unique_ptr<SplitterScreenState> runByCategory() {
        auto state = make();
        // Opening also replaces the outputs an earlier run in the same test left behind, so each
        // call starts from one session before the mode is changed to three.
        QCoro::waitFor(state->open());
        setUp(world.splitter, Outputs::byCategoryWithFolders);
        QCoro::waitFor(state->_primary());
        return state;
    }
};

// Only a clear "no" from the probe withdraws the current session. A probe that throws counts as a
// session being open: the row {false, true, true} answers no and throws, and the current session
// is still offered and preselected.
TEST_F(SplitterScreenStateTest, OpeningProbesTheSessionThenSetsUpTheModel) {
    struct Case {
        bool open;
        bool throws;
        bool offered;
    };
    for (const Case c :
         {Case{true, false, true}, Case{false, false, false}, Case{false, true, true}}) {
        proTools.openSession = c.open;
        proTools.probeThrows = c.throws;
        auto state = make();
        EXPECT_EQ(state->phase(), Phase::loading);
        QCoro::waitFor(state->open());
        EXPECT_EQ(state->phase(), Phase::editing);
        EXPECT_EQ(world.splitter.value().openSessionAvailable, c.offered);
        ASSERT_EQ(world.splitter.value().sessions.size(), 1);
        EXPECT_EQ(world.splitter.value().sessions.front().target(),
                  c.offered ? SessionTarget::currentSession : SessionTarget::newPtx);
        // A filled model would make the next screen start in editing, and the check for loading at
        // the top of the loop would fail.
        world.splitter.clear();
    }
}

TEST_F(SplitterScreenStateTest, AnEarlierScreensOutputsShowUntilTheProbeReplacesThem) {
    // Fills the model by hand as an earlier screen would. The name "Earlier" and the three outputs
    // differ from what opening gives, "Reel1" and one output, so both checks at the end prove the
    // replacement.
    world.splitter.init(world.inputs().clipCounts, true, QStringLiteral("Earlier"),
                        world.inputs().trackCounts);
    world.splitter.setMode(SplitMode::threeByCategory);
    auto state = make();
    EXPECT_EQ(state->phase(), Phase::editing);
    EXPECT_EQ(world.splitter.value().sessions.size(), 3);
    QCoro::waitFor(state->open());
    ASSERT_EQ(world.splitter.value().sessions.size(), 1);
    EXPECT_EQ(world.splitter.value().projectName, "Reel1");
}

TEST_F(SplitterScreenStateTest, AScreenClosedBeforeTheProbeEndsLeavesTheModelAlone) {
    auto state = make();
    state->setShown(false);
    QCoro::waitFor(state->open());
    // init receives the clip counts, so an empty set of them shows that the model was never set
    // up.
    EXPECT_TRUE(world.splitter.value().clipCounts.empty());
}

TEST_F(SplitterScreenStateTest, CheckingThenRunningShowTheirTexts) {
    auto state = make();
    // The hooks read the state in the middle of _primary(), since by the time waitFor returns both
    // phases are over. The variables are optional so that a hook that never ran compares unequal
    // instead of passing by chance.
    std::optional<Phase> whileChecking;
    std::optional<QString> checkingText;
    proTools.whileWaiting = [&] {
        whileChecking = state->phase();
        checkingText = state->_statusText;
    };
    std::optional<Phase> whileRunning;
    std::optional<QString> runningText;
    split.atStart = [&] {
        whileRunning = state->phase();
        runningText = state->_statusText;
    };
    split.updates = passDone(0, 1, QStringLiteral("Reel1_DX"));
    QCoro::waitFor(state->open());
    setUp(world.splitter, Outputs::singleNew);
    QCoro::waitFor(state->_primary());
    EXPECT_EQ(whileChecking, Phase::checking);
    EXPECT_EQ(checkingText, QString::fromUtf8(ProToolsManager::launchingText));
    EXPECT_EQ(whileRunning, Phase::running);
    EXPECT_EQ(runningText, QString::fromUtf8(SplitterScreenState::startingText));
}

TEST_F(SplitterScreenStateTest, TheRunIsGivenWhatTheScreenReadsAtThatMoment) {
    world.templatePath.setValue(QStringLiteral("/T/Post.ptxt"));
    world.project.setOriginalTrackNames({"A1", "A2"});
    auto state = runByCategory();
    // Ends the test when the split never started, as the lines below dereference given.
    ASSERT_TRUE(split.given);
    EXPECT_EQ(split.given->sourcePath, "/Projects/Reel1_v3.aaf");
    EXPECT_TRUE(split.given->fromAaf);
    EXPECT_EQ(split.given->outputs.size(), 3);
    EXPECT_EQ(split.given->templatePath, QStringLiteral("/T/Post.ptxt"));
    EXPECT_EQ(split.given->originalTrackNames, (QStringList{"A1", "A2"}));
}

TEST_F(SplitterScreenStateTest, OrganisingSplitsFromTheOpenSessionsPath) {
    struct Case {
        OrderedJson session;
        std::optional<QString> source; // none: refused with the path message
    };
    // An empty path, a path that is not a string and a missing key must all be refused in the same
    // way, before the split is called.
    const QList<Case> cases{
        {OrderedJson{{"session_path", "/S/Open.ptx"}}, QStringLiteral("/S/Open.ptx")},
        {OrderedJson{{"session_path", ""}}, std::nullopt},
        {OrderedJson{{"session_path", 7}}, std::nullopt},
        {OrderedJson::object(), std::nullopt},
    };
    for (const Case& c : cases) {
        // The rounds share the fixture: a request or message left from the round before would
        // satisfy the wrong check, and a filled model would not start from the beginning.
        proTools.currentSession = c.session;
        split.given.reset();
        snacks.clear();
        world.splitter.clear();
        auto state = make(false);
        QCoro::waitFor(state->open());
        setUp(world.splitter, Outputs::byCategoryWithFolders);
        QCoro::waitFor(state->_primary());
        EXPECT_EQ(split.given.has_value(), c.source.has_value()) << c.session.dump();
        if (c.source) {
            EXPECT_EQ(split.given->sourcePath, *c.source);
            EXPECT_FALSE(split.given->fromAaf);
        } else {
            EXPECT_EQ(snacks,
                      QStringList{QString::fromUtf8(SplitterScreenState::unresolvedSessionPath)});
            EXPECT_EQ(state->phase(), Phase::editing);
        }
    }
}

TEST_F(SplitterScreenStateTest, ARunWithoutErrorsClearsTheModelAndTheMovements) {
    const auto& tracks = world.project.project()->tracks();
    const auto clipId = tracks[0].clips().front().clipId;
    world.project.moveClipToTrack(clipId, tracks[0].id(), tracks[2].id());
    // Makes sure a movement was recorded at all; otherwise the check after the run would pass
    // without anything having been cleared.
    ASSERT_FALSE(world.project.clipMovements().isEmpty());
    split.updates = passDone(0, 1, QStringLiteral("Reel1_DX"));
    auto state = runByCategory();
    EXPECT_EQ(state->phase(), Phase::done);
    EXPECT_TRUE(world.project.clipMovements().isEmpty());
    EXPECT_TRUE(world.splitter.value().sessions.isEmpty());
    EXPECT_FALSE(state->_statusText);
}

TEST_F(SplitterScreenStateTest, ARunWithErrorsKeepsTheOutputsAndCountsItsIssues) {
    // One finished pass is what makes this end in the done panel. The same kind of error without
    // any finished step leads back to editing, as the table of primary cases shows.
    split.updates = passDone(0, 1, QStringLiteral("Reel1_DX"));
    split.errors = {"one"};
    auto state = runByCategory();
    EXPECT_EQ(state->phase(), Phase::done);
    EXPECT_EQ(world.splitter.value().sessions.size(), 3);
    EXPECT_EQ(state->successText(), "Finished with 1 issue");
    split.errors = {"one", "two"};
    // The first screen still exists while the second one is opened and run; the assignment then
    // destroys it.
    state = runByCategory();
    EXPECT_EQ(state->successText(), "Finished with 2 issues");
}

TEST_F(SplitterScreenStateTest, TheDonePanelCountsOutputsNotPasses) {
    struct Case {
        QList<SplitStepUpdate> updates;
        int outputs; // by category: 3 outputs; two of them when one category is dropped
        QString subtitle;
        QString success;
    };
    const auto twoPasses = passDone(0, 2, "Reel1_DX") + passDone(1, 2, "Reel1_MX");
    // A fork run of two outputs: the master (built for the first output), then one tail each.
    const auto fork =
        passDone(0, 3, "Reel1_DX") + passDone(1, 3, "Reel1_DX") + passDone(2, 3, "Reel1_MX");
    // In the fork the last pass has index 2 of 3, but there are two outputs, so the panel must say
    // session 2 of 2 and leave the master out. When only the master's pass is reported, it still
    // stands for the first output: session 1 of 2. The success text follows the outputs even then,
    // and a single output gets no session suffix.
    const QList<Case> cases{
        {passDone(0, 1, "Reel1_DX"), 1, "Reel1_DX.ptx", "Imported into 1 session"},
        {twoPasses, 2, "Reel1_MX.ptx \u2014 session 2 of 2", "Imported into 2 sessions"},
        {fork, 2, "Reel1_MX.ptx \u2014 session 2 of 2", "Imported into 2 sessions"},
        {passDone(0, 3, "Reel1_DX"), 2, "Reel1_DX.ptx \u2014 session 1 of 2",
         "Imported into 2 sessions"},
    };
    for (const Case& c : cases) {
        split.updates = c.updates;
        world.splitter.clear();
        auto state = make();
        QCoro::waitFor(state->open());
        setUp(world.splitter, Outputs::byCategoryWithFolders);
        // Drops outputs from the back until the case's number is left, two of them for one output.
        // The first one, which was given the folder, stays.
        while (int(world.splitter.value().sessions.size()) > c.outputs)
            world.splitter.deleteSession(world.splitter.value().sessions.back().id());
        QCoro::waitFor(state->_primary());
        EXPECT_EQ(state->panelSubtitle(), c.subtitle);
        EXPECT_EQ(state->successText(), c.success);
    }
}

TEST_F(SplitterScreenStateTest, StepUpdatesFillTheRowsOfTheirPass) {
    auto state = make();
    const auto update = [&](int pass, int step, SplitStepStatus status,
                            std::optional<QString> detail = std::nullopt) {
        // Feeds the handler directly, without opening the screen or running a split. The pass
        // total of 2 and the name stay fixed, so only the pass, the step and its outcome vary.
        state->_onEngineStep({pass, 2, QStringLiteral("Reel1_DX"), step, status, detail});
    };
    const auto badges = [&] {
        QStringList out;
        for (const auto& row : state->_steps)
            out << badgeText(displayStateOf(row));
        return out.join(',');
    };
    update(0, 0, SplitStepStatus::running);
    EXPECT_EQ(badges(), "Processing…,Queued,Queued,Queued,Queued,Queued,Queued,Queued");
    update(0, 0, SplitStepStatus::done, QStringLiteral("Created Reel1_DX"));
    // An error without a detail gets the text "Failed", one with a detail shows it. Either way the
    // error goes in its own field: row 2 keeps its description, whereas the detail of a finished
    // step replaces the description, as in row 0.
    update(0, 1, SplitStepStatus::error);
    update(0, 2, SplitStepStatus::error, QStringLiteral("import refused"));
    EXPECT_EQ(badges(), "Done,Error,Error,Queued,Queued,Queued,Queued,Queued");
    EXPECT_EQ(state->_steps[0].description, "Created Reel1_DX");
    EXPECT_EQ(state->_steps[1].error, QStringLiteral("Failed"));
    EXPECT_EQ(state->_steps[2].error, QStringLiteral("import refused"));
    EXPECT_EQ(state->_steps[2].description, "Importing session data into Pro Tools");
    // A new pass starts from eight queued rows.
    update(1, 3, SplitStepStatus::running);
    // The pass number going from 0 to 1 discards the earlier rows: the Done and both Error badges
    // are gone, and only step 3 of the new pass is shown as processing.
    EXPECT_EQ(badges(), "Queued,Queued,Queued,Processing…,Queued,Queued,Queued,Queued");
    EXPECT_EQ(state->_sessionIndex, 1);
    EXPECT_EQ(state->_steps[0].title, "Opening session");
}

TEST_F(SplitterScreenStateTest, UntilTheSplitRunExistsARunSaysSoAndKeepsTheOutputs) {
    auto state = make(true, false);
    QCoro::waitFor(state->open());
    setUp(world.splitter, Outputs::byCategoryWithFolders);
    QCoro::waitFor(state->_primary());
    // The same text must reach both the printed log and the user's message, and the three outputs
    // stay ready for another try.
    EXPECT_TRUE(world.printed.contains("[SplitEngine] The split run is not built yet"));
    EXPECT_EQ(snacks, QStringList{"Split failed: The split run is not built yet"});
    EXPECT_EQ(world.splitter.value().sessions.size(), 3);
    EXPECT_EQ(state->phase(), Phase::editing);
}

TEST_F(SplitterScreenStateTest, LeavingTheDonePanelReturnsHomeAndLeavingByPreviousClears) {
    split.updates = passDone(0, 1, "Reel1_DX");
    split.errors = {"kept"};
    auto state = runByCategory();
    state->_dismissDonePanel();
    EXPECT_EQ(backToHome, 1);
    // The outer value is set and the inner one empty: the screen was closed, but without a result.
    // Comparing with std::nullopt would instead mean that it was never closed.
    EXPECT_EQ(closed, std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_EQ(state->phase(), Phase::closed);
    EXPECT_EQ(world.splitter.value().sessions.size(), 3) << "kept after a run with errors";

    // Emptied so that the first screen's close cannot satisfy the check on the second one.
    closed.reset();
    auto again = make();
    QCoro::waitFor(again->open());
    again->_back();
    EXPECT_EQ(closed, std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_TRUE(world.splitter.value().clipCounts.empty());
    // Still 1 from the done panel: leaving by _back() closes the screen and clears the model but
    // does not ask to go home.
    EXPECT_EQ(backToHome, 1);
}

TEST_F(SplitterScreenStateTest, AScreenClosedDuringTheWaitShowsNothing) {
    auto state = make();
    // Not ready would normally show the notReady message. The screen is hidden inside the wait,
    // before that answer is used, so neither a message nor a close may follow.
    proTools.ready = false;
    proTools.whileWaiting = [&] { state->setShown(false); };
    QCoro::waitFor(state->open());
    QCoro::waitFor(state->_primary());
    EXPECT_TRUE(snacks.isEmpty());
    EXPECT_FALSE(closed);
}

} // namespace
} // namespace mirelo
