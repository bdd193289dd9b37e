// The split run against a recording fake of its Pro Tools operations: the pass plan, the
// pre-checks, what each kind of pass asks of Pro Tools and in which order, the faults mended in
// the offset spot, template outputs and the first pass, the temporary AAFs, the import of a
// multi-AAF manifest's entries, and the names the finishing steps delete, keep and route.

#include "project_sketch.h"
#include "sample_spans.h"
#include "services/protools/split_engine.h"
#include "split_run_support.h"
#include "test_support.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace mirelo {
namespace {

using testing_support::ProjectSketch;

// Keeps just enough state for the engine to run against: the path of the open session and its
// track list. What the engine asks for is written to `calls` as one line of text each, in order,
// so a test can compare a whole run with a list. Questions about the path, tracks, timecode,
// session start and selection are answered without a line; health checks are recorded. Assigning
// {} brings back the defaults between two cases.
class RecordingProTools final : public SplitProTools {
public:
    QStringList calls;
    std::deque<bool> health; // answers in turn; true once used up
    std::optional<QString> openPath = QStringLiteral("/Work/Work.ptx"); // none: the read fails
    // The live tracks of the open session: emptied by a new session, replaced when one is opened,
    // and extended by prepared and imported tracks.
    QStringList tracks;
    QStringList landing = {"Dialog", "Score", "Hits"}; // the tracks an import leaves
    QStringList opened = landing;                      // the tracks of a session opened
    // Names for which selecting the clips throws.
    QSet<QString> unselectable;
    std::optional<TimecodeInfo> timecode;
    std::optional<Samples> sessionStart;
    // Makes trackNames throw; audioTrackNames goes on answering.
    bool tracksUnreadable = false;
    QSet<QString> refusedImports;      // paths whose import fails
    QStringList importedPaths;         // of each import that went through
    std::vector<SessionData> imported; // its options
    // The position is text here, not a number; a test that wants another form replaces the object.
    OrderedJson selection = OrderedJson{{"in_time", "1000"}};
    bool closeFails = false;

    QCoro::Task<bool> healthCheck(int tries) override {
        // The number of tries is part of the line, since that is how a test tells the checks of
        // different stages apart.
        calls << QStringLiteral("healthCheck %1").arg(tries);
        if (health.empty())
            co_return true;
        const bool answer = health.front();
        health.pop_front();
        co_return answer;
    }
    QCoro::Task<QString> sessionPath() override {
        if (!openPath)
            throw std::runtime_error("no session open");
        co_return *openPath;
    }
    QCoro::Task<void> createSession(QString name, QString folder) override {
        calls << QStringLiteral("createSession %1 in %2").arg(name, folder);
        // A session lies in a folder of its own name: "DX" in /out becomes /out/DX/DX.ptx.
        openPath = folder + u'/' + name + u'/' + name + QStringLiteral(".ptx");
        tracks.clear();
        co_return;
    }
    QCoro::Task<void> openSession(QString path) override {
        calls << QStringLiteral("openSession ") + path;
        openPath = path;
        tracks = opened; // a copy of the master, or a session with every track
        co_return;
    }
    QCoro::Task<void> closeSession() override {
        // Recorded before the outcome is known, so a close that fails is in the list too.
        calls << QStringLiteral("closeSession");
        if (closeFails || !openPath)
            throw std::runtime_error("no session to close");
        // From here until the next create or open, reading the path fails and so does a second
        // close.
        openPath.reset();
        co_return;
    }
    QCoro::Task<QStringList> audioTrackNames() override { co_return tracks; }
    QCoro::Task<QStringList> trackNames() override {
        if (tracksUnreadable)
            throw std::runtime_error("no session");
        co_return tracks;
    }
    QCoro::Task<std::optional<TimecodeInfo>> sessionTimecodeInfo() override { co_return timecode; }
    QCoro::Task<std::optional<Samples>> sessionStartSamples(int, double) override {
        co_return sessionStart;
    }
    QCoro::Task<void> createImportMarker(QString name, QString at) override {
        calls << QStringLiteral("marker %1@%2").arg(name, at);
        co_return;
    }
    QCoro::Task<bool> importTemplateSessionAtTop(QString path) override {
        calls << QStringLiteral("importTemplate ") + path;
        co_return true;
    }
    QCoro::Task<QStringList> prepareTracks(std::vector<WantedTrack> wanted) override {
        QStringList names;
        for (const WantedTrack& w : wanted)
            names << QString::fromStdString(w.name);
        calls << QStringLiteral("prepare ") + names.join(u',');
        // Prepared tracks join the live ones, so the engine sees them when it reads the names
        // again.
        addTracks(names);
        co_return QStringList{};
    }
    QCoro::Task<void> importSessionData(QString path, SessionData options) override {
        // A refused import is found in `calls` but not in `importedPaths`; a test can therefore
        // tell what was tried from what went through.
        calls << QStringLiteral("import ") + path;
        if (refusedImports.contains(path))
            throw std::runtime_error("Pro Tools refused the import");
        importedPaths << path;
        // Appended together with the path above, so both lists have the same index.
        imported.push_back(options);
        addTracks(landing);
        co_return;
    }
    // A name that is already live is not added again. A track prepared as Dialog and the Dialog an
    // import leaves are thus one track.
    void addTracks(const QStringList& names) {
        for (const QString& name : names)
            if (!tracks.contains(name))
                tracks << name;
    }
    QCoro::Task<void> applyClipMovements(QList<ClipMovement> moves, Project) override {
        // Just the number of movements is kept; a test that expects one does not see which clip it
        // moves.
        calls << QStringLiteral("movements %1").arg(moves.size());
        co_return;
    }
    QCoro::Task<void> selectAllClipsOnTrack(QString track) override {
        calls << QStringLiteral("select ") + track;
        if (unselectable.contains(track))
            throw std::runtime_error("no such track");
        co_return;
    }
    QCoro::Task<OrderedJson> timelineSelection() override {
        OrderedJson answer = selection;
        co_return answer;
    }
    QCoro::Task<void> spot(QString at) override {
        calls << QStringLiteral("spot ") + at;
        co_return;
    }
    QCoro::Task<void> combineStereoTracks(Project, CategorySet, QList<ProjectStereoPair>) override {
        calls << QStringLiteral("combineStereo");
        co_return;
    }
    QCoro::Task<QStringList> deleteTracksByName(QStringList names) override {
        // The deletion is recorded but `tracks` is left as it was, so a later question still lists
        // the deleted names.
        calls << QStringLiteral("delete ") + names.join(u',');
        co_return QStringList{};
    }
    QCoro::Task<void> reorderTracks(QStringList order) override {
        calls << QStringLiteral("reorder ") + order.join(u',');
        co_return;
    }
    QCoro::Task<void> applyTemplateMatching(std::vector<std::pair<QString, QString>>) override {
        calls << QStringLiteral("templateMatching");
        co_return;
    }
    QCoro::Task<void> colorTracks(std::vector<std::pair<QString, ProToolsColor>>) override {
        calls << QStringLiteral("color");
        co_return;
    }
    QCoro::Task<void> renameTrack(QString from, QString to) override {
        calls << QStringLiteral("rename %1>%2").arg(from, to);
        co_return;
    }

