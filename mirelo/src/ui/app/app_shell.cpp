#include "ui/app/app_shell.h"

#include "io/app_support_path.h"
#include "io/log_file_service.h"
#include "services/backend/backend_client.h"
#include "ui/app/app_context.h"
#include "ui/app/app_root.h"
#include "ui/app/window_profile.h"
#include "ui/home/home_page.h"
#include "ui/settings/settings_dialog.h"

#include <QCoreApplication>

#include <utility>

namespace mirelo {

AafServiceConfig startupAafServiceConfig(const PrintFn& print) {
    AafServiceConfig config = defaultAafServiceConfig(print);
    const QString portText = qEnvironmentVariable(aafServicePortVariable);
    if (portText.isEmpty())
        return config;
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        print(QStringLiteral("%1 is not a port: %2; using %3")
                  .arg(QLatin1String(aafServicePortVariable), portText)
                  .arg(config.port));
        return config;
    }
    config.port = quint16(port);
    config.programArguments = {QStringLiteral("--port"), QString::number(port)};
    return config;
}

AppShell::AppShell(LogFileService& log, PrintFn print) : log_(log), print_(std::move(print)) {}

// The window goes before the context: its pages hold references into the context.
AppShell::~AppShell() {
    root_.reset();
    context_.reset();
}

QCoro::Task<> AppShell::start() {
    // Printed before the log is open, these lines reach the console alone.
    const QString supportPath = resolveAppSupportPath(print_);
    log_.init(supportPath);
    print_(QStringLiteral("App support dir: ") + supportPath);
    print_(QStringLiteral("Log file: ") + log_.path().value_or(QStringLiteral("disabled")));

    AppPartners partners;
    partners.aafService = std::make_unique<AafServerService>(startupAafServiceConfig(print_));
    context_ = std::make_unique<AppContext>(supportPath, std::move(partners), print_);

    // The window waits for the service: a page shown earlier could ask it too soon.
    if (!co_await context_->aafService().start())
        print_(QStringLiteral("REZ Adirad failed to start."));

    root_ = std::make_unique<AppRoot>();
    root_->resize(AppRoot::minimumWindowWidth, AppRoot::minimumWindowHeight);
    centreOnScreen(*root_);
    root_->show();
    root_->raise();
    root_->activateWindow();

    // Without a backend the application still runs; sign-in fails on its own later.
    (void)co_await context_->backend().initialize();

    // The usage events join the workflow when their service exists; the home page brings the
    // starting page, the recent files, the player and the timeline's selection.
    HomeWorkflowHooks hooks;
    hooks.applyFullWindow = [root = root_.get()] { applyWindowSizing(*root, WindowProfile::full); };
    HomePagePartners pagePartners;
    pagePartners.starting.openSettings = settingsDialogOpener(*context_);
    pagePartners.starting.appVersion = [] { return QCoreApplication::applicationVersion(); };
    OnboardingWebView::useSupportFolder(supportPath);
    pagePartners.startUp = defaultStartUpChecks(*context_, UpdateSettings{}, print_);
    root_->setHome(
        new HomePage(*context_, std::move(hooks), nullptr, print_, std::move(pagePartners)));
}

} // namespace mirelo
