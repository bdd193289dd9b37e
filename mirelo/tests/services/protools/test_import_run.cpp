// The import run through the import dialog's runner into the session of the Pro Tools stand-in:
// real AAF fixtures read by the real weaver for the stand-in's import and for the renamed
// copies, the application's scripts run by the osascript stand-in. And mirelo-import, the same
// run without screens after the real analysis and classification of a fixture.

#include "common/build_paths.hpp"
#include "services/protools/import_run.h"
#include "ui/import/import_runner.h"

#include "core/state/notifier.h"
#include "core/state/project_notifier.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <map>

#include "aaf_copies_test.h"
#include "fixture_copies.h"
#include "import_run_support.h"
#include "recording_backend.h"
#include "scripted_standin_test.h"
#include "session_clips.h"
#include "session_tracks.h"

#if defined(WEAVER_PROGRAM)
namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Names = std::vector<std::string>;
using test::audioTrack;
using test::paletteOf;
using namespace std::chrono_literals;

class ImportRunTest : public test::WithAafCopies<test::ScriptedStandinTest> {
protected:
    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ValueNotifier<SessionData> sessionData{SessionData{}};
    ValueNotifier<std::optional<MultiAafManifest>> manifest{std::nullopt};
    ValueNotifier<std::optional<QString>> templatePath{std::nullopt};
    QStringList printed;
    ProjectNotifier project{settings, [this](const QString& l) { printed << l; }};
    testing_support::RecordingBackend backend;
    // Set: the AAF service's copy is refused with this error.
    std::optional<QString> copyRefusal;
    QStringList copies; // the copies the AAF service made
    std::function<void(std::chrono::milliseconds)> onRunPause;
    int focused = 0;
    // By "<track>/<clip>": the clip's id in the project.
    std::map<std::string, ClipId> ids;
    // The fixtures the tests import, with the AAF service's copies beside them.
    testing_support::FixtureCopies fixtures;

    // The project of an AAF as the analysis leaves it: the stand-in imports the fixture once
    // to tell its tracks and clips (channel 1, fades left out), then the session becomes
    // `live`. `categories` by track name (effects otherwise); tracks in `removed` are left
    // out, as when the user deleted them in the application.
    // `adjust` changes the project before it is published.
    void loadFixture(const char* name, const std::map<std::string, Category>& categories,
                     json live = json::array(), const std::set<std::string>& removed = {},
                     const std::function<void(ProjectFields&)>& adjust = {}) {
        const std::string aaf = fixturePath(name);
        if (aaf.empty())
            return;
        ASSERT_EQ(standin::test::import_aaf(*client_, aaf), "");
        const SessionInfo session = test::wait(pstl->getSessionInfoStructured());
        ProjectFields fields;
        QStringList original;
        for (const auto& t : session.tracks) {
            original << QString::fromStdString(t.track_name);
            if (removed.contains(t.track_name))
                continue;
            const QList<PlacedClip> placed = test::placeSessionClips(t, fields, ids);
            const auto category = categories.find(t.track_name);
            fields.tracks.append(
                Track(QString::fromStdString(t.track_name),
                      category == categories.end() ? Category::sfx : category->second,
                      MediaType::audio, 1, TrackOptions{.clips = placed}));
        }
        load({{"tracks", std::move(live)}});
        if (adjust)
            adjust(fields);
        project.update(LoadResult<Project>{Project(std::move(fields)), std::nullopt});
        project.setAafPath(QString::fromStdString(aaf));
        project.setOriginalTrackNames(original);
        control({{"action", "clear_request_log"}});
    }
    // The copy of the fixture `name`; empty when the test was skipped or failed there.
    std::string fixturePath(const char* name) {
        return fixtures.copy(QStringLiteral("LibAAF/test/aaf/") + name).toStdString();
    }
    const Track& trackNamed(const QString& name) { return test::trackNamed(project, name); }
    // Every clip of the project track `source` moved onto `target`.
    void moveAll(const std::string& source, const QString& target) {
        for (const auto& [key, id] : ids)
            if (key.starts_with(source + "/"))
                project.moveClipToTrack(id, trackNamed(QString::fromStdString(source)).id(),
                                        trackNamed(target).id());
    }
    void setCategorySettings(const std::function<void(ImportSettings&)>& change) {
        ImportSettings next = settings.value();
        change(next);
        settings.setValue(next);
    }

