/*
 * Starts the organise run when its dialog opens and lets it go on when the dialog is closed.
 * show() stores the flag and the callback in statics, builds one dialog and launches a coroutine
 * that shares ownership of the run with it. The panel follows the run's own steps, so hide() has
 * nothing to freeze: it drops the dialog and its subscription while the run keeps changing them.
 */
#include "ui/import/organize_screen_dialog.h"

#include "core/support/detached_task.h"
#include "services/backend/log_service.h"
#include "ui/app/focus.h"
#include "ui/import/import_steps_panel.h"

#include <utility>

namespace mirelo {

// The run with its event recorder; it lives as long as the run goes on, with or without the
// dialog.
struct OrganizeScreenDialog::Running {
    // Declared before the run, which is handed this recorder: it is built first and destroyed
    // last.
    LogService events;
    OrganizeRun run;

    Running(const OrganizeDialogPartners& p, OrganizeRun::Settings settings)
        : events(p.backend, p.print),
          run(OrganizeRun::Partners{p.proTools, p.project, p.importSettings, p.sessionData,
                                    p.templatePath, events},
              std::move(settings)) {}
};

OrganizeRun& OrganizeScreenDialog::run() {
    return running_->run;
}

OrganizeScreenDialog::OrganizeScreenDialog(QWidget& window, OrganizeDialogPartners partners)
    : RunDialog(window) {
    setObjectName(QStringLiteral("organizeScreenDialog"));
    OrganizeRun::Settings settings;
    settings.print = partners.print;
    settings.pause = partners.pause;
    settings.healthRounds = partners.healthRounds;
    // Read through a function and not copied, so a later show() with another flag reaches a run
    // already under way.
    settings.importTemplateTracks = [] { return _importTemplateTracks; };
    // The run can outlive the window, hence the guarded pointer in the default.
    settings.focusApp = partners.focusApp ? partners.focusApp : [w = QPointer<QWidget>(&window)] {
        fireAndForget(focusApp(w));
    };
    running_ = std::make_shared<Running>(partners, std::move(settings));

    ImportStepsPanelConfig config;
    config.title = QStringLiteral("Organizing Pro Tools session");
    config.groupTitle = QStringLiteral("Session");
    config.onClose = [] { hide(); };
    config.completedText = QStringLiteral("Completed");
    config.failedText = QStringLiteral("Finished with errors");
    // print is captured by copy, as partners ends with this constructor.
    config.actions = endActions(
        [print = partners.print] {
            print(QStringLiteral("[DEBUG] Start new pressed, _onStartNew=") +
                  (_onStartNew ? QStringLiteral("SET") : QStringLiteral("NULL")));
            hide();
            if (_onStartNew)
                _onStartNew();
        },
        partners.goToProTools);
    showSteps(std::move(config), running_->run.steps());
}

void OrganizeScreenDialog::show(QWidget& context, OrganizeDialogPartners partners,
                                bool importTemplateTracks, std::function<void()> onStartNew) {
    _importTemplateTracks = importTemplateTracks;
    _onStartNew = std::move(onStartNew);
    partners.print(QStringLiteral("[DEBUG] OrganizeScreenDialog.show called, _onStartNew=") +
                   (_onStartNew ? QStringLiteral("SET") : QStringLiteral("NULL")));
    if (_overlayEntry)
        return;
    auto* dialog = new OrganizeScreenDialog(*context.window(), std::move(partners));
    _overlayEntry = dialog;
    dialog->QWidget::show();
    dialog->raise();
    fireAndForget(
        [running = dialog->running_]() -> QCoro::Task<void> { co_await running->run.run(); });
}

void OrganizeScreenDialog::hide() {
    if (!_overlayEntry)
        return;
    OrganizeScreenDialog* dialog = _overlayEntry;
    // Emptied first, so the next show() can build a dialog while this one still waits for its
    // deletion.
    _overlayEntry = nullptr;
    dialog->dismiss();
}

} // namespace mirelo
