// What the home page does once its first frame is drawn: the first-run page when it is due,
// then the starting page and the two permission probes (the permissions page over the window
// while one is missing); beside that, the update check with its dialog.
#pragma once

#include "core/support/print.h"
#include "services/backend/update_check.h"
#include "ui/common/feedback_pages.h"
#include "ui/onboarding/onboarding_web_view.h"
#include "ui/permissions/permissions_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace mirelo {

class AppContext;

struct StartUpChecks {
    OnboardingPartners onboarding;
    HostLookup lookup = systemHostLookup();
    std::chrono::milliseconds lookupLimit = OnboardingWebView::lookupLimit;
    PermissionsDialogPartners permissions;
    // The update check; empty: none.
    std::function<QCoro::Task<std::optional<UpdateOffer>>()> checkUpdate;
    // Opens the download address of a newer release.
    UrlOpener openDownload = desktopUrlOpener();
    PrintFn print = printToStdout;
};

// The application's checks: the context's backend and its session, osascript, the system's
// resolver, the versions address of `update` compared with the version `readVersion` gives.
StartUpChecks defaultStartUpChecks(AppContext& context, UpdateSettings update,
                                   CurrentVersion readVersion, PrintFn print);

// The sequence over `page`'s window: the first-run page while due (once), then `showStarting`
// and the probes; a missing permission hides the starting page (`hideStarting`) and shows the
// permissions page, which brings the starting page back when both are granted. A probe that
// cannot run ends the sequence with the starting page shown.
QCoro::Task<> runStartUpSequence(QPointer<QWidget> page, StartUpChecks checks,
                                 std::function<void()> showStarting,
                                 std::function<void()> hideStarting);

// The update check; a newer release is announced over `page`'s window while the page exists.
QCoro::Task<> runUpdateCheck(QPointer<QWidget> page, StartUpChecks checks);

} // namespace mirelo