    // The run as the import dialog starts it; the dialog's steps at its end.
    RunSteps importNow() {
        ImportRun::Settings s;
        s.print = [this](const QString& l) { printed << l; };
        s.pause = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            if (onRunPause)
                onRunPause(wait);
            co_return;
        };
        s.focusApp = [this] { ++focused; };
        s.healthRounds = 2;
        ImportRun::Partners partners{
            *pstl,
            project,
            settings,
            sessionData,
            manifest,
            templatePath,
            backend,
            [this](QString aaf, QMap<QString, QString> renames) -> QCoro::Task<RenameResult> {
                if (copyRefusal)
                    co_return RenameResult{copyRefusal, std::nullopt};
                RenameResult copy =
                    co_await aafService->renameTracksForImport(std::move(aaf), std::move(renames));
                if (copy.path)
                    copies << *copy.path;
                co_return copy;
            }};
        ImportDialogState state(ImportDialogPartners{backend,
                                                     project,
                                                     sessionData,
                                                     manifest,
                                                     importRunner(partners, s),
                                                     {},
                                                     [this](const QString& l) { printed << l; }});
        test::wait(state._import());
        return state.steps().value();
    }

    std::string printedText() const { return printed.join('\n').toStdString() + "\n" + allLines(); }
    bool printedLine(const QString& start) const {
        return std::ranges::any_of(printed, [&](const QString& l) { return l.startsWith(start); });
    }
    bool hasMarker(const std::string& name, const std::string& start) {
        const json markers = state()["session"]["markers"];
        return std::ranges::any_of(
            markers, [&](const json& m) { return m["name"] == name && m["start_time"] == start; });
    }
    bool hasTrack(const std::string& name) {
        const Names all = trackNames();
        return std::ranges::find(all, name) != all.end();
    }
    static std::vector<std::string> outcomes(const RunSteps& steps) {
        return testing_support::stepOutcomes(steps);
    }
    std::vector<json> importRequests() {
        std::vector<json> out;
        const json log = control({{"action", "request_log"}});
        for (const auto& r : log["requests"])
            if (r["command"] == "Import")
                out.push_back(json::parse(r["body"].get<std::string>()));
        return out;
    }
};

const Names allDone{"Preparing tracks: Done", "Importing: Done", "Applying movements: Done",
                    "Combining stereo: Done", "Coloring tracks: Done"};

TEST_F(ImportRunTest, AClassifiedAafBecomesAnOrganisedSession) {
    // The session holds the template's track; the classification put music first, made a
    // dialogue pair of two tracks and left the effects.
    loadFixture("MC_Audio_Levels.aaf",
                {{"A1", Category::music}, {"A2", Category::speech}, {"A3", Category::speech}},
                json::array({audioTrack("FX Template")}));
    if (IsSkipped())
        return;
    // One clip entry per channel of the stereo track.
    const auto movedClips =
        static_cast<std::size_t>(trackNamed("A2").clips().size() + trackNamed("A3").clips().size());
    project.addTrackInPosition(Track("dx_L", Category::speech, MediaType::audio, 1), 0);
    project.addTrackInPosition(Track("dx_R", Category::speech, MediaType::audio, 1), 1);
    moveAll("A2", "dx_L");
    moveAll("A3", "dx_R");
    ASSERT_FALSE(project.clipMovements().isEmpty());
    setCategorySettings([](ImportSettings& s) {
        s.categorySettings.monoToStereo.set(Category::speech, true);
        s.categorySettings.proToolsColors.set(Category::speech, {1, 2});
        s.categorySettings.proToolsColors.set(Category::sfx, {3, 4});
        s.categorySettings.proToolsColors.set(Category::music, {5, 6});
        s.categorySettings.selectedProToolsTracks.set(Category::sfx, "FX Template");
        s.namingStyle = NamingStyle::uppercase;
        s.createBackup = true;
    });

    const RunSteps steps = importNow();
    const std::string all = printedText();
    ASSERT_EQ(outcomes(steps), allDone) << all;

    // The marker at the project's start, named after the AAF.
    EXPECT_TRUE(hasMarker("MC_Audio_Levels", "00:00:00:00"));
    // The moved clips are on the pair, which became one stereo track named in upper case.
    EXPECT_EQ(track("DX")["channels"], 2) << all;
    EXPECT_EQ(track("DX")["clips"].size(), movedClips) << all;
    EXPECT_EQ(orderOf({"dx_L", "dx_R"}), Names{});
    EXPECT_TRUE(track("A2")["clips"].empty());
    // The project's order below the template's track, which keeps its place; the routed
    // effects sit on the template's duplicates beneath it.
    EXPECT_EQ(orderOf({"FX Template", "DX", "A1", "A2", "A3"}),
              (Names{"FX Template", "DX", "A1", "A2", "A3"}));
    EXPECT_EQ(orderOf({"A4", "A5"}), (Names{"A4", "A5"}));
    // The effects were moved onto duplicates of the template's track.
    EXPECT_TRUE(logged("\u2713 Template match applied: \"A4\" \u2190 \"FX Template\"")) << all;
    EXPECT_TRUE(logged("\u2713 Template match applied: \"A5\" \u2190 \"FX Template\"")) << all;
    EXPECT_FALSE(track("A4")["clips"].empty());
    EXPECT_TRUE(track("FX Template")["clips"].empty());
    EXPECT_EQ(paletteOf(track("DX")), (ProToolsColor{1, 2}));
    EXPECT_EQ(paletteOf(track("A4")), (ProToolsColor{3, 4}));
    EXPECT_EQ(paletteOf(track("A1")), (ProToolsColor{5, 6}));
    // The backup folder follows.
    EXPECT_TRUE(hasTrack("Original AAF (Tarvo Backup)"));
    EXPECT_TRUE(project.clipMovements().isEmpty());
    EXPECT_EQ(focused, 1);

    ASSERT_EQ(backend.bodiesOf("import").size(), 1);
    EXPECT_EQ(
        backend.bodiesOf("import")[0].dump(),
        R"({"color_style":"colorPalette","naming_style":"uppercase","stereo_enabled":true,)"
        R"("stereo_categories":["speech"],"create_backup":true,"has_template_routing":false})");
    EXPECT_TRUE(backend.bodiesOf("import_fail").isEmpty());
}