    // The calls that open, create or close sessions, in order.
    QStringList sessionCalls() const {
        QStringList out;
        // The first two carry arguments and are matched by their beginning; closeSession has none
        // and is compared whole.
        for (const QString& c : calls)
            if (c.startsWith(QLatin1String("createSession")) ||
                c.startsWith(QLatin1String("openSession")) || c == QLatin1String("closeSession"))
                out << c;
        return out;
    }
};

// One second of audio at 48 kHz on each of three audio tracks, one after the other: speech from 0,
// music from 48000, sfx from 96000. The names are those of the fake's `landing` list, so what an
// import leaves matches the project. They are already in title case and come through that naming
// style unchanged.
Project sketchProject() {
    ProjectSketch sketch;
    sketch.track({.name = "V1", .mediaType = MediaType::video});
    const TrackId dx = sketch.track({.name = "Dialog", .category = Category::speech});
    const TrackId mx = sketch.track({.name = "Score", .category = Category::music});
    const TrackId fx = sketch.track({.name = "Hits", .category = Category::sfx});
    sketch.clip(dx, "d1", 0, 48000);
    sketch.clip(mx, "m1", 48000, 48000);
    sketch.clip(fx, "f1", 96000, 48000);
    return sketch.build();
}

OutputSession output(const QString& name, CategorySet include, SessionTarget target,
                     OutputSessionOptions options = {}) {
    return OutputSession(name, std::move(include), target, std::move(options));
}

// Gathers what a run leaves behind. The partners handed to the engine write into the members
// below, and `run` returns the engine's error list. A test that runs several cases has to clear
// these members itself.
class SplitEngineRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString folder() const { return dir.path(); }
    // Switches off the template's tracks whatever the caller passed, so the expected calls need no
    // template import.
    OutputSession target(const QString& name, CategorySet include, SessionTarget to,
                         OutputSessionOptions options = {}) const {
        options.importTemplateTracks = false;
        return output(name, std::move(include), to, std::move(options));
    }
    // The usual output: it has a destination folder, which a new session cannot do without.
    OutputSession newSession(const QString& name, CategorySet include) const {
        return output(name, std::move(include), SessionTarget::newPtx,
                      {.parentDir = folder(), .importTemplateTracks = false});
    }
    // The smallest input that runs: no manifest, no movements, no template and no original names.
    // A test sets the one part it is about before passing the result to `run`.
    SplitInputs inputs(QList<OutputSession> outputs, bool fromAaf = true) {
        ImportSettings settings;
        // With no colour style the expected call lists carry no colour call.
        settings.colorStyle = ColorStyle::none;
        settings.namingStyle = NamingStyle::titleCasing;
        return {.originalTrackNames = {},
                .manifest = std::nullopt,
                .movements = {},
                .onProgress = [this](const QString& text) { progress << text; },
                .onStep = [this](const SplitStepUpdate& u) { updates.push_back(u); },
                .outputs = std::move(outputs),
                .project = sketchProject(),
                .templatePath = std::nullopt,
                .sessionData = {},
                .settings = settings,
                .fromAaf = fromAaf,
                .sourcePath =
                    fromAaf ? QStringLiteral("/aaf/Reel1.aaf") : QStringLiteral("/Work/Work.ptx")};
    }
    QStringList run(SplitInputs in) {
        // The engine works on the fixture's own fake, which is why its calls can be read after the
        // run.
        SplitEnginePartners partners{
            .proTools = proTools,
            .renameTracksForImport =
                [this](QString path, QMap<QString, QString> renames) -> QCoro::Task<RenameResult> {
                // The new names come in the order of the map's keys, so the recorded text is the
                // same in each run.
                renameCalls << path + QStringLiteral(" ") +
                                   QStringList(renames.values()).join(u',');
                // An answer set for this very path wins; without one the common `rename` is given.
                co_return renameOf.value(path, rename);
            },
            .print = [this](const QString& line) { lines << line; },
            .pause = test::noSplitPause(),
            .mediaClock = test::virtualMediaClock(elapsed),
            .forkCopy = [this](QString masterFolder, QString masterName, QString newName,
                               QString parent) -> QCoro::Task<Result<QString>> {
                // The copy is recorded and its path returned as if it had been made; no file is
                // written. With parent /p and name MX the answer is /p/MX/MX.ptx, the same layout
                // the fake gives a new session.
                forks << QStringLiteral("%1/%2 -> %3/%4")
                             .arg(masterFolder, masterName, parent, newName);
                co_return QStringLiteral("%1/%2/%2.ptx").arg(parent, newName);
            }};
        return QCoro::waitFor(SplitEngine::run(std::move(in), std::move(partners)));
    }
    // "pass:step:status[:detail]" of every update.
    QStringList stepTexts() const {
        QStringList out;
        for (const SplitStepUpdate& u : updates) {
            // Indexed by the number of the status, so the texts have to stand in the order of its
            // enumeration.
            static const char* names[] = {"running", "done", "error"};
            QString t = QStringLiteral("%1:%2:%3")
                            .arg(u.sessionIndex)
                            .arg(u.stepIndex)
                            .arg(names[int(u.status)]);
            // The detail is optional, and so "0:4:done" and "0:4:done:Skipped" are different
            // texts.
            if (u.detail)
                t += QLatin1Char(':') + *u.detail;
            out << t;
        }
        return out;
    }
    bool logged(const QString& text) const {
        // Lines are compared whole with the engine's prefix in front, so a test writes just the
        // part after it.
        return lines.contains(QLatin1String(SplitEngine::logPrefix) + text);
    }

    // A real directory, since taken session names and the deletion of temporary copies are checked
    // on disk.
    QTemporaryDir dir;
    RecordingProTools proTools;
    std::vector<SplitStepUpdate> updates;
    QStringList progress;
    QStringList lines;
    QStringList forks;
    QStringList renameCalls;
    // The answer to a renaming request whose path has no entry in `renameOf`.
    RenameResult rename;
    QMap<QString, RenameResult> renameOf; // by AAF path, before `rename`
    // The time of the virtual media clock, so no test waits for real.
    std::chrono::milliseconds elapsed{0};
};

