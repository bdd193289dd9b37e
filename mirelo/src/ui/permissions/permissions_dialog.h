// The page that covers the window while Accessibility or Automation is missing: it leads the
// user to the matching System Settings pane, probes both again every second and, once both are
// granted, goes away and hands over to its continuation.
#pragma once

#include "core/support/print.h"
#include "core/support/result.h"
#include "ui/common/buttons.h"
#include "ui/common/cover_layer.h"
#include "ui/common/feedback_pages.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <functional>

class QLabel;

namespace mirelo {

// The two probes; the defaults run osascript.
struct PermissionProbes {
    using Probe = std::function<QCoro::Task<Result<bool>>()>;
    Probe accessibility;
    Probe automation;
    static PermissionProbes osascript();
};

struct PermissionsDialogPartners {
    PermissionProbes probes = PermissionProbes::osascript();
    // Opens a System Settings pane.
    UrlOpener opener = desktopUrlOpener();
    // The wait between two passes of probes; the default is one second.
    std::function<QCoro::Task<>()> pause;
    PrintFn print = printToStdout;
};

class PermissionsDialog : public CoverLayer {
    Q_OBJECT
public:
    static constexpr auto headingText = "Please grant Mirel the following permissions";
    static constexpr auto openText = "Open permissions";
    static constexpr auto continueText = "Continue";
    static constexpr std::chrono::milliseconds passInterval{1000};

    // Shows the dialog over `host` unless one is shown already; it calls `continuation` when
    // both permissions are granted and it has gone.
    static void show(QWidget& host, std::function<void()> continuation,
                     PermissionsDialogPartners partners = {});
    // Removes the dialog, if one is shown.
    static void hide();
    // The shown dialog, null when none is.
    static PermissionsDialog* current();

    bool accessibilityGranted() const { return accessibility_; }
    bool automationGranted() const { return automation_; }
    // How many passes of both probes have ended.
    int passes() const { return passes_; }
    TarvoTextButton* continueButton() const { return continue_; }
    // The "Open permissions" button of a row; null while that permission is granted.
    QAbstractButton* accessibilityButton() const;
    QAbstractButton* automationButton() const;

private:
    struct Row;
    PermissionsDialog(QWidget& host, std::function<void()> continuation,
                      PermissionsDialogPartners partners);
    QCoro::Task<> probeUntilGranted();
    void refresh();
    void finish();

    std::function<void()> continuation_;
    PermissionsDialogPartners partners_;
    bool accessibility_ = false;
    bool automation_ = false;
    int passes_ = 0;
    bool reportedFailure_ = false;
    QWidget* rows_[2] = {};
    TarvoTextButton* continue_ = nullptr;

    static QPointer<PermissionsDialog> shown_;
};

} // namespace mirelo