TEST_F(ImportRunTest, IncomingTracksThatCollideArriveUnderNewNames) {
    // The user's own "a1 (Mono)" and "A2" hold clips the import must not touch.
    loadFixture(
        "MC_Audio_Pan.aaf", {},
        json::array({audioTrack("a1 (Mono)", {{"mine", 0, 48000}}),
                     audioTrack("A2", {{"theirs", 0, 48000}}), audioTrack("A2 (imported)")}));
    if (IsSkipped())
        return;
    const qsizetype a1Clips = trackNamed("A1").clips().size();

    const RunSteps steps = importNow();
    const std::string all = printedText();
    ASSERT_EQ(outcomes(steps), allDone) << all;
    EXPECT_TRUE(printedLine("[Import] 2 incoming track(s) collide with the live session")) << all;
    EXPECT_TRUE(printedLine("[Import] Renaming 2 track(s) in temp AAF (2 collision + 0 dedup)"))
        << all;
    // The copy was imported and deleted afterwards.
    ASSERT_EQ(copies.size(), 1) << all;
    const auto imports = importRequests();
    ASSERT_FALSE(imports.empty());
    EXPECT_EQ(imports[0]["session_path"], copies[0].toStdString());
    EXPECT_FALSE(QFile::exists(copies[0]));

    EXPECT_EQ(track("A1 (imported)")["clips"].size(), static_cast<std::size_t>(a1Clips)) << all;
    EXPECT_EQ(track("A2 (imported 2)")["clips"].size(), 1u) << all;
    EXPECT_EQ(clipsOn("a1 (Mono)"), (Names{"1:mine@0-48000"}));
    EXPECT_EQ(clipsOn("A2"), (Names{"1:theirs@0-48000"}));
    // The project names the tracks as the session does; tracks of the user stay where they were.
    EXPECT_NO_THROW(trackNamed("A1 (imported)"));
    EXPECT_EQ(project.originalTrackNames(), (QStringList{"A1 (imported)", "A2 (imported 2)"}));
    EXPECT_EQ(orderOf({"a1 (Mono)", "A2", "A2 (imported)"}),
              (Names{"a1 (Mono)", "A2", "A2 (imported)"}));
}

