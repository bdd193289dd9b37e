// The import run: a classified project becomes an organised Pro Tools session. It checks that
// Pro Tools answers, imports the template's tracks when asked, renames incoming tracks whose
// names collide with the live session, prepares the tracks, imports the AAF through a renamed
// copy with an import marker, then replays the recorded clip movements, applies the session
// offset, combines stereo pairs, orders, routes, colours and names the new tracks, makes the
// backup and brings the application to the front. Progress goes to the five steps of the
// import dialog through ImportRunReport; a failed step is printed and recorded as a usage event
// by the report.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/model/session_data.h"
#include "core/operations/multi_aaf/import_plan.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/support/print.h"
#include "services/backend/log_service.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mirelo {

// Where the run reports: the step operations of the import dialog, by step index (0 "Preparing
// tracks", 1 the import step, 2 "Applying movements", 3 "Combining stereo", 4 "Coloring
// tracks"), and what the dialog keeps for the run.
class ImportRunReport {
public:
    virtual ~ImportRunReport() = default;
    virtual void setProcessing(int index) = 0;
    virtual void setStepDescription(int index, QString description) = 0;
    virtual void setCompleted(int index) = 0;
    // Prints the failure and records the usage event "import_fail".
    virtual void setError(int index, const QString& error) = 0;
    // Skips every step from `from` on that has not ended.
    virtual void abortRemaining(int from) = 0;
    // A temporary copy of the AAF, deleted by the dialog when the run has ended.
    virtual void addTempAafPath(const QString& path) = 0;
    // Whether the template's tracks are imported first; read when the run gets there.
    virtual bool importTemplateTracks() const = 0;
    // The session's frame rate and drop-frame flag as the multi-AAF import learnt them.
    virtual std::optional<double> sessionFps() const = 0;
    virtual bool sessionDropFrame() const = 0;
    // What the multi-AAF import learns: the session's timing, and where the positions Pro Tools
    // reports count from ("midnight", "session"; none: not learnt yet).
    virtual void setSessionTiming(double /*fps*/, bool /*dropFrame*/) {}
    virtual void setPlacementOrigin(std::optional<QString> /*origin*/) {}
};

// What the import of several AAFs fills for the steps after it.
struct MultiAafImportState {
    QMap<int, EntryImportPlan> entryPlans;
    QSet<int> failedEntries;
    // Entry index -> source track name -> the merged track its clips were already moved onto.
    QMap<int, QMap<QString, QString>> consolidations;
};

class ImportRun {
public:
    static constexpr int prepareStep = 0;
    static constexpr int importStep = 1;
    static constexpr int movementsStep = 2;
    static constexpr int stereoStep = 3;
    static constexpr int colorStep = 4;

    // The AAF service's copy of an AAF with renamed tracks (track index in decimal -> name).
    using RenameTracksForImport =
        std::function<QCoro::Task<RenameResult>(QString aafPath, QMap<QString, QString> renames)>;
    // The import step of several AAFs: drives step 1 itself and fills `state`; answers true
    // when the whole run must stop (the later steps are then marked already).
    using ImportMultiAaf = std::function<QCoro::Task<bool>(
        ImportRunReport& report, Project project, MultiAafManifest manifest, SessionData options,
        MultiAafImportState& state)>;
    // Removes the staging tracks of a multi-AAF import once their clips were moved; the
    // staging tracks of failed entries keep their clips.
    using CleanupStagingTracks =
        std::function<QCoro::Task<void>(Project project, MultiAafManifest manifest,
                                        QMap<int, EntryImportPlan> plans, QSet<int> failedEntries)>;

    // What the run works with; every one must outlive the run.
    struct Partners {
        PstlService& proTools;
        ProjectNotifier& project;
        const Notifier<ImportSettings>& importSettings;
        const Notifier<SessionData>& sessionData;
        const Notifier<std::optional<MultiAafManifest>>& manifest;
        // The template session chosen in the settings; none or empty: no template.
        const Notifier<std::optional<QString>>& templatePath;
        BackendClient& backend; // the usage event of the start
        RenameTracksForImport renameTracksForImport;
    };
    struct Settings {
        PrintFn print = printToStdout;
        // The fixed waits; empty: a timer.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
        // Brings the application to the front, not awaited; empty: nothing.
        std::function<void()> focusApp;
        int healthRounds = 5;
        int trackListAttempts = 10;
        // Empty: the import of several AAFs is not available; the import step says so.
        ImportMultiAaf importMultiAaf;
        CleanupStagingTracks cleanupStagingTracks;
    };

    ImportRun(Partners partners, Settings settings, ImportRunReport& report);

    // Runs once to its end; what the run does not catch itself is passed on.
    QCoro::Task<void> run();

private:
    struct State;
    void print(const QString& line) const;
    QCoro::Task<void> pause(std::chrono::milliseconds wait) const;
    void logPhase(State& state, const QString& phase, const QString& detail = {}) const;

    // The project's tracks at step 0 without its video tracks.
    static Project withoutVideo(const State& state);

    // The run's parts in order; each catches what it may and reports it. The state outlives
    // every await.
    QCoro::Task<void> importTemplateTracks();
    QCoro::Task<void> reconcileCollisions(State& state);
    QCoro::Task<bool> prepareTracks(State& state);
    QCoro::Task<void> checkPreparedNames(std::vector<WantedTrack> wanted);
    QCoro::Task<bool> importOneAaf(State& state);
    QCoro::Task<void> applyMovements(State& state);
    QCoro::Task<void> spotByOffset(State& state, std::int64_t offset);
    QCoro::Task<void> combineStereo(State& state);
    QCoro::Task<void> reorderTracks(State& state);
    QCoro::Task<OrderedJson> readTrackList();
    QCoro::Task<void> routeToTemplate(State& state);
    QCoro::Task<void> removeLeftover(const SessionInfo& session, std::string name);
    QCoro::Task<void> colorAndNameTracks(State& state);
    QCoro::Task<void> finishMulti(State& state);
    QCoro::Task<void> backup(State& state);

    Partners partners_;
    Settings settings_;
    ImportRunReport& report_;
    LogService events_;
};

} // namespace mirelo
