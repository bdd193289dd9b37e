// The organise run's progress dialog: laid over the window when the user confirms organising
// the open Pro Tools session in place; it starts the run at once, shows its steps and then
// offers to start a new project or to bring Pro Tools to the front.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/session_data.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/support/print.h"
#include "services/backend/backend_client.h"
#include "services/protools/organize_run.h"
#include "services/protools/pstl_service.h"
#include "ui/import/run_overlay.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

// What the dialog works with; each must outlive the dialog's run.
struct OrganizeDialogPartners {
    PstlService& proTools;
    ProjectNotifier& project;
    const Notifier<ImportSettings>& importSettings;
    const Notifier<SessionData>& sessionData;
    const Notifier<std::optional<QString>>& templatePath;
    BackendClient& backend;             // usage events
    std::function<void()> focusApp;     // empty: brings this application to the front
    std::function<void()> goToProTools; // empty: brings Pro Tools to the front
    PrintFn print = printToStdout;
    // The run's fixed waits and health-check rounds; tests shorten them.
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
    int healthRounds = 15;
};

class OrganizeScreenDialog : public RunDialog {
    Q_OBJECT
public:
    // Stores the flag and the callback; when no dialog is shown, lays a new one over `context`'s
    // window and starts its run. A dialog already shown keeps running and sees the new values.
    static void show(QWidget& context, OrganizeDialogPartners partners, bool importTemplateTracks,
                     std::function<void()> onStartNew);
    // Removes the shown dialog, if any; its run goes on to its end without a view.
    static void hide();
    static OrganizeScreenDialog* shownDialog() { return _overlayEntry; }

    static inline bool _importTemplateTracks = true;
    static inline std::function<void()> _onStartNew;

    struct Running;
    OrganizeRun& run();

private:
    OrganizeScreenDialog(QWidget& window, OrganizeDialogPartners partners);

    static inline QPointer<OrganizeScreenDialog> _overlayEntry;

    std::shared_ptr<Running> running_;
};

} // namespace mirelo
