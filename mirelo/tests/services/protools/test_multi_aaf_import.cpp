// The import of several arranged AAFs into the session of the Pro Tools stand-in: real AAF
// fixtures merged the simplest way (each source track on the merged track of its name), the
// real weaver making the renamed and shifted copies and reading the AAFs for the stand-in's
// import. The stand-in's import faults stand for Pro Tools misplacing or refusing an import.

#include "services/protools/multi_aaf_import.h"
#include "ui/import/import_runner.h"
#include "ui/import/importing_screen_dialog.h"

#include "core/operations/multi_aaf/aaf_metadata.h"
#include "core/operations/multi_aaf/staged_track_targets.h"
#include "core/state/multi_aaf_arrange_notifier.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "services/classify/clip_classification.h"
#include "services/classify/name_recognition_service.h"
#include "ui/multi_aaf/run_multi_aaf.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>

#include "aaf_copies_test.h"
#include "fixture_copies.h"
#include "import_run_support.h"
#include "multi_aaf_support.h"
#include "pstl_standin_test.h"
#include "recording_backend.h"
#include "scoped_env.h"
#include "weaver_service.h"

#if defined(WEAVER_PROGRAM)
namespace mirelo {
namespace {

using nlohmann::json;
using Names = std::vector<std::string>;
using testing_support::MergedFixture;

const QString mcTc25 = QStringLiteral("LibAAF/test/aaf/MC_TC_25.aaf");
const QString drMono = QStringLiteral("LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf");
const QString mcPan = QStringLiteral("LibAAF/test/aaf/MC_Audio_Pan.aaf");
const QString mcTc2997Df = QStringLiteral("LibAAF/test/aaf/MC_TC_29.97_DF.aaf");

// The step operations as the import dialog's state receives them.
class RecordingReport final : public ImportRunReport {
public:
    std::map<int, QString> errors;
    std::map<int, QString> descriptions;
    std::set<int> completed;
    std::optional<int> abortedFrom;
    QStringList tempPaths;
    std::optional<double> fps;
    bool dropFrame = false;
    std::optional<QString> origin;

    void setProcessing(int) override {}
    void setStepDescription(int index, QString description) override {
        descriptions[index] = std::move(description);
    }
    void setCompleted(int index) override { completed.insert(index); }
    void setError(int index, const QString& error) override { errors[index] = error; }
    void abortRemaining(int from) override { abortedFrom = from; }
    void addTempAafPath(const QString& path) override { tempPaths << path; }
    bool importTemplateTracks() const override { return false; }
    std::optional<double> sessionFps() const override { return fps; }
    bool sessionDropFrame() const override { return dropFrame; }
    void setSessionTiming(double f, bool drop) override {
        fps = f;
        dropFrame = drop;
    }
    void setPlacementOrigin(std::optional<QString> o) override { origin = std::move(o); }
};

struct CopyCall {
    QString aaf;
    QMap<QString, QString> renames;
    int tcShiftFrames = 0;
    int tcShiftFps = 0;
};

class MultiAafImportTest : public test::WithAafCopies<> {
protected:
    QStringList printed;
    std::vector<CopyCall> copyCalls;
    std::optional<QString> copyRefusal;
    // Called at each of the import's fixed waits, which are not slept through.
    std::function<void()> onImportPause;
    RecordingReport report;
    // The fixtures the tests import, with the AAF service's copies beside them.
    testing_support::FixtureCopies fixtures;

    MultiAafImport::CopyForImport copies() {
        return [this](QString aaf, QMap<QString, QString> renames, int frames,
                      int fps) -> QCoro::Task<RenameResult> {
            copyCalls.push_back({aaf, renames, frames, fps});
            if (copyRefusal)
                co_return RenameResult{copyRefusal, std::nullopt};
            co_return co_await aafService->renameTracksForImport(std::move(aaf), std::move(renames),
                                                                 frames, fps);
        };
    }
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> importPause() {
        return [this](std::chrono::milliseconds) -> QCoro::Task<void> {
            if (onImportPause)
                onImportPause();
            co_return;
        };
    }
    MultiAafImport importer() {
        MultiAafImport::Settings s;
        s.print = [this](const QString& l) { printed << l; };
        s.pause = importPause();
        s.healthRounds = 1;
        return MultiAafImport(*pstl, copies(), s);
    }

