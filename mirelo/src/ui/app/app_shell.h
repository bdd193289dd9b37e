// The application's start-up, in its fixed order: the support folder, the log file, the AAF
// service (started or reused, and awaited), the window shown, the backend client initialised,
// the root view's home mounted: the sign-in gate in front of the home page, with the deep links
// of this and of later copies of the program. main builds one after the process hooks and
// starts it.
#pragma once

#include "core/support/print.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace mirelo {

class AppContext;
class AppRoot;
class DeepLinkServer;
class LogFileService;
class LogService;

// Environment variable naming the port of the AAF service (5999 without it): a second copy of
// the application, or a test, can run its own service beside the user's.
inline constexpr auto aafServicePortVariable = "MIRELO_WEAVER_PORT";

// The application's settings of the AAF service: the default ones, on the port of
// MIRELO_WEAVER_PORT when it names one (the program is then told to serve there).
AafServiceConfig startupAafServiceConfig(const PrintFn& print);

class AppShell {
public:
    AppShell(LogFileService& log, PrintFn print);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // Runs the start-up; ends once the sign-in gate is mounted. Start it with fireAndForget.
    QCoro::Task<> start();

    // Set during the start-up: the context once the log is open, the window once the AAF
    // service step is over.
    AppContext* context() const { return context_.get(); }
    AppRoot* root() const { return root_.get(); }

private:
    LogFileService& log_;
    PrintFn print_;
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<LogService> events_;
    std::unique_ptr<DeepLinkServer> links_;
    std::unique_ptr<AppRoot> root_;
};

} // namespace mirelo
