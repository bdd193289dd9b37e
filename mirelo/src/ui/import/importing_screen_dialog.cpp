/*
 * Runs an AAF import behind a progress dialog whose life is separate from the run's. The static
 * show() stores the options, builds one dialog over the window and starts the import coroutine,
 * which shares ownership of the state. The run reports by step index through that state, and the
 * panel follows its notifier. hide() marks the state as not shown before it removes the dialog, so
 * later reports leave the steps as they were.
 */
#include "ui/import/importing_screen_dialog.h"

#include "core/operations/temp_aaf_copies.h"
#include "core/support/detached_task.h"
#include "services/protools/multi_aaf_import.h"
#include "ui/import/import_steps_panel.h"

#include <exception>
#include <utility>

namespace mirelo {

ImportDialogState::ImportDialogState(ImportDialogPartners partners)
    : partners_(std::move(partners)), events_(partners_.backend, partners_.print),
      steps_(_initProcesses(partners_.manifest.value())) {}

// The order of this list has to match the index members of the state (0 prepare, 1 import, 2
// movements, 3 stereo, 4 colour), since steps are addressed by position. With three entries, the
// first named Reel1, step 1 reads "Reel1 (1/3)"; both values go in with one arg() call, so a "%2"
// inside a name is not taken for a marker.
RunSteps ImportDialogState::_initProcesses(const std::optional<MultiAafManifest>& manifest) {
    ImportProcessState importing =
        manifest && !manifest->entries.isEmpty()
            ? RunStepsNotifier::step(QStringLiteral("Importing AAF"),
                                     QStringLiteral("%1 (1/%2)")
                                         .arg(manifest->entries.front().name,
                                              QString::number(manifest->entries.size())))
            : RunStepsNotifier::step(QStringLiteral("Importing"),
                                     QStringLiteral("Importing AAF session data into Pro Tools"));
    return {RunStepsNotifier::step(QStringLiteral("Preparing tracks"),
                                   QStringLiteral("Matching tracks to Pro Tools session")),
            importing,
            RunStepsNotifier::step(QStringLiteral("Applying movements"),
                                   QStringLiteral("Moving clips to target tracks")),
            RunStepsNotifier::step(QStringLiteral("Combining stereo"),
                                   QStringLiteral("Merging L/R mono pairs into stereo tracks")),
            RunStepsNotifier::step(QStringLiteral("Coloring tracks"),
                                   QStringLiteral("Coloring tracks in Pro Tools"))};
}

void ImportDialogState::_setProcessing(int index) {
    if (shown_)
        steps_.setProcessing(index);
}

void ImportDialogState::_setStepDescription(int index, QString description) {
    if (shown_)
        steps_.setDescription(index, std::move(description));
}

void ImportDialogState::_setCompleted(int index) {
    if (shown_)
        steps_.setCompleted(index);
}

void ImportDialogState::_setError(int index, const QString& error) {
    partners_.print(QStringLiteral("[Import] Step %1 error: %2").arg(index).arg(error));
    // The step is marked before the event is recorded, because the count below includes the failed
    // step: a failure at index 2 after two completed steps reports 3 of 5. When setError() returns
    // false, no event is recorded.
    if (!shown_ || !steps_.setError(index, error))
        return;
    events_.importFail({.completedSteps = _completedCount(),
                        .error = error,
                        .failedStep = steps_.value()[index].title,
                        .totalSteps = static_cast<int>(steps_.value().size())});
}

void ImportDialogState::_abortRemaining(int from) {
    if (shown_)
        steps_.abortRemaining(from);
}

int ImportDialogState::_completedCount() const {
    return endedCount(steps_.value());
}

QString ImportDialogState::_khz(int sampleRate) {
    return khzText(sampleRate);
}

std::optional<int> ImportDialogState::_parsePtSampleRate(const std::optional<QString>& text) {
    return ptSampleRate(text);
}

QCoro::Task<void> ImportDialogState::_import() {
    // The exception is kept until the deletion is done and then passed on, so a failed run cleans
    // up like a completed one. The shown flag plays no part: a run whose dialog was closed deletes
    // its copies too.
    std::exception_ptr failure;
    try {
        if (partners_.run)
            co_await partners_.run(*this);
    } catch (...) {
        failure = std::current_exception();
    }
    _deleteTempAafs();
    if (failure)
        std::rethrow_exception(failure);
}

void ImportDialogState::_deleteTempAafs() {
    deleteTempAafs(_tempAafPaths, partners_.project.aafPath(),
                   partners_.sessionData.value().audioMediaOption, QStringLiteral("[Import]"),
                   partners_.print);
    _tempAafPaths.clear();
}

ImportingScreenDialog::ImportingScreenDialog(QWidget& window, ImportDialogPartners partners)
    : RunDialog(window), state_(std::make_shared<ImportDialogState>(std::move(partners))) {
    setObjectName(QStringLiteral("importingScreenDialog"));
    ImportStepsPanelConfig config;
    config.title = QStringLiteral("Importing");
    config.groupTitle = QStringLiteral("Session");
    config.onClose = [] { hide(); };
    config.completedText = QStringLiteral("Import completed");
    // hide() comes first, so the callback can open another dialog without finding this one still
    // registered. The callback is read at the press, so the one from the latest show() runs.
    config.actions = endActions(
        [] {
            hide();
            if (_onStartNew)
                _onStartNew();
        },
        state_->partners().goToProTools);
    showSteps(std::move(config), state_->steps());
}

void ImportingScreenDialog::show(QWidget& context, ImportDialogPartners partners,
                                 bool importTemplateTracks, std::function<void()> onStartNew) {
    _importTemplateTracks = importTemplateTracks;
    _onStartNew = std::move(onStartNew);
    partners.print(QStringLiteral("[DEBUG] ImportingScreenDialog.show called, _onStartNew=SET"));
    if (_overlayEntry)
        return;
    QWidget& window = *context.window();
    auto* dialog = new ImportingScreenDialog(window, std::move(partners));
    _overlayEntry = dialog;
    // Qualified, because the static show() of this class hides the inherited one.
    dialog->QWidget::show();
    dialog->raise();
    // The run holds its state for as long as it goes on, with or without the dialog.
    fireAndForget([state = dialog->state_]() -> QCoro::Task<void> { co_await state->_import(); });
}

void ImportingScreenDialog::hide() {
    if (!_overlayEntry)
        return;
    ImportingScreenDialog* dialog = _overlayEntry;
    // Cleared before the deferred deletion, so that a show() made in the meantime builds a new
    // dialog instead of returning early.
    _overlayEntry = nullptr;
    dialog->state_->setShown(false);
    dialog->dismiss();
}

} // namespace mirelo