    // The fixtures merged, each at its own start, at the starts given or, chained, one after
    // the other from the first one's start (each start on a whole frame at 25 fps).
    std::optional<MergedFixture> arrange(const QStringList& names, bool chained,
                                         QList<Samples> starts = {}) {
        const auto replies = testing_support::realInfoReplies(names, &fixtures);
        if (!replies)
            return std::nullopt;
        if (chained) {
            Samples next = 0;
            for (const auto& [reply, path] : *replies) {
                const json& info = reply.at("session_info");
                const int rate = info.at("sample_rate").get<int>();
                const Samples own = timecodeToSamples(
                    *Timecode::tryParse(QString::fromStdString(info.at("timecode_start"))), rate,
                    info.at("timeline_fps").get<double>());
                const Samples start = starts.isEmpty() ? own : next;
                Samples length = 0;
                for (const auto& track : reply.at("tracks"))
                    for (const auto& clip : track.value("clips", json::array()))
                        length = std::max(length, clip.at("timeline_start_samples").get<Samples>() +
                                                      clip.at("duration_samples").get<Samples>());
                starts << start;
                const Samples frame = rate / 25;
                next = (start + length + frame - 1) / frame * frame;
            }
        }
        return testing_support::mergeInfoReplies(*replies, starts);
    }

    // The session holds the merged tracks, as the run's prepare step leaves it.
    void prepareSession(const MergedFixture& merged, json session = json::object()) {
        json tracks = json::array();
        for (const Track& t : merged.project.tracks())
            tracks.push_back({{"name", t.proToolsName().toStdString()},
                              {"type", "TT_Audio"},
                              {"channels", 1},
                              {"clips", json::array()}});
        session["tracks"] = tracks;
        load(session);
        control({{"action", "clear_request_log"}});
    }

    // The whole run as the import dialog starts it, with the multi-AAF import in its seams;
    // the dialog's state at its end.
    ValueNotifier<ImportSettings> importSettings{ImportSettings{}};
    ValueNotifier<SessionData> sessionData{SessionData{}};
    ValueNotifier<std::optional<MultiAafManifest>> manifestShown{std::nullopt};
    ValueNotifier<std::optional<QString>> templatePath{std::nullopt};
    ProjectNotifier project{importSettings, [this](const QString& l) { printed << l; }};
    testing_support::RecordingBackend backend;

    std::unique_ptr<ImportDialogState> importRun(const Project& merged,
                                                 const MultiAafManifest& manifest) {
        project.update({merged, std::nullopt});
        manifestShown.setValue(manifest);
        ImportRun::Settings s;
        s.print = [this](const QString& l) { printed << l; };
        s.pause = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        s.healthRounds = 1;
        MultiAafImport::Settings multi;
        multi.print = s.print;
        multi.pause = importPause();
        multi.healthRounds = 1;
        useMultiAafImport(s, std::make_shared<MultiAafImport>(*pstl, copies(), multi));
        ImportRun::Partners partners{
            *pstl,         project,      importSettings, sessionData,
            manifestShown, templatePath, backend,        renameTracksWith(*aafService)};
        auto dialog = std::make_unique<ImportDialogState>(
            ImportDialogPartners{backend,
                                 project,
                                 sessionData,
                                 manifestShown,
                                 importRunner(partners, s),
                                 {},
                                 [this](const QString& l) { printed << l; }});
        test::wait(dialog->_import());
        return dialog;
    }

    bool importAll(const MergedFixture& merged, MultiAafImportState& state,
                   SessionData options = {}) {
        MultiAafImport import = importer();
        return test::wait(
            import.importAll(report, merged.project, merged.manifest, std::move(options), state));
    }