// A fork takes an AAF source and at least two outputs that can start from a copy. An existing
// session is not such an output, so one new and one existing output run as two full passes. With a
// fork, the passes are one master, a tail for each output that takes a copy, and a full run for
// the rest: two new outputs and an existing one give 1 + 2 + 1 = 4.
TEST(SplitPassPlan, OutputsAndSourceGiveThePasses) {
    const OutputSession dx = output("DX", {Category::speech}, SessionTarget::newPtx);
    const OutputSession mx = output("MX", {Category::music}, SessionTarget::newPtx);
    const OutputSession cur = output("CUR", {Category::sfx}, SessionTarget::currentSession);
    const OutputSession old = output("OLD", {Category::sfx}, SessionTarget::openExisting);
    const OutputSession tpl = output("TPL", {Category::music}, SessionTarget::fromTemplate);
    struct Case {
        const char* what;
        QList<OutputSession> outputs;
        bool fromAaf;
        QStringList labels; // the plan's labels in order
        QString forkLine;   // empty: no fork mode
    };
    const Case cases[] = {
        {"one new output", {dx}, true, {"DX (1/1)"}, {}},
        {"new and existing: one may fork", {dx, old}, true, {"DX (1/2)", "OLD (2/2)"}, {}},
        {"two new from an AAF fork",
         {dx, mx},
         true,
         {"DX [master] (1/3)", "DX (2/3)", "MX (3/3)"},
         "fork mode: 1 master + 2 category tail(s)"},
        {"existing outputs run after the tails",
         {old, dx, mx},
         true,
         {"DX [master] (1/4)", "DX (2/4)", "MX (3/4)", "OLD (4/4)"},
         "fork mode: 1 master + 2 category tail(s) + 1 full run(s)"},
        {"the current session goes first and is the master",
         {dx, cur, tpl},
         true,
         {"CUR [master] (1/4)", "CUR (2/4)", "DX (3/4)", "TPL (4/4)"},
         "fork mode: 1 master + 3 category tail(s)"},
        {"reorganising never forks",
         {dx, mx, cur},
         false,
         {"CUR (1/3)", "DX (2/3)", "MX (3/3)"},
         {}},
    };
    const Project project = sketchProject();
    for (const Case& c : cases) {
        // The outputs are put in order before they are planned. That is why CUR, given second,
        // comes first in the labels and lends the master its name.
        const QList<SplitPass> passes =
            planSplitPasses(splitRunOrder(c.outputs), c.fromAaf, project);
        QStringList labels;
        // A label carries the position among the passes, not among the outputs: with a master in
        // front, the first output's tail is 2.
        for (int i = 0; i < passes.size(); ++i)
            labels << splitPassLabel(passes[i], i, int(passes.size()));
        EXPECT_EQ(labels, c.labels) << c.what;
        EXPECT_EQ(forkModeLine(passes).value_or(QString()), c.forkLine) << c.what;
        // The categories come from the project and not from the outputs. In the row with DX and MX
        // no output asks for sfx, yet the master holds it; the video track adds nothing.
        if (!c.forkLine.isEmpty()) {
            // The master holds every category of the project's audio tracks.
            EXPECT_EQ(passes.front().include,
                      (CategorySet{Category::speech, Category::music, Category::sfx}))
                << c.what;
        }
    }
}

// A numbered name collides when the name without its number is there as well. "Music.1" has no
// "Music" beside it and is left alone. The keys are positions counted from 0 and written as text,
// so "Dialog.1" is "1" and "FX.2" is "3"; the values are the names as they stand.
TEST(SplitPassPlan, DuplicateNamesAreKeptThroughACopyOnlyWhenTheyCollide) {
    EXPECT_TRUE(duplicateNameRenames({"Dialog", "Music.1", "FX"}).isEmpty());
    const QMap<QString, QString> expected{{"1", "Dialog.1"}, {"3", "FX.2"}};
    EXPECT_EQ(duplicateNameRenames({"Dialog", "Dialog.1", "FX", "FX.2"}), expected);
}

