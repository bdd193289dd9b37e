/*
 * Connects the import dialog to ImportRun. A runner built here takes the shown dialog's
 * ImportDialogState, fills in the callbacks the settings leave empty, wraps the state in a
 * DialogReport and awaits one ImportRun that reports through it. The partners and settings are
 * kept in the runner and copied for each run, while the services and the state are held by
 * reference and have to outlive the run. The AppContext version gathers the partners and supplies
 * a several-AAF import before it hands over to the general one.
 */
#include "ui/import/import_runner.h"

#include "core/support/detached_task.h"
#include "services/protools/multi_aaf_import.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"
#include "ui/app/focus.h"

#include <memory>
#include <utility>

namespace mirelo {

namespace {

// The run's report is the shown dialog's state: its step operations and its list of copies.
class DialogReport final : public ImportRunReport {
public:
    explicit DialogReport(ImportDialogState& state) : state_(state) {}

    void setProcessing(int index) override { state_._setProcessing(index); }
    void setStepDescription(int index, QString description) override {
        state_._setStepDescription(index, std::move(description));
    }
    void setCompleted(int index) override { state_._setCompleted(index); }
    void setError(int index, const QString& error) override { state_._setError(index, error); }
    void abortRemaining(int from) override { state_._abortRemaining(from); }
    void addTempAafPath(const QString& path) override { state_._tempAafPaths << path; }
    // Read from the dialog class at each call and not stored here, so the answer is the choice in
    // force when the run asks.
    bool importTemplateTracks() const override {
        return ImportingScreenDialog::_importTemplateTracks;
    }
    std::optional<double> sessionFps() const override { return state_._sessionFps; }
    bool sessionDropFrame() const override { return state_._sessionDropFrame; }
    void setSessionTiming(double fps, bool dropFrame) override {
        state_._sessionFps = fps;
        state_._sessionDropFrame = dropFrame;
    }
    void setPlacementOrigin(std::optional<QString> origin) override {
        state_._placementOrigin = std::move(origin);
    }

private:
    ImportDialogState& state_;
};

} // namespace

// The returned function refers to the service and does not own it, so it must not be called once
// the service is gone.
ImportRun::RenameTracksForImport renameTracksWith(AafServerService& aafService) {
    return [&aafService](QString aafPath, QMap<QString, QString> renames) {
        return aafService.renameTracksForImport(std::move(aafPath), std::move(renames));
    };
}

namespace {

// A coroutine of its own, so that the run keeps copies of what it was given however long the
// runner's caller keeps the runner.
QCoro::Task<void> runImport(ImportRun::Partners partners, ImportRun::Settings settings,
                            ImportDialogState& state) {
    if (!settings.print)
        settings.print = state.partners().print;
    // The dialog is looked up when the focus is asked for, not when the run starts, so the window
    // shown at that moment is the one raised.
    if (!settings.focusApp)
        settings.focusApp = [] {
            fireAndForget(focusApp(QPointer<QWidget>(ImportingScreenDialog::shownDialog())));
        };
    // Report and run live in the coroutine's frame until the run ends. The report is declared
    // first because the run refers to it and must be destroyed before it.
    DialogReport report(state);
    ImportRun run(std::move(partners), std::move(settings), report);
    co_await run.run();
}

} // namespace

ImportRunner importRunner(ImportRun::Partners partners, ImportRun::Settings settings) {
    return [partners, settings](ImportDialogState& state) {
        return runImport(partners, settings, state);
    };
}

ImportRunner importRunner(AppContext& app, ImportRun::Settings settings) {
    // A several-AAF import given by the caller is kept; only an empty one is filled in here.
    if (!settings.importMultiAaf) {
        AafServerService& aafService = app.aafService();
        // Built once with the runner, not once per run. Its print falls back to standard output
        // because the dialog's own print is not known until a run starts.
        auto multi = std::make_shared<MultiAafImport>(
            app.proTools(),
            [&aafService](QString aafPath, QMap<QString, QString> renames, int tcShiftFrames,
                          int tcShiftFps) {
                return aafService.renameTracksForImport(std::move(aafPath), std::move(renames),
                                                        tcShiftFrames, tcShiftFps);
            },
            MultiAafImport::Settings{settings.print ? settings.print : PrintFn(printToStdout),
                                     settings.pause, settings.healthRounds});
        useMultiAafImport(settings, std::move(multi));
    }
    return importRunner(ImportRun::Partners{app.proTools(), app.project().project,
                                            app.settings().importSettings(),
                                            app.settings().sessionData(), app.multiAafManifest(),
                                            app.settings().ptxTemplate(), app.backend(),
                                            renameTracksWith(app.aafService())},
                        std::move(settings));
}

} // namespace mirelo