    std::string said() const {
        return printed.join('\n').toStdString() + "\n" + allLines() +
               weaverLines.join('\n').toStdString();
    }
    int requests(const std::string& command) {
        int count = 0;
        const json log = control({{"action", "request_log"}});
        for (const auto& r : log["requests"])
            count += r["command"] == command ? 1 : 0;
        return count;
    }
    std::vector<json> importBodies() {
        std::vector<json> out;
        const json log = control({{"action", "request_log"}});
        for (const auto& r : log["requests"])
            if (r["command"] == "Import")
                out.push_back(json::parse(r["body"].get<std::string>()));
        return out;
    }
    bool hasMarker(const std::string& name, const std::string& start) {
        const json markers = PstlStandinTest::state()["session"]["markers"];
        return std::ranges::any_of(
            markers, [&](const json& m) { return m["name"] == name && m["start_time"] == start; });
    }
    bool hasTrack(const std::string& name) {
        const Names all = trackNames();
        return std::ranges::find(all, name) != all.end();
    }
    bool printedLine(const QString& start) const {
        return std::ranges::any_of(printed, [&](const QString& l) { return l.startsWith(start); });
    }
    std::vector<Samples> starts(const std::string& trackName) {
        std::vector<Samples> out;
        const json clips = track(trackName)["clips"];
        for (const auto& c : clips)
            out.push_back(c["start"].get<Samples>());
        std::ranges::sort(out);
        return out;
    }

