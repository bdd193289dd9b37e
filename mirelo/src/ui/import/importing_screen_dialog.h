// The import's progress dialog: laid over the window when the user confirms an import, it sets
// up the run's five steps, starts the import run at once and shows its progress; afterwards it
// offers to start a new project or to bring Pro Tools to the front. When the run has ended,
// whatever its outcome, the temporary AAF copies the run had the AAF service write are deleted.
#pragma once

#include "core/model/session_data.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/run_steps.h"
#include "core/support/print.h"
#include "services/backend/backend_client.h"
#include "services/backend/log_service.h"
#include "ui/import/run_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class ImportDialogState;

// The import run the dialog starts; it reports through the state's step operations and records
// the copies it asks for in `_tempAafPaths`.
using ImportRunner = std::function<QCoro::Task<void>(ImportDialogState&)>;

// What the dialog works with; each must outlive the dialog's run.
struct ImportDialogPartners {
    BackendClient& backend; // usage events
    const ProjectNotifier& project;
    const Notifier<SessionData>& sessionData;
    const Notifier<std::optional<MultiAafManifest>>& manifest;
    ImportRunner run;                   // empty: no run yet, the steps stay queued
    std::function<void()> goToProTools; // empty: brings Pro Tools to the front
    PrintFn print = printToStdout;
};

// One shown dialog's run: its steps, the step operations the import run calls, the session
// values the multi-AAF run learns, and the temporary copies to delete at the end.
class ImportDialogState {
public:
    explicit ImportDialogState(ImportDialogPartners partners);

    // The run's steps: index 1 depends on whether several AAFs are imported.
    static RunSteps _initProcesses(const std::optional<MultiAafManifest>& manifest);

    RunStepsNotifier& steps() { return steps_; }
    const ImportDialogPartners& partners() const { return partners_; }

    // While not shown, the step operations change nothing (a failure is still printed).
    bool shown() const { return shown_; }
    void setShown(bool shown) { shown_ = shown; }

    int _prepareIndex = 0;
    QList<int> _importIndices{1};
    int _movementsIndex = 2;
    int _stereoIndex = 3;
    int _colorIndex = 4;
    std::optional<QString> _placementOrigin;
    std::optional<double> _sessionFps;
    bool _sessionDropFrame = false;
    QStringList _tempAafPaths;

    void _setProcessing(int index);
    void _setStepDescription(int index, QString description);
    void _setCompleted(int index);
    // Prints the failure; marks the step failed and records "import_fail" while shown.
    void _setError(int index, const QString& error);
    // Skips every step from `from` on that has not ended.
    void _abortRemaining(int from);
    // Steps that ended, failed and skipped ones included.
    int _completedCount() const;

    // "48.0 kHz": the rate in kHz with one decimal.
    static QString _khz(int sampleRate);
    // The first run of digits in Pro Tools' rate text ("SR_48000"), none without one.
    static std::optional<int> _parsePtSampleRate(const std::optional<QString>& text);

    // Runs the import run to its end, then deletes the temporary copies, also when the run
    // raised, which is passed on.
    QCoro::Task<void> _import();
    void _deleteTempAafs();

private:
    ImportDialogPartners partners_;
    LogService events_;
    RunStepsNotifier steps_;
    bool shown_ = true;
};

class ImportingScreenDialog : public RunDialog {
    Q_OBJECT
public:
    // Stores the flag and the callback; when no dialog is shown, lays a new one over `context`'s
    // window and starts its run. A dialog already shown keeps running and sees the new values.
    static void show(QWidget& context, ImportDialogPartners partners, bool importTemplateTracks,
                     std::function<void()> onStartNew);
    // Removes the shown dialog, if any; its run goes on without a view.
    static void hide();
    // The dialog shown now, or null.
    static ImportingScreenDialog* shownDialog() { return _overlayEntry; }

    static inline bool _importTemplateTracks = true;
    static inline std::function<void()> _onStartNew;

    const std::shared_ptr<ImportDialogState>& state() const { return state_; }

private:
    ImportingScreenDialog(QWidget& window, ImportDialogPartners partners);

    static inline QPointer<ImportingScreenDialog> _overlayEntry;

    std::shared_ptr<ImportDialogState> state_;
};

} // namespace mirelo