TEST_F(ImportRunTest, ACopyThatCannotBeMadeFallsBackOnlyWithoutCollisions) {
    struct Case {
        const char* what;
        json live;
        Names outcomes;
    };
    const Case cases[] = {
        {"de-duplicated names only: the original is imported", json::array(), allDone},
        {"a collision: the import step fails",
         json::array({audioTrack("Audio 1")}),
         {"Preparing tracks: Done", "Importing: Error \u2014 the AAF service is down",
          "Applying movements: Skipped \u2014 Skipped \u2014 previous step failed",
          "Combining stereo: Skipped \u2014 Skipped \u2014 previous step failed",
          "Coloring tracks: Skipped \u2014 Skipped \u2014 previous step failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printed.clear();
        loadFixture("PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf", {}, c.live);
        if (IsSkipped())
            return;
        ASSERT_TRUE(project.originalTrackNames().contains("Audio 2.1"))
            << project.originalTrackNames().join(", ").toStdString();
        copyRefusal = QStringLiteral("the AAF service is down");

        const RunSteps steps = importNow();
        const std::string all = printedText();
        EXPECT_EQ(outcomes(steps), c.outcomes) << all;
        const auto imports = importRequests();
        if (c.live.empty()) {
            EXPECT_TRUE(printedLine("[Import] track rename failed \u2014 importing with original "
                                    "names: the AAF service is down"))
                << all;
            ASSERT_FALSE(imports.empty());
            EXPECT_EQ(imports[0]["session_path"], fixturePath("PT_Audio_Levels-noEMCC-"
                                                              "noExpTracksAsMultiChannel.aaf"));
        } else {
            // The user's "Audio 1" never met the incoming one.
            EXPECT_TRUE(imports.empty());
            EXPECT_TRUE(track("Audio 1")["clips"].empty());
            ASSERT_EQ(backend.bodiesOf("import_fail").size(), 1);
            EXPECT_EQ(backend.bodiesOf("import_fail")[0]["failed_step"], "Importing");
        }
    }
}

TEST_F(ImportRunTest, OnlyTracksTheUserRemovedAreDeletedAfterTheImport) {
    // A2 was deleted in the application; A1 cannot be created beforehand, so the import
    // creates it, with its clips.
    loadFixture("MC_Audio_Pan.aaf", {}, json::array(), {"A2"});
    if (IsSkipped())
        return;
    fault("CreateNewTracks",
          {{"times", 1}, {"error", {{"type", "PT_UnknownError"}, {"message", "no voices"}}}});

    const RunSteps steps = importNow();
    const std::string all = printedText();
    ASSERT_EQ(outcomes(steps), allDone) << all;
    EXPECT_EQ(steps[0].description, "Warning: 1 track(s) could not be created (A1)");
    EXPECT_FALSE(track("A1")["clips"].empty()) << all;
    EXPECT_EQ(orderOf({"A2"}), Names{}) << all;
    EXPECT_TRUE(printedLine("[Import] deleting 1 resurrected track(s) the user removed in Mirel: "
                            "[A2]"))
        << all;
}

TEST_F(ImportRunTest, ProToolsDownAtTheStartEndsTheRunAtOnce) {
    loadFixture("MC_Audio_Pan.aaf", {});
    if (IsSkipped())
        return;
    standin_->stop();
    const RunSteps steps = importNow();
    EXPECT_EQ(outcomes(steps),
              (Names{"Preparing tracks: Error \u2014 Pro Tools not responding",
                     "Importing: Skipped \u2014 Skipped \u2014 previous step failed",
                     "Applying movements: Skipped \u2014 Skipped \u2014 previous step failed",
                     "Combining stereo: Skipped \u2014 Skipped \u2014 previous step failed",
                     "Coloring tracks: Skipped \u2014 Skipped \u2014 previous step failed"}));
    EXPECT_EQ(backend.bodiesOf("import").size(), 1);
    ASSERT_EQ(backend.bodiesOf("import_fail").size(), 1);
    EXPECT_EQ(backend.bodiesOf("import_fail")[0].dump(),
              R"({"failed_step":"Preparing tracks","error":"Pro Tools not responding",)"
              R"("completed_steps":1,"total_steps":5})");
    EXPECT_EQ(focused, 0);
}

// After the import a failing part is shown and the run goes on: a movement the session cannot
// replay stays recorded, a leftover of a merged pair that holds clips is kept, a refused backup
// is not taken for made.
TEST_F(ImportRunTest, LaterFailuresAreShownAndTheRunGoesOn) {
    // A track of the project that neither the preparation nor the import makes, with a clip
    // whose move therefore has no source in the session.
    loadFixture("MC_Audio_Pan.aaf", {}, json::array(), {}, [this](ProjectFields& fields) {
        auto ghost = std::make_shared<Clip>("", "ghost", 48000, MediaType::audio, 1);
        fields.clips.insert(ghost->id(), ghost);
        fields.tracks.prepend(Track("Ghost FX", Category::sfx, MediaType::audio, 1,
                                    TrackOptions{.clips = {PlacedClip{ghost->id(), 0}}}));
        ids["Ghost FX/ghost"] = ghost->id();
    });
    if (IsSkipped())
        return;
    fault("CreateNewTracks",
          {{"times", 1}, {"error", {{"type", "PT_UnknownError"}, {"message", "no voices"}}}});
    project.addTrackInPosition(Track("dx_L", Category::speech, MediaType::audio, 1), 1);
    project.addTrackInPosition(Track("dx_R", Category::speech, MediaType::audio, 1), 2);
    moveAll("A1", "dx_L");
    moveAll("Ghost FX", "dx_L");
    moveAll("A2", "dx_R");
    const qsizetype recorded = project.clipMovements().size();
    ASSERT_EQ(recorded, 4);
    setCategorySettings([](ImportSettings& s) {
        s.categorySettings.monoToStereo.set(Category::speech, true);
        s.createBackup = true;
    });
    // In the pause after stereo combining: the left and right tracks come back, the left one
    // with the stereo track's clip, and Pro Tools refuses imports from now on (the backup's).
    onRunPause = [this](std::chrono::milliseconds wait) {
        if (wait != 500ms)
            return;
        for (const char* side : {"dx_L", "dx_R"})
            ok(client_->call(ptsl::CreateNewTracks, {{"number_of_tracks", 1},
                                                     {"track_name", side},
                                                     {"track_format", "TF_Mono"},
                                                     {"track_type", "TT_Audio"}}));
        const json dx = track("dx")["clips"][0];
        const std::int64_t start = dx["start"], end = dx["end"];
        select({"dx"});
        select_range(start, end);
        ok(client_->call(ptsl::Cut));
        select({"dx_L", "dx_R"});
        select_range(0, 0);
        ok(client_->call(ptsl::Paste));
        select({"dx_R"});
        select_range(0, end - start);
        ok(client_->call(ptsl::Cut));
        fault("Import", {{"error", {{"type", "PT_UnknownError"}, {"message", "disk full"}}}});
    };

    const RunSteps steps = importNow();
    const std::string all = printedText();
    // The colours stop at the track the session lacks; the names of that step wait for
    // another run.
    const Names shown = outcomes(steps);
    EXPECT_EQ(Names(shown.begin(), shown.end() - 1),
              (Names{"Preparing tracks: Done", "Importing: Done",
                     "Applying movements: Error \u2014 1 of 4 movement(s) could not be replayed; "
                     "they stay recorded for the next run",
                     "Combining stereo: Done"}))
        << all;
    EXPECT_NE(shown.back().find("No track named \\\"Ghost FX\\\""), std::string::npos)
        << shown.back();
    ASSERT_EQ(project.clipMovements().size(), 1);
    EXPECT_EQ(project.clipMovements()[0].clipId, ids.at("Ghost FX/ghost"));

    EXPECT_TRUE(printedLine("[Template] \"dx_L\" is a merged-pair leftover that still holds "
                            "clips"))
        << all;
    EXPECT_FALSE(track("dx_L")["clips"].empty());
    EXPECT_FALSE(hasTrack("dx_R")) << all;

    EXPECT_TRUE(steps[4].description.startsWith("Warning: the backup could not be made"))
        << steps[4].description.toStdString();
    EXPECT_TRUE(printedLine("[Import] backup failed: ")) << all;
    EXPECT_EQ(focused, 1);
}

// The development program: the real analysis and classification of a fixture, then the run.
TEST_F(ImportRunTest, MireloImportBringsAClassifiedFixtureIntoTheSession) {
    const std::string aaf = fixturePath("PT_PCM_Internal.aaf");
    if (aaf.empty())
        return;
    const fs::path settingsFile = dir_.path() / "importSettings.json";
    std::ofstream(settingsFile) << R"({"createBackup": true})";
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QString::fromUtf8(MIRELO_IMPORT_EXE),
                  {QStringLiteral("--ptsl-port"), QString::number(standin_->port()),
                   QString::fromStdString(settingsFile.string()), QString::fromStdString(aaf)});
    ASSERT_TRUE(program.waitForFinished(600000));
    const std::string output = program.readAll().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output;
    for (const std::string& line : allDone)
        EXPECT_NE(output.find("\n" + line), std::string::npos) << line << "\n" << output;
    EXPECT_TRUE(hasMarker("PT_PCM_Internal", "00:00:00:00")) << output;
    EXPECT_TRUE(hasTrack("Original AAF (Tarvo Backup)")) << output;
}

} // namespace
} // namespace mirelo
#endif