// A run ended here has asked one health check, sent no step update and returned one error. Even
// the count of current sessions, which needs no Pro Tools, comes after that check. The last two
// rows go on: another session is open, or the open one cannot be read, which is no proof that it
// is the template.
TEST_F(SplitEngineRun, PreChecksEndTheRunWithTheirOneText) {
    struct Case {
        const char* what;
        bool healthy;
        QList<SessionTarget> targets;
        // In the template row the path has blanks around it and must still be matched with the
        // open "/T/Post.ptx".
        std::optional<QString> templatePath;
        // Without a value the fake throws when asked for the path.
        std::optional<QString> openPath;
        QString error; // empty: the run went on
    };
    const QString refusal = QStringLiteral(
        "The open Pro Tools session is your TEMPLATE (/T/Post.ptx). A \"Current session\" output "
        "would import clips into the template and save it. Open a different session, or change "
        "that output to create a new session.");
    const Case cases[] = {
        {"Pro Tools silent", false, {SessionTarget::newPtx}, {}, {}, "Pro Tools is not responding"},
        {"two current sessions",
         true,
         {SessionTarget::currentSession, SessionTarget::currentSession},
         {},
         {},
         "Only one output can target the current Pro Tools session"},
        {"the template is open",
         true,
         {SessionTarget::currentSession},
         " /T/Post.ptx ",
         "/T/Post.ptx",
         refusal},
        {"another session is open",
         true,
         {SessionTarget::currentSession},
         "/T/Post.ptx",
         "/Work/Work.ptx",
         {}},
        {"the open session is unreadable",
         true,
         {SessionTarget::currentSession},
         "/T/Post.ptx",
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        // The reset comes before the health answer and the path are set, as it would wipe both.
        proTools = {};
        updates.clear();
        proTools.health = {c.healthy};
        proTools.openPath = c.openPath;
        QList<OutputSession> outputs;
        for (SessionTarget t : c.targets)
            outputs << output("Out", {Category::speech}, t);
        SplitInputs in = inputs(outputs);
        in.templatePath = c.templatePath;
        const QStringList errors = run(std::move(in));
        // For these rows it is enough that the first step was reached; what the run reports later
        // is not compared.
        if (c.error.isEmpty()) {
            EXPECT_FALSE(updates.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(errors, QStringList{c.error}) << c.what;
        EXPECT_TRUE(updates.empty()) << c.what;
        EXPECT_EQ(proTools.calls, QStringList{"healthCheck 5"}) << c.what;
    }
}

// One output for speech from an AAF whose import leaves three tracks. The wanted track is prepared
// before the import, Score and Hits are deleted after it, and the order is set last.
TEST_F(SplitEngineRun, AFullPassAsksProToolsInStepOrder) {
    SplitInputs in = inputs({newSession("Reel1_DX", {Category::speech})});
    in.sessionData.audioMediaOption = AudioMediaOption::copyFromSource;
    const QStringList errors = run(std::move(in));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(
        proTools.calls,
        (QStringList{"healthCheck 5",
                     // The user's open session is saved and closed before the new one.
                     "closeSession", "createSession Reel1_DX in " + folder(), "healthCheck 15",
                     "prepare Dialog", "import /aaf/Reel1.aaf", "healthCheck 10", "movements 0",
                     "delete Score,Hits", "reorder Dialog"}));
    // Eight steps, numbered from 0, each reported as running and then as done. A step with nothing
    // to do is still reported, with "Skipped" as its detail, so the two lists need not have the
    // same length: the movements are sent even when there are none.
    EXPECT_EQ(stepTexts(),
              (QStringList{"0:0:running", "0:0:done", "0:1:running", "0:1:done", "0:2:running",
                           "0:2:done", "0:3:running", "0:3:done", "0:4:running", "0:4:done:Skipped",
                           "0:5:running", "0:5:done", "0:6:running", "0:6:done:Skipped",
                           "0:7:running", "0:7:done"}));
    EXPECT_TRUE(logged("Reel1_DX (1/1): 0/0 movements in scope"));
    EXPECT_TRUE(logged("Reel1_DX (1/1): deleted 2 excluded track(s) of 2 candidates"));
}

// Three outputs make four passes: the master, a tail for DX, a tail for MX and a full run for Old.
// The tails spare themselves the import, while Old goes through the full sequence on its own
// session.
TEST_F(SplitEngineRun, AForkBuildsTheMasterThenReopensEachCopy) {
    const QString existing = folder() + QStringLiteral("/Old/Old.ptx");
    // Old keeps sfx, so Dialog and Score would be deleted from it. The fake opens it with these
    // names already live, and a track that was there before the import is reported instead of
    // deleted.
    SplitInputs in = inputs(
        {newSession("Reel1_DX", {Category::speech}), newSession("Reel1_MX", {Category::music}),
         target("Old", {Category::sfx}, SessionTarget::openExisting, {.existingPath = existing})});
    // The existing session held every track before its import: none of them is deleted.
    EXPECT_EQ(run(std::move(in)),
              (QStringList{"Old (4/4): \"Dialog\" existed before import (name collision) \u2014 "
                           "not deleted",
                           "Old (4/4): \"Score\" existed before import (name collision) \u2014 "
                           "not deleted"}));
    EXPECT_TRUE(logged("fork mode: 1 master + 2 category tail(s) + 1 full run(s)"));
    // The master is built as the first output's session; there is no separate master file.
    const QString master = folder() + QStringLiteral("/Reel1_DX/Reel1_DX.ptx");
    const QString copy = folder() + QStringLiteral("/Reel1_MX/Reel1_MX.ptx");
    // After the master is saved and closed, the first tail closes again before it opens its
    // session. Nothing is open at that point and the fake throws, so the list also shows that a
    // failed close does not stop the run.
    EXPECT_EQ(proTools.sessionCalls(),
              (QStringList{"closeSession", "createSession Reel1_DX in " + folder(),
                           "closeSession", // the master saved
                           "closeSession", "openSession " + master, "closeSession",
                           "openSession " + copy, "closeSession", "openSession " + existing}));
    // One copy for two tails: DX goes on in the master's own session, and MX gets the copy.
    EXPECT_EQ(forks, QStringList{folder() + "/Reel1_DX/Reel1_DX -> " + folder() + "/Reel1_MX"});
    // The count in the updates is that of the passes, master included.
    for (const SplitStepUpdate& u : updates)
        EXPECT_EQ(u.sessionCount, 4);
    const QStringList steps = stepTexts();
    // Steps 5 to 7 depend on the output, so the master reports them as left to the tails.
    for (int s = 5; s <= 7; ++s)
        EXPECT_TRUE(steps.contains(QStringLiteral("0:%1:done:Runs per category").arg(s)));
    // Passes 1 and 2 are the tails. Their steps 1 to 4 were done once in the master and are
    // reported as done from there.
    for (int pass : {1, 2})
        for (int s = 1; s <= 4; ++s)
            EXPECT_TRUE(
                steps.contains(QStringLiteral("%1:%2:done:From master session").arg(pass).arg(s)));
    // Each tail deletes what is not its own.
    EXPECT_TRUE(proTools.calls.contains("delete Score,Hits"));
    // The tail for music; the line above is the one for speech.
    EXPECT_TRUE(proTools.calls.contains("delete Dialog,Hits"));
    EXPECT_EQ(proTools.calls.count("import /aaf/Reel1.aaf"), 2) << "the master and the full pass";
}

// What goes wrong in one output becomes an entry in the error list and the run returns normally.
// In the last row the master succeeds and the copy for B cannot be made: the cause is reported
// first, then the failure of pass 3 of 3, which had no session to open.
TEST_F(SplitEngineRun, PassFailuresAreRecordedAndTheRunGoesOn) {
    struct Case {
        const char* what;
        QList<OutputSession> outputs;
        QStringList errors;
        // Compared with the beginning of the updates. An empty list checks nothing, as in the row
        // that is skipped before any step.
        QStringList steps; // of the first pass
    };
    const Case cases[] = {
        {"no folder for a new session",
         {output("NoDir", {Category::speech}, SessionTarget::newPtx)},
         {"NoDir (1/1) failed: Exception: No destination folder chosen"},
         {"0:0:running", "0:0:error:Exception: No destination folder chosen"}},
        {"an existing session without a path",
         {output("Old", {Category::speech}, SessionTarget::openExisting)},
         {"Old (1/1): no existing session chosen \u2014 skipped"},
         {}},
        {"a fork output without a folder",
         {newSession("A", {Category::speech}),
          target("B", {Category::music}, SessionTarget::newPtx)},
         {"B: no destination folder chosen",
          "B (3/3) failed: Exception: session copy from the master failed"},
         {"0:0:running", "0:0:done"}},
    };
    for (const Case& c : cases) {
        updates.clear();
        proTools = {};
        // Helpers without a folder are used on purpose in these rows: `output` with its default
        // options and `target` with just a name leave the destination unset.
        EXPECT_EQ(run(inputs(c.outputs)), c.errors) << c.what;
        // Cut to the length of the expected list, since a pass that goes on has more updates than
        // the row names.
        EXPECT_EQ(stepTexts().mid(0, c.steps.size()), c.steps) << c.what;
    }
}

// An empty directory of that name is enough for it to count as taken. The number goes to the
// session on disk; the pass keeps its label "Reel1_DX (1/1)".
TEST_F(SplitEngineRun, ATakenSessionNameGetsTheNextFreeNumber) {
    ASSERT_TRUE(QDir(folder()).mkpath("Reel1_DX"));
    EXPECT_TRUE(run(inputs({newSession("Reel1_DX", {Category::speech})})).isEmpty());
    EXPECT_TRUE(proTools.calls.contains("createSession Reel1_DX (2) in " + folder()));
    EXPECT_TRUE(logged(QStringLiteral("Reel1_DX (1/1): \"Reel1_DX\" already exists in %1 \u2014 "
                                      "creating \"Reel1_DX (2)\" instead")
                           .arg(folder())));
}

// The inputs carry no template path. The output is made all the same, as a blank session in its
// folder, and the missing template is reported as an error of a pass that went on.
TEST_F(SplitEngineRun, ATemplateOutputThatGetsABlankSessionSaysSo) {
    const QStringList errors = run(inputs(
        {target("Tpl", {Category::speech}, SessionTarget::fromTemplate, {.parentDir = folder()})}));
    EXPECT_EQ(errors,
              QStringList{"Tpl (1/1): fromTemplate has no template wired \u2014 created a blank "
                          "session"});
    EXPECT_TRUE(proTools.calls.contains("createSession Tpl in " + folder()));
}

// The spot goes to the start of the track's clips plus the offset: 1000 + 500 = 1500, once for
// each of the two tracks. A track whose clips cannot be selected, or whose start is not a whole
// number, is skipped with its reason, and the next track is still tried.
TEST_F(SplitEngineRun, TheOffsetSpotSkipsTracksWhoseClipsItCannotPlace) {
    struct Case {
        const char* what;
        QSet<QString> unselectable;
        // Both forms of the start are covered: the text "1000" and the number 1000 lead to the
        // same spot, while "10.5" is refused.
        OrderedJson selection;
        // In the row where Dialog fails, the one spot left is that of Score.
        QStringList spots;
        QStringList errors;
    };
    const Case cases[] = {
        {"selected and read", {}, {{"in_time", "1000"}}, {"spot 1500", "spot 1500"}, {}},
        {"a selection that fails",
         {"Dialog"},
         {{"in_time", 1000}},
         {"spot 1500"},
         {"Out (1/1): offset spot skipped for track \"Dialog\": selecting its clips failed: no "
          "such track"}},
        {"no whole-number start",
         {},
         {{"in_time", "10.5"}},
         {},
         {"Out (1/1): offset spot skipped for track \"Dialog\": the selection has no whole-number "
          "in_time",
          "Out (1/1): offset spot skipped for track \"Score\": the selection has no whole-number "
          "in_time"}},
    };
    for (const Case& c : cases) {
        proTools = {};
        proTools.unselectable = c.unselectable;
        proTools.selection = c.selection;
        SplitInputs in = inputs({newSession("Out", {Category::speech, Category::music})});
        in.sessionData.offsetSamples = 500;
        // An earlier row may have left a folder of this name, and the session would then be called
        // "Out (2)".
        QDir(folder() + "/Out").removeRecursively();
        EXPECT_EQ(run(std::move(in)), c.errors) << c.what;
        EXPECT_EQ(proTools.calls.filter(QStringLiteral("spot ")), c.spots) << c.what;
    }
}

// The three numbers are the tries at each stage. In the second half the first check succeeds and
// the second, after the session was opened, fails: that ends the pass with an error.
TEST_F(SplitEngineRun, HealthChecksAreFiveBeforeFifteenAfterOpeningTenAfterImport) {
    EXPECT_TRUE(run(inputs({newSession("Out", {Category::speech})})).isEmpty());
    EXPECT_EQ(proTools.calls.filter(QStringLiteral("healthCheck")),
              (QStringList{"healthCheck 5", "healthCheck 15", "healthCheck 10"}));
    proTools = {};
    // Used in turn: true for the check before the run, false for the one after opening. Later
    // checks would be answered with true.
    proTools.health = {true, false};
    QDir(folder() + "/Out").removeRecursively();
    EXPECT_EQ(run(inputs({newSession("Out", {Category::speech})})),
              QStringList{"Out (1/1) failed: Exception: Pro Tools not responding after opening "
                          "session"});
}

// A session that links to its source may point into the renamed copy, so deleting the copy would
// take its media away. With copied media the file is no longer needed and goes. Both ways import
// the copy, not the source.
TEST_F(SplitEngineRun, TemporaryCopiesAreDeletedUnlessTheSessionsLinkToThem) {
    for (const bool link : {false, true}) {
        const QString copy = folder() + QStringLiteral("/renamed.aaf");
        // The file has to exist, as the test looks on disk for what became of it.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Given for whatever path is asked about, since `renameOf` is empty in this test.
        rename = {.error = std::nullopt, .path = copy};
        lines.clear();
        proTools = {};
        QDir(folder() + "/Out").removeRecursively();
        SplitInputs in = inputs({newSession("Out", {Category::speech})});
        // These two names collide, which is what makes the engine ask for a renamed copy at all.
        in.originalTrackNames = {"Dialog", "Dialog.1"};
        in.sessionData.audioMediaOption =
            link ? AudioMediaOption::linkToSource : AudioMediaOption::copyFromSource;
        EXPECT_TRUE(run(std::move(in)).isEmpty());
        EXPECT_TRUE(proTools.calls.contains("import " + copy)) << link;
        // The file is still there exactly when the sessions link to it, and the two log lines
        // below say which way was taken.
        EXPECT_EQ(QFile::exists(copy), link);
        EXPECT_EQ(logged("deleted temp AAF: " + copy), !link);
        EXPECT_EQ(logged("keeping 1 temp AAF(s) \u2014 the sessions may link to media inside "
                         "them (link-to-source)"),
                  link);
    }
    // One request in each round, with the colliding name as the one to be kept.
    ASSERT_EQ(renameCalls.size(), 2);
    EXPECT_EQ(renameCalls.front(), "/aaf/Reel1.aaf Dialog.1");

    // A failed copy is said, and the original is imported.
    rename = {.error = QStringLiteral("HTTP 500"), .path = std::nullopt};
    proTools = {};
    QDir(folder() + "/Out").removeRecursively();
    SplitInputs in = inputs({newSession("Out", {Category::speech})});
    in.originalTrackNames = {"Dialog", "Dialog.1"};
    // The run reports this once and goes on, although the duplicate names may then collide in Pro
    // Tools.
    EXPECT_EQ(run(std::move(in)),
              QStringList{"Track rename failed (HTTP 500) \u2014 importing original AAF "
                          "(duplicate names may collide)"});
    EXPECT_TRUE(proTools.calls.contains("import /aaf/Reel1.aaf"));
}

// ---- A project arranged from several AAFs.

using testing_support::oneHour;

// Two reels of the sketch's tracks: ReelA feeds Dialog and Score and starts at its own start
// timecode; ReelB, recorded at 44.1 kHz from midnight, feeds Dialog and Hits ten seconds later.
// Dialog takes tracks of both, so each reel lands its dialog on a staging track.
struct ArrangedReels {
    // An empty project until arrangedReels puts the built one in its place.
    Project project{ProjectFields{}};
    MultiAafManifest manifest;
};

// Positions are counted in samples at 48 kHz from the start of the arrangement: d1 at 0 and m1 at
// 48000 come from ReelA, d2 at 480000 and f1 at 528000 from ReelB. The clips' ids tie the manifest
// to the project, so they are taken from the sketch as it is filled.
ArrangedReels arrangedReels() {
    ProjectSketch sketch;
    sketch.track({.name = "V1", .mediaType = MediaType::video});
    const TrackId dx = sketch.track({.name = "Dialog", .category = Category::speech});
    const TrackId mx = sketch.track({.name = "Score", .category = Category::music});
    const TrackId fx = sketch.track({.name = "Hits", .category = Category::sfx});
    const ClipId d1 = sketch.clip(dx, "d1", 0, 48000);
    const ClipId m1 = sketch.clip(mx, "m1", 48000, 48000);
    const ClipId d2 = sketch.clip(dx, "d2", 480000, 48000);
    const ClipId f1 = sketch.clip(fx, "f1", 528000, 48000);
    ArrangedReels reels;
    reels.project = sketch.build();
    // The arrangement begins at one hour: a clip at 0 in the project stands at 01:00:00:00 in the
    // session.
    reels.manifest.originSample = oneHour;
    MultiAafManifestEntry a;
    a.aafPath = QStringLiteral("/aaf/ReelA.aaf");
    a.name = QStringLiteral("ReelA.aaf");
    a.startSample = oneHour;
    a.timecodeStart = QStringLiteral("01:00:00:00");
    a.rawTrackNames = {"A1", "A2"};
    a.rawIndexByTrack = {{"A1", 0}, {"A2", 1}};
    // From the reel's own track names to those of the merged project. Dialog is named here and
    // again in ReelB, while Score has this one source.
    a.placements = {{"A1", "Dialog"}, {"A2", "Score"}};
    a.trackOfClip = {{d1, "A1"}, {m1, "A2"}};
    // Starts as a copy of the first entry, so both reels call their tracks A1 and A2. This shared
    // A1 is what makes the second staging track need a name of its own.
    MultiAafManifestEntry b = a;
    b.aafPath = QStringLiteral("/aaf/ReelB.aaf");
    b.name = QStringLiteral("ReelB.aaf");
    // 480000 samples are ten seconds, so the reel belongs at 01:00:10:00.
    b.startSample = oneHour + 480000;
    b.sampleRate = 44100;
    // The reel's own timecode is not the place it was given, so its import has to map the one onto
    // the other.
    b.timecodeStart = QStringLiteral("00:00:00:00");
    b.placements = {{"A1", "Dialog"}, {"A2", "Hits"}};
    b.trackOfClip = {{d2, "A1"}, {f1, "A2"}};
    reels.manifest.entries = {a, b};
    return reels;
}

// Runs the same engine with a manifest. The inputs' single source path stays set, but what gets
// imported are the manifest's entries.
class SplitManifestRun : public SplitEngineRun {
protected:
    // The movement list of the inputs stays empty: the movements in these tests are those the
    // engine makes to bring clips from the staging tracks to Dialog.
    SplitInputs reelInputs(QList<OutputSession> outputs) {
        SplitInputs in = inputs(std::move(outputs));
        const ArrangedReels reels = arrangedReels();
        in.project = reels.project;
        in.manifest = reels.manifest;
        return in;
    }
    // The AAF service writes a renamed copy of each reel into the test's folder.
    void copiesInFolder() {
        for (const QString& reel : {QStringLiteral("ReelA"), QStringLiteral("ReelB")}) {
            const QString copy = copyOf(reel);
            QFile file(copy);
            // Empty files suffice; the tests check whether they exist and which path was imported.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            renameOf.insert("/aaf/" + reel + ".aaf", {.error = std::nullopt, .path = copy});
        }
    }
    QString copyOf(const QString& reel) const { return folder() + "/" + reel + ".renamed.aaf"; }
    OutputSession all() const {
        return newSession("All", {Category::speech, Category::music, Category::sfx});
    }
};

// Follows two reels through one pass. A track fed by one reel can be named in the copy and lands
// where it belongs; Dialog is fed by both, so each reel puts its part on a staging track and the
// clips are moved afterwards. The order matters: both imports, then the movements, then the
// deletion of the emptied staging tracks.
TEST_F(SplitManifestRun, EachEntryIsImportedThroughItsCopyOntoLandingTracks) {
    copiesInFolder();
    const QStringList errors = run(reelInputs({all()}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // ReelA keeps A1 as its staging track and has A2 renamed to Score. In ReelB the name A1 is
    // taken by then, so it becomes A1.1, and A2 becomes Hits.
    EXPECT_EQ(renameCalls, (QStringList{"/aaf/ReelA.aaf Score", "/aaf/ReelB.aaf A1.1,Hits"}));
    EXPECT_EQ(
        proTools.calls,
        (QStringList{"healthCheck 5", "closeSession", "createSession All in " + folder(),
                     "healthCheck 15", "prepare Dialog,Score,Hits",
                     // Each entry: its staging track, its marker at its arranged start.
                     "healthCheck 5", "prepare A1", "marker ReelA@01:00:00:00",
                     "import " + copyOf("ReelA"), "healthCheck 10", "healthCheck 5", "prepare A1.1",
                     "marker ReelB@01:00:10:00", "import " + copyOf("ReelB"), "healthCheck 10",
                     // The dialog of both reels moves off its staging track, which goes.
                     "movements 2", "delete A1,A1.1", "reorder Dialog,Score,Hits"}));
    // One dialog clip from each reel: d1 off A1 and d2 off A1.1. Score and Hits landed in place
    // and need no movement.
    EXPECT_TRUE(logged("All (1/1): 2/2 movements in scope"));
    EXPECT_EQ(progress.mid(3, 3),
              (QStringList{"All (1/1) \u2014 importing 2 AAF entries\u2026",
                           "All (1/1) \u2014 importing ReelA.aaf (1/2)\u2026",
                           "All (1/1) \u2014 importing ReelB.aaf (2/2)\u2026"}));
    EXPECT_TRUE(stepTexts().contains("0:2:done"));

    // ReelA already carries its start; ReelB is mapped onto its place and its rate forced.
    ASSERT_EQ(proTools.imported.size(), 2u);
    const SessionData& a = proTools.imported[0];
    const SessionData& b = proTools.imported[1];
    EXPECT_EQ(a.timecodeMapping, TimecodeMappingOption::maintainAbsolute);
    // ReelA raises no need to change the media option, so it keeps the one from the inputs.
    EXPECT_EQ(a.audioMediaOption, SessionData{}.audioMediaOption);
    EXPECT_EQ(b.timecodeMapping, TimecodeMappingOption::mapStartTimecode);
    // The target is the arranged start, the same value as the reel's marker.
    EXPECT_EQ(b.timecodeMapTarget, "01:00:10:00");
    EXPECT_EQ(b.audioMediaOption, AudioMediaOption::forseToTargetSession);
    // Neither import may shift the start of the session, as the places of both reels are counted
    // from it.
    EXPECT_FALSE(a.adjustSessionStartToMatchSource || b.adjustSessionStartToMatchSource);

    // The copies belong to the run, which deletes them.
    for (const QString& reel : {QStringLiteral("ReelA"), QStringLiteral("ReelB")}) {
        EXPECT_FALSE(QFile::exists(copyOf(reel)));
        EXPECT_TRUE(logged("deleted temp AAF: " + copyOf(reel)));
    }
}

// One copy for each entry, and both are kept: the rule for a single AAF holds for a manifest too.
TEST_F(SplitManifestRun, TheCopiesAreKeptWhenTheSessionsLinkToThem) {
    copiesInFolder();
    SplitInputs in = reelInputs({all()});
    in.sessionData.audioMediaOption = AudioMediaOption::linkToSource;
    EXPECT_TRUE(run(std::move(in)).isEmpty());
    EXPECT_TRUE(QFile::exists(copyOf("ReelA")) && QFile::exists(copyOf("ReelB")));
    EXPECT_TRUE(logged("keeping 2 temp AAF(s) \u2014 the sessions may link to media inside them "
                       "(link-to-source)"));
}

// In each row something goes wrong while entries are being handled, and the pass goes on with what
// is left. The staging track of a reel that failed is not deleted, while that of a reel that
// arrived is emptied and removed. Where just the live names are unreadable, both reels are
// imported.
TEST_F(SplitManifestRun, AnEntryThatCannotBePlacedIsSkippedAndTheOthersImport) {
    struct Case {
        const char* what;
        // Runs after the fake and the copies have been reset, so a row can change the inputs, the
        // fake or a prepared answer.
        std::function<void(SplitInputs&)> arrange;
        QStringList errors;
        QStringList imports; // reels imported
        QStringList tail;    // the calls from the movements on
    };
    // With one reel left there is one dialog clip to move.
    const QString after = QStringLiteral("movements 1");
    const Case cases[] = {
        {"a start timecode that does not read",
         [](SplitInputs& in) { in.manifest->entries[1].timecodeStart = QStringLiteral("soon"); },
         {"All (1/1): \"ReelB.aaf\" has no readable start timecode (\"soon\") \u2014 entry "
          "skipped"},
         {"ReelA"},
         {after, "delete A1"}},
        {"a start before the session's",
         [this](SplitInputs&) { proTools.sessionStart = oneHour + 1; },
         {"All (1/1): \"ReelA.aaf\" starts before the Pro Tools session start \u2014 entry "
          "skipped"},
         {"ReelB"},
         {after, "delete A1.1"}},
        {"a copy the AAF service refuses",
         [this](SplitInputs&) {
             // Replaces the good answer that copiesInFolder has just entered for this reel.
             renameOf["/aaf/ReelB.aaf"] = {.error = QStringLiteral("HTTP 500"),
                                           .path = std::nullopt};
         },
         {"All (1/1): track rename failed for \"ReelB.aaf\" (HTTP 500) \u2014 entry skipped"},
         {"ReelA"},
         {after, "delete A1"}},
        {"an import Pro Tools refuses",
         [this](SplitInputs&) { proTools.refusedImports.insert(copyOf("ReelB")); },
         {"All (1/1): importing \"ReelB.aaf\" failed: Pro Tools refused the import"},
         {"ReelA"},
         // The staging track of the failed reel may hold some of its clips: it stays.
         {after, "delete A1"}},
        {"Pro Tools silent after an import",
         [this](SplitInputs&) {
             // The answers go, in order, to the check before the run, the one after opening, the
             // one before ReelA and the one after its import. The import itself went through and
             // is listed, but the reel counts as failed; ReelB is then answered with true.
             proTools.health = {true, true, true, false};
         },
         {"All (1/1): importing \"ReelA.aaf\" failed: Exception: Pro Tools not responding after "
          "the import"},
         {"ReelA", "ReelB"},
         {after, "delete A1.1"}},
        {"live tracks that do not read",
         [this](SplitInputs&) { proTools.tracksUnreadable = true; },
         {"All (1/1): could not read live session tracks (name pool seeded with merged names "
          "only): no session"},
         {"ReelA", "ReelB"},
         {"movements 2", "delete A1,A1.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The order of these lines is needed: `arrange` comes last, because the reset of the fake
        // and the refilled answers would undo what it sets.
        proTools = {};
        renameOf.clear();
        copiesInFolder();
        QDir(folder() + "/All").removeRecursively();
        SplitInputs in = reelInputs({all()});
        c.arrange(in);
        EXPECT_EQ(run(std::move(in)), c.errors);
        QStringList imports;
        // From /x/ReelA.renamed.aaf to the part after the last slash, then to the part before the
        // first dot: ReelA.
        for (const QString& path : proTools.importedPaths)
            imports << path.section(u'/', -1).section(u'.', 0, 0);
        EXPECT_EQ(imports, c.imports);
        // Finds the call whatever its number, so that the lines from there on can be compared
        // apart from the imports.
        const qsizetype from = proTools.calls.indexOf(QRegularExpression("movements \\d+"));
        ASSERT_GE(from, 0);
        EXPECT_EQ(proTools.calls.mid(from, c.tail.size()), c.tail);
    }
}

// One failed entry is skipped, but a pass with nothing imported would move and delete on empty
// ground, so it stops at step 2. The errors of the entries are reported first and that of the pass
// last.
TEST_F(SplitManifestRun, APassWhoseEveryEntryFailedStopsAtTheImport) {
    SplitInputs in = reelInputs({all()});
    for (MultiAafManifestEntry& entry : in.manifest->entries)
        entry.timecodeStart = QStringLiteral("later");
    EXPECT_EQ(run(std::move(in)),
              (QStringList{"All (1/1): \"ReelA.aaf\" has no readable start timecode (\"later\") "
                           "\u2014 entry skipped",
                           "All (1/1): \"ReelB.aaf\" has no readable start timecode (\"later\") "
                           "\u2014 entry skipped",
                           "All (1/1) failed: Exception: every AAF entry failed to import"}));
    EXPECT_EQ(stepTexts().back(), "0:2:error:Exception: every AAF entry failed to import");
    // The blank after the word keeps a template import out of the match; none of the three calls
    // may have been made.
    EXPECT_TRUE(proTools.calls.filter(QRegularExpression("^(import|movements|delete) ")).isEmpty());

    // Pro Tools silent before an entry ends the pass at once.
    proTools = {};
    updates.clear();
    // The third answer is for the check before the first entry. Silence at this point ends the
    // whole pass, whereas silence after an import costs just that entry.
    proTools.health = {true, true, false};
    QDir(folder() + "/All").removeRecursively();
    EXPECT_EQ(run(reelInputs({all()})),
              QStringList{"All (1/1) failed: Exception: Pro Tools not responding"});
    EXPECT_EQ(stepTexts().back(), "0:2:error:Exception: Pro Tools not responding");
}

// The master takes in both reels once, and the staging tracks stay in it: no deletion is recorded
// for the master itself. Each tail then removes them together with the tracks of the other output.
TEST_F(SplitManifestRun, AForkImportsTheEntriesIntoTheMasterAndEachTailDropsTheStagingTracks) {
    copiesInFolder();
    // The copies of the master hold what it left: the merged tracks and both staging tracks.
    proTools.opened = {"Dialog", "Score", "Hits", "A1", "A1.1"};
    EXPECT_TRUE(run(reelInputs({newSession("DX", {Category::speech}),
                                newSession("Rest", {Category::music, Category::sfx})}))
                    .isEmpty());
    // Two imports for two reels; with an import in each tail there would be more.
    EXPECT_EQ(proTools.calls.filter(QStringLiteral("import ")).size(), 2) << "into the master";
    EXPECT_EQ(proTools.calls.filter(QStringLiteral("delete ")),
              (QStringList{"delete Score,Hits,A1,A1.1", "delete Dialog,A1,A1.1"}));
}

// ---- The finishing steps' name decisions.

ImportSettings stereoSettings() {
    // With this option on for sfx, a pair such as Amb_L and Amb_R is joined in the session under
    // its base name Amb.
    ImportSettings settings;
    settings.categorySettings.monoToStereo.set(Category::sfx, true);
    return settings;
}

// Decides which live names an output may delete. A name is a candidate when it belongs to a
// category the output does not include, or to a staging track. It is held back when the output
// owns it or when it was there before the import.
TEST(SplitFinishing, DeletionCandidatesSpareOwnedAndPreExistingTracks) {
    ProjectSketch sketch;
    sketch.track({.name = "Dialog", .category = Category::speech});
    sketch.track({.name = "Amb_L", .category = Category::sfx});
    sketch.track({.name = "Amb_R", .category = Category::sfx});
    sketch.track({.name = "Score", .category = Category::music});
    const Project project = sketch.build();
    const CategorySet dialogOnly{Category::speech};
    struct Case {
        const char* what;
        // The names in the session after the import. In the pair's row they include each form the
        // joined track may have, and the candidates follow the project's tracks: the forms come
        // right after Amb_L, before Amb_R.
        QStringList live;
        // A name found here as well cannot be told from the user's own track, so it becomes a
        // collision and stays.
        QStringList preImport;
        // The last row lists Dialog among the staging tracks although the output owns that name.
        // It is then reported as owned and not deleted.
        QStringList staging;
        QStringList candidates;
        QStringList owned;
        QStringList collisions;
    };
    const Case cases[] = {
        {"a pair's base and its stereo and mono forms go with it",
         {"Dialog", "Amb_L", "Amb_R", "Amb", "Amb (Stereo)", "Amb (Mono)", "Score"},
         {},
         {},
         {"Amb_L", "Amb", "Amb (Stereo)", "Amb (Mono)", "Amb_R", "Score"},
         {},
         {}},
        {"a track that was there before the import stays",
         {"Dialog", "Score"},
         {"Score"},
         {},
         {},
         {},
         {"Score"}},
        {"staging tracks go, names the output owns stay",
         {"Dialog", "Stage 1", "Dialog (Stereo)"},
         {},
         {"Stage 1", "Dialog"},
         {"Stage 1"},
         {"Dialog"},
         {}},
    };
    for (const Case& c : cases) {
        const SplitDeletion d = splitDeletionCandidates(project, dialogOnly, stereoSettings(),
                                                        c.live, c.preImport, c.staging);
        EXPECT_EQ(d.candidates, c.candidates) << c.what;
        EXPECT_EQ(d.owned, c.owned) << c.what;
        EXPECT_EQ(d.collisions, c.collisions) << c.what;
    }
}

// Each track is looked for under the name it has in the session, not the one in the project:
// "dialog one" is live as "Dialog One" after title casing, and the two sides of the pair as "Amb".
TEST(SplitFinishing, TemplateRoutingsFindTheLiveNameOfEachTrack) {
    ProjectSketch sketch;
    sketch.track({.name = "dialog one", .category = Category::speech});
    sketch.track({.name = "Amb_L", .category = Category::sfx});
    sketch.track({.name = "Amb_R", .category = Category::sfx});
    sketch.track({.name = "Score", .category = Category::music});
    const Project project = sketch.build();
    ImportSettings settings = stereoSettings();
    settings.namingStyle = NamingStyle::titleCasing;
    // The template tracks are chosen by category. Music is given none, which is why Score ends up
    // unmatched.
    settings.categorySettings.selectedProToolsTracks.set(Category::speech, "DX 1");
    settings.categorySettings.selectedProToolsTracks.set(Category::sfx, "FX 1");
    const QList<Track> inScope = project.tracks();
    const SplitRoutings r = splitTemplateRoutings(project, inScope, {Category::sfx}, settings,
                                                  {"Dialog One", "Amb", "Score"});
    // In the order of the project's tracks. Four tracks give two routes: the pair counts once, and
    // Score has no target.
    const std::vector<std::pair<QString, QString>> routes{{"Dialog One", "DX 1"}, {"Amb", "FX 1"}};
    EXPECT_EQ(r.routes, routes) << "a pair routes once under its base";
    EXPECT_EQ(r.unmatched, QStringList{"Score"}) << "music names no template track";
}

} // namespace
} // namespace mirelo