    // Every clip of the merged project's tracks of the entries in `entries` lies on its
    // merged track within the tolerance of where the arrangement put it, counted from the
    // session start `sessionStart` (real samples).
    void expectArranged(const MergedFixture& merged, const std::set<int>& entries,
                        double sessionFps, bool sessionDrop, Samples sessionStart = 0) {
        const MultiAafManifest& m = merged.manifest;
        for (const Track& t : merged.project.tracks()) {
            std::vector<Samples> expected;
            Samples tolerance = 0;
            for (const PlacedClip& placed : t.clips()) {
                const auto entry = m.entryOf(placed.clipId);
                if (!entry || !entries.contains(*entry))
                    continue;
                const MultiAafManifestEntry& e = m.entries[*entry];
                expected.push_back(m.originSample + placed.timelineStartSamples +
                                   entryRealCorrection(e, sessionFps, sessionDrop, m.sampleRate) -
                                   sessionStart);
                tolerance =
                    std::max(tolerance, placementTolerance(m.sampleRate, m.fps, sessionFps,
                                                           std::abs(e.fps - m.fps) >= 0.01));
            }
            std::ranges::sort(expected);
            const std::string name = t.proToolsName().toStdString();
            const std::vector<Samples> landed = starts(name);
            ASSERT_EQ(landed.size(), expected.size()) << name << "\n" << said();
            for (std::size_t k = 0; k < expected.size(); ++k)
                EXPECT_LE(std::abs(landed[k] - expected[k]), tolerance)
                    << name << " clip " << k << ": " << landed[k] << " vs " << expected[k];
        }
    }
};

// Names of the tracks the import left that no merged track has.
Names stagingLeft(const Names& session, const MergedFixture& merged) {
    Names out;
    for (const std::string& name : session) {
        const bool merged_ = std::ranges::any_of(merged.project.tracks(), [&](const Track& t) {
            return t.proToolsName().toStdString() == name;
        });
        if (!merged_)
            out.push_back(name);
    }
    return out;
}

TEST_F(MultiAafImportTest, EntriesImportInOrderAtTheirArrangedStarts) {
    struct Case {
        const char* what;
        QStringList fixtures;
        QString done;
        Names markers; // name@start
    };
    const Case cases[] = {
        {"one AAF", {mcTc25}, "1 AAF imported", {"MC_TC_25@01:00:00:00"}},
        {"three AAFs chained",
         {mcTc25, drMono, mcPan},
         "3 AAFs imported",
         {"MC_TC_25@01:00:00:00", "DR_Mono_Clip_Positioning@01:00:13:00",
          "MC_Audio_Pan@01:00:29:19"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printed.clear();
        report = {};
        const auto merged = arrange(c.fixtures, true);
        if (!merged)
            return;
        prepareSession(*merged);
        MultiAafImportState state;
        QElapsedTimer clock;
        clock.start();
        ASSERT_FALSE(importAll(*merged, state)) << said();
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(report.errors, (std::map<int, QString>{})) << said();
        EXPECT_EQ(report.descriptions[ImportRun::importStep], c.done);
        EXPECT_TRUE(report.completed.contains(ImportRun::importStep));
        EXPECT_TRUE(state.failedEntries.isEmpty());
        for (const std::string& marker : c.markers) {
            const auto at = marker.find('@');
            EXPECT_TRUE(hasMarker(marker.substr(0, at), marker.substr(at + 1)))
                << marker << "\n"
                << PstlStandinTest::state()["session"]["markers"].dump();
        }
        expectArranged(*merged, {0, 1, 2}, 25, false);
        // Every check passed on its first probe: one selection per entry.
        EXPECT_EQ(requests("SelectAllClipsOnTrack"), c.fixtures.size()) << said();
        EXPECT_EQ(report.origin, "midnight");
        EXPECT_EQ(report.fps, 25);

        MultiAafImport import = importer();
        test::wait(import.cleanupStagingTracks(merged->project, merged->manifest, state.entryPlans,
                                               state.failedEntries));
        EXPECT_EQ(stagingLeft(trackNames(), *merged), Names{}) << said();
        expectArranged(*merged, {0, 1, 2}, 25, false);
        if (c.fixtures.size() == 3) {
            // Shared tracks were fed through staging tracks and consolidated at once.
            EXPECT_EQ(state.consolidations.size(), 2) << said();
            std::cout << "[ figure ] three-entry import with waits at zero: " << elapsed << " ms\n";
            RecordProperty("three_entry_import_ms", static_cast<int>(elapsed));
        }
    }
}

// An entry that failed keeps its clips where they landed: they are neither consolidated nor
// moved by the movement step or the staging clean-up, and their staging track stays. The
// others go on: what their consolidation could not move, the movement step moves.
TEST_F(MultiAafImportTest, FailedEntriesAreNamedAndKeepTheirClipsOnTheirStagingTracks) {
    // Session from one hour: the first entry's clips come in late by a constant offset, which
    // cannot be healed before the origin of Pro Tools' positions is known. The second entry
    // has no start timecode to read. The third imports, but the session cannot be read for
    // its consolidation.
    auto merged = arrange({mcPan, drMono, mcTc25}, true);
    if (!merged)
        return;
    merged->manifest.entries[1].timecodeStart = QStringLiteral("not a timecode");
    load({{"start_timecode", "01:00:00:00"}, {"tracks", json::array()}});
    fault("Import", {{"offset_samples", 24000}, {"times", 1}});
    onImportPause = [this, armed = false]() mutable {
        // Once the third entry's import landed, the next session read fails.
        if (!armed && requests("Import") == 2) {
            armed = true;
            fault("ExportSessionInfoAsText",
                  {{"times", 1}, {"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}});
        }
    };
    const auto dialog = importRun(merged->project, merged->manifest);
    const Names shown = testing_support::stepOutcomes(dialog->steps().value());
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(
        shown[1],
        "Importing AAF: Error \u2014 Imported 1 of 3 AAFs \u2014 \"MC_Audio_Pan.aaf\" imported "
        "at the wrong position on \"A1.1\": expected 01:00:00:00, measured ~00:00:00:12 "
        "(off by -3599.50s). Check the Pro Tools session start, frame rate and drop-frame "
        "setting, then try again. \u00b7 \"DR_Mono_Clip_Positioning.aaf\" has no readable "
        "start timecode (\"not a timecode\") \u2014 cannot place it on the timeline.")
        << said();
    EXPECT_EQ(shown[2], "Applying movements: Done") << said();
    // The third entry passed against the session start, which positions count from.
    EXPECT_EQ(dialog->_placementOrigin, "session");
    EXPECT_TRUE(printedLine("[MultiImport] entry 2 verify OK on \"A1.2\" (origin=session-start"))
        << said();
    EXPECT_TRUE(printedLine("[MultiImport] entry 2: session parse for consolidation failed"))
        << said();

    // The misplaced audio stays on the first entry's staging tracks, which are kept.
    EXPECT_EQ(starts("A1.1"), (std::vector<Samples>{24000, 72048}));
    EXPECT_EQ(starts("A2.1"), (std::vector<Samples>{24000}));
    EXPECT_TRUE(printedLine("[MultiImport] staging track \"A1.1\" keeps 2 clip(s) of the failed "
                            "entry \"MC_Audio_Pan.aaf\""))
        << said();
    EXPECT_FALSE(hasTrack("A1.2"));
    EXPECT_FALSE(hasTrack("A2.2"));
    expectArranged(*merged, {2}, 25, false, 3600 * 48000);
}

// The checks before the first entry stop the run with a text that says what to change; an
// entry that cannot be read fails alone, and when every entry failed the later steps go.
TEST_F(MultiAafImportTest, ChecksBeforeTheFirstEntryAndEveryEntryFailing) {
    struct Case {
        const char* what;
        json session;
        std::function<void(MultiAafManifest&)> change;
        QString error;
        int abortedFrom;
    };
    const Case cases[] = {
        {"a 48 kHz session and a 96 kHz project", json::object(),
         [](MultiAafManifest& m) { m.sampleRate = 96000; },
         "Pro Tools session is 48.0 kHz but the merged project is 96.0 kHz. Set the session to "
         "96.0 kHz and try again.",
         ImportRun::movementsStep},
        {"the first AAF before the session start",
         {{"start_timecode", "02:00:00:00"}},
         {},
         "The first arranged AAF starts at 01:00:00:00, before the Pro Tools session start "
         "(02:00:00:00) \u2014 Pro Tools cannot place content there. Set the first AAF's timecode "
         "to 02:00:00:00 or later in the arrange screen, or move the session start to "
         "01:00:00:00 or earlier (Setup > Session), and try again.",
         ImportRun::movementsStep},
        {"every entry failing", json::object(),
         [](MultiAafManifest& m) { m.entries[0].timecodeStart = QStringLiteral("1:2"); },
         "Imported 0 of 1 AAFs \u2014 \"MC_TC_25.aaf\" has no readable start timecode (\"1:2\") "
         "\u2014 cannot place it on the timeline.",
         ImportRun::movementsStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        report = {};
        auto merged = arrange({mcTc25}, false);
        if (!merged)
            return;
        if (c.change)
            c.change(merged->manifest);
        prepareSession(*merged, c.session);
        MultiAafImportState state;
        EXPECT_TRUE(importAll(*merged, state)) << said();
        EXPECT_EQ(report.errors[ImportRun::importStep], c.error);
        EXPECT_EQ(report.abortedFrom, c.abortedFrom);
        EXPECT_EQ(requests("Import"), 0);
        EXPECT_TRUE(track("A1")["clips"].empty());
    }
}

// A mapped import that lands nothing is retried once through a copy whose start timecode the
// AAF service shifted; a constant offset is shifted away and checked again.
TEST_F(MultiAafImportTest, TheFallbackCopyAndTheSelfHealRepairAnEntry) {
    struct Case {
        const char* what;
        QString fixture;
        Samples start;
        json fault;
        const char* line;
        int selections; // probes and heal measurements together
    };
    const Case cases[] = {
        {"landed nothing",
         drMono,
         (3600 + 13) * 48000,
         {{"land_nothing", true}, {"times", 1}},
         "[MultiImport] entry 0: mapped import landed nothing \u2014 falling back to the "
         "AAF-server TC shift (312 frames @24 fps)",
         // Three attempts on the empty track, then one probe after the fallback.
         3 + 1},
        {"a constant offset",
         mcTc25,
         3600 * 48000,
         {{"offset_samples", 4800}},
         "[MultiImport] entry 0: self-heal VERIFIED \u2014 placement corrected by -4800 samples",
         // The probe, the heal's measurement, the probe again.
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printed.clear();
        copyCalls.clear();
        report = {};
        const auto merged = arrange({c.fixture}, false, {c.start});
        if (!merged)
            return;
        prepareSession(*merged);
        fault("Import", c.fault);
        MultiAafImportState state;
        ASSERT_FALSE(importAll(*merged, state)) << said();
        EXPECT_EQ(report.errors, (std::map<int, QString>{})) << said();
        EXPECT_TRUE(printedLine(c.line)) << said();
        EXPECT_EQ(requests("SelectAllClipsOnTrack"), c.selections) << said();
        expectArranged(*merged, {0}, 25, false);
        const auto bodies = importBodies();
        if (c.fault.contains("land_nothing")) {
            // The mapped import, then the shifted copy at absolute timecode.
            ASSERT_EQ(bodies.size(), 2u);
            EXPECT_EQ(bodies[0]["session_data"]["timecode_mapping_units"], "MapStartTimeCodeTo");
            EXPECT_EQ(bodies[1]["session_data"]["timecode_mapping_units"],
                      "MaintainAbsoluteTimeCodeValues");
            ASSERT_FALSE(copyCalls.empty());
            EXPECT_EQ(copyCalls.back().tcShiftFrames, 312);
            EXPECT_EQ(copyCalls.back().tcShiftFps, 24);
            EXPECT_EQ(bodies[1]["session_path"], report.tempPaths.back().toStdString());
        } else {
            EXPECT_EQ(bodies.size(), 1u);
        }
    }
}

// A heal measures every track first and moves nothing when one would start before zero.
TEST_F(MultiAafImportTest, AHealNeverShiftsBeforeZero) {
    struct Case {
        const char* what;
        Samples residual;
        bool healed;
        std::vector<Samples> a;
        std::vector<Samples> b;
    };
    const Case cases[] = {
        {"within the timeline", 400, true, {100}, {4600}},
        {"below zero", 1000, false, {500}, {5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({{"tracks",
               {{{"name", "a"},
                 {"type", "TT_Audio"},
                 {"channels", 1},
                 {"clips", {{{"name", "x"}, {"channel", 1}, {"start", 500}, {"end", 900}}}}},
                {{"name", "b"},
                 {"type", "TT_Audio"},
                 {"channels", 1},
                 {"clips", {{{"name", "y"}, {"channel", 1}, {"start", 5000}, {"end", 6000}}}}}}}});
        MultiAafImport import = importer();
        EXPECT_EQ(test::wait(import.healEntryPlacement(0, {"b", "a"}, c.residual)), c.healed);
        EXPECT_EQ(starts("a"), c.a);
        EXPECT_EQ(starts("b"), c.b);
    }
    EXPECT_TRUE(printedLine("[MultiImport] entry 0 heal: \"a\" would shift before timeline zero"));
}

// The clean-up deletes a staging track only once it is empty: leftovers go to their merged
// track, and a track whose clips have nowhere to go keeps them.
TEST_F(MultiAafImportTest, TheStagingCleanUpDeletesNoTrackThatHoldsClips) {
    struct Case {
        const char* what;
        QSet<int> failed;
        bool mergedKept; // false: the user removed the merged track "DX" in the application
        Names left;
        std::vector<Samples> onDx;
    };
    const Case cases[] = {
        {"leftovers moved to the merged track", {}, true, {"DX"}, {500}},
        {"a failed entry keeps its audio", {0}, true, {"DX", "DX.1"}, {}},
        {"the merged track was removed", {}, false, {"DX.1"}, {}},
        {"the merged track was removed and the entry failed", {0}, false, {"DX.1"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        printed.clear();
        const auto clip = [](Samples start) {
            return json{{"name", "take"}, {"channel", 1}, {"start", start}, {"end", start + 400}};
        };
        json tracks = json::array();
        if (c.mergedKept)
            tracks.push_back(
                {{"name", "DX"}, {"type", "TT_Audio"}, {"channels", 1}, {"clips", json::array()}});
        tracks.push_back(
            {{"name", "DX.1"}, {"type", "TT_Audio"}, {"channels", 1}, {"clips", {clip(500)}}});
        tracks.push_back(
            {{"name", "Empty.1"}, {"type", "TT_Audio"}, {"channels", 1}, {"clips", json::array()}});
        load({{"tracks", tracks}});

        testing_support::ProjectBuilder builder;
        if (c.mergedKept)
            builder.track("DX", Category::speech);
        MultiAafManifest manifest;
        MultiAafManifestEntry entry;
        entry.placements = {{"Lav", "DX"}, {"Boom", "Empty"}};
        manifest.entries = {entry};
        EntryImportPlan plan;
        plan.landingByTrack.set("Lav", QStringLiteral("DX.1"));
        plan.landingByTrack.set("Boom", QStringLiteral("Empty.1"));
        // A merged track removed in the application: the staging track is its destination.
        if (!c.mergedKept)
            manifest.entries[0].placements = {{"Lav", "DX.1"}, {"Boom", "Empty"}};

        MultiAafImport import = importer();
        test::wait(import.cleanupStagingTracks(builder.build(), manifest, {{0, plan}}, c.failed));
        Names left;
        for (const std::string& name : trackNames())
            left.push_back(name);
        EXPECT_EQ(left, c.left) << said();
        if (c.mergedKept) {
            EXPECT_EQ(starts("DX"), c.onDx);
        }
    }
}

// A drop-frame session: the arranged start is sent as the drop-frame label of its real time,
// and the check corrects the label positions to real time.
TEST_F(MultiAafImportTest, ADropFrameSessionTakesTheRealTimeOfTheArrangedStart) {
    auto merged = arrange({mcTc2997Df}, false);
    if (!merged)
        return;
    merged->manifest.fps = 29.97;
    prepareSession(*merged, {{"timecode_rate", "STCR_Fps2997Drop"}});
    MultiAafImportState state;
    ASSERT_FALSE(importAll(*merged, state)) << said();
    EXPECT_EQ(report.errors, (std::map<int, QString>{})) << said();
    EXPECT_TRUE(report.dropFrame);
    EXPECT_TRUE(printedLine("[MultiImport] entry 0: drop-frame in play (source=false, "
                            "session=true)"))
        << said();
    expectArranged(*merged, {0}, 29.97, true);
}

// The whole run as the import dialog starts it: two real fixtures arranged one after the
// other, analysed, classified and merged by the multi-AAF analysis, become one session whose
// clips lie where the arrangement put them.
TEST_F(MultiAafImportTest, TwoRealFixturesChainedImportAsOneSession) {
    if (!QFileInfo(ambroLightProgramPath(QCoreApplication::applicationDirPath(), {}))
             .isExecutable())
        GTEST_SKIP() << "AmbroLight is not built beside the tests";
    QTemporaryDir scratch;
    testing_support::ScopedEnv tmp("TMPDIR", scratch.path().toUtf8());
    testing_support::ScopedEnv socket(
        "AMBRO_SOCKET", QFile::encodeName(QDir(scratch.path()).filePath("ambro.sock")));
    testing_support::ScopedEnv idle("AMBRO_IDLE_SECONDS", "5");

    QList<AafAddition> additions;
    for (const char* name :
         {"LibAAF/test/aaf/PT_PCM_Internal.aaf", "LibAAF/test/aaf/PR_WAV_Internal.aaf"}) {
        const QString path = fixtures.copy(QString::fromLatin1(name));
        if (path.isEmpty())
            return;
        const auto info = test::wait(aafService->fetchAafInfo(path));
        ASSERT_TRUE(info) << said();
        const auto metadata = aafMetadataFromInfo(*info, QFileInfo(path).size());
        ASSERT_TRUE(metadata);
        additions.append({*metadata, path});
    }
    MultiAafArrangeNotifier arrangement;
    arrangement.addAafs(additions, false);
    ASSERT_EQ(arrangement.value().entries.size(), 2);
    ASSERT_EQ(arrangement.value().entries[1].linkMode, AafLinkMode::chain);
    const std::optional<MultiAafArrangeSpec> arranged = arrangement.value().arrangementForImport();
    ASSERT_TRUE(arranged);

    ClipClassifier classifier{defaultClipClassifierConfig()};
    naming::NameRecognitionService names{naming::defaultNameRecognitionConfig()};
    MultiAafAnalysisServices services;
    services.aafService = aafService.get();
    services.classification = {&names, &classifier, 2, [this](const QString& l) { printed << l; }};
    services.cacheRoot = QDir(scratch.path()).filePath("cache");
    services.print = [this](const QString& l) { printed << l; };
    const CategorySettings categories = CategorySettings::defaults();
    const auto analysed = test::wait(
        runMultiAafAnalysis(*arranged, categories.order, categories, {}, {}, false, services));
    ASSERT_TRUE(analysed) << said();
    ASSERT_EQ(analysed->manifest.entries.size(), 2) << said();
    const MultiAafManifest& m = analysed->manifest;

    // A session at the project's rates from 00:00:00:00.
    load({{"sample_rate", m.sampleRate},
          {"timecode_rate", std::abs(m.fps - 25) < 0.01   ? "STCR_Fps25"
                            : std::abs(m.fps - 30) < 0.01 ? "STCR_Fps30"
                                                          : "STCR_Fps2997"},
          {"tracks", json::array()}});
    const auto dialog = importRun(analysed->merge.project, m);
    for (const ImportProcessState& step : dialog->steps().value())
        EXPECT_FALSE(step.error) << step.title.toStdString() << ": " << step.error->toStdString()
                                 << "\n"
                                 << said();

    // Every clip of the merged project on its track, within the tolerance of its arranged place.
    const Project& merged = *project.project();
    const double sessionFps = dialog->_sessionFps.value_or(m.fps);
    int clips = 0;
    for (const Track& t : merged.tracks()) {
        if (t.mediaType() == MediaType::video || t.clips().isEmpty())
            continue;
        std::vector<Samples> expected;
        Samples tolerance = 0;
        for (const PlacedClip& placed : t.clips()) {
            const MultiAafManifestEntry& e = m.entries[*m.entryOf(placed.clipId)];
            expected.push_back(m.originSample + placed.timelineStartSamples +
                               entryRealCorrection(e, sessionFps, false, m.sampleRate));
            tolerance = std::max(tolerance, placementTolerance(m.sampleRate, m.fps, sessionFps,
                                                               std::abs(e.fps - m.fps) >= 0.01));
        }
        std::ranges::sort(expected);
        std::vector<Samples> landed;
        const json sessionClips = track(t.proToolsName().toStdString())["clips"];
        for (const auto& c : sessionClips)
            if (c["channel"] == 1)
                landed.push_back(c["start"].get<Samples>());
        std::ranges::sort(landed);
        ASSERT_EQ(landed.size(), expected.size()) << t.proToolsName().toStdString() << said();
        for (std::size_t k = 0; k < expected.size(); ++k, ++clips)
            EXPECT_LE(std::abs(landed[k] - expected[k]), tolerance)
                << t.proToolsName().toStdString() << ": " << landed[k] << " vs " << expected[k];
    }
    EXPECT_GT(clips, 0);
    std::cout << "[ figure ] chained run: " << m.entries.size() << " AAFs at " << m.sampleRate
              << " Hz, " << m.fps << " fps, " << clips << " clips placed\n";
}

} // namespace
} // namespace mirelo
#endif
