#include "ui/app/app_shell.h"

#include "core/support/detached_task.h"
#include "io/app_support_path.h"
#include "io/log_file_service.h"
#include "services/backend/backend_client.h"
#include "services/backend/local_backend.h"
#include "services/backend/log_service.h"
#include "services/weaver/aaf_server_service.h"
#include "ui/app/app_context.h"
#include "ui/app/app_root.h"
#include "ui/app/window_profile.h"
#include "ui/auth/auth_gate.h"
#include "ui/auth/deep_links.h"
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
                  .arg(QLatin1String(aafServicePortVariable), portText,
                       QString::number(config.port)));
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
    links_.reset();
    events_.reset();
    context_.reset();
}

QCoro::Task<> AppShell::start() {
    // Printed before the log is open, these lines reach the console alone.
    const QString supportPath = resolveAppSupportPath(print_);
    log_.init(supportPath);
    print_(QStringLiteral("App support dir: ") + supportPath);
    print_(QStringLiteral("Log file: ") + log_.path().value_or(QStringLiteral("disabled")));

    const BackendSettings backendSettings = loadBackendSettings(supportPath, print_);
    AppPartners partners;
    partners.aafService = std::make_unique<AafServerService>(startupAafServiceConfig(print_));
    LocalBackendConfig backend;
    backend.supportPath = supportPath;
    backend.onboardingAddress = backendSettings.onboardingAddress;
    backend.print = print_;
    partners.backend = LocalBackend::create(std::move(backend));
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

    // The sign-in gate comes first; the home page, with the starting page, the recent files,
    // the player and the timeline's selection, is built each time a user signs in.
    events_ = std::make_unique<LogService>(context_->backend(), print_);
    links_ = std::make_unique<DeepLinkServer>(deepLinkSocketName(supportPath), print_);
    links_->start();
    // A link this copy was started with waits for the gate like a forwarded one.
    for (const QString& link : deepLinkArguments(QCoreApplication::arguments()))
        links_->deliver(link);

    OnboardingWebView::useSupportFolder(supportPath);
    AuthGatePartners gate;
    gate.pages.backend = &context_->backend();
    gate.pages.openUrl = desktopUrlOpener();
    gate.pages.resetPasswordAddress = QUrl(backendSettings.resetPasswordAddress);
    gate.pages.print = print_;
    gate.events = events_.get();
    gate.links = links_.get();
    gate.makeHome = [this](QWidget* parent) -> QWidget* {
        HomeWorkflowHooks hooks;
        hooks.applyFullWindow = [root = root_.get()] {
            applyWindowSizing(*root, WindowProfile::full);
        };
        hooks.recordUsage = [events = events_.get()](const QString& eventName) {
            if (eventName == QLatin1String("aafFlow"))
                events->aafFlow();
            else if (eventName == QLatin1String("ptxFlow"))
                events->ptxFlow();
        };
        HomePagePartners pagePartners;
        pagePartners.starting.openSettings = settingsDialogOpener(*context_);
        pagePartners.starting.appVersion = [] {
            return LogService::appVersion().value_or(QString());
        };
        pagePartners.starting.signOut = [context = context_.get(), print = print_] {
            fireAndForget([context, print]() -> QCoro::Task<> {
                const auto signedOut = co_await context->auth().logout();
                if (!signedOut)
                    print(QStringLiteral("[Auth] Sign out failed: ") + signedOut.error().message);
            });
        };
        pagePartners.startUp =
            defaultStartUpChecks(*context_, UpdateSettings{}, LogService::appVersion, print_);
        return new HomePage(*context_, std::move(hooks), parent, print_, std::move(pagePartners));
    };
    root_->setHome(new AuthGate(context_->auth(), std::move(gate)));
}

} // namespace mirelo
