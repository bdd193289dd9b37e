#include "services/protools/protools_manager.h"

#include "services/protools/pstl_service.h"
#include "services/process/outside_command.h"
#include "core/support/print.h"

#include <QCoroTimer>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

constexpr auto kProTools = "Pro Tools";
constexpr auto kReadyPoll = 2s;

ProToolsManager::Settings& settings() {
    static ProToolsManager::Settings s;
    return s;
}

std::chrono::steady_clock::time_point now() {
    return settings().now ? settings().now() : std::chrono::steady_clock::now();
}

QCoro::Task<void> pause(std::chrono::milliseconds length) {
    if (settings().wait)
        co_await settings().wait(length);
    else
        co_await QCoro::sleepFor(length);
}

void log(const std::string& line) {
    if (settings().log)
        settings().log(line);
    else
        printToStdout(QString::fromStdString(line));
}

} // namespace

void ProToolsManager::configure(Settings s) {
    settings() = std::move(s);
}

QCoro::Task<bool> ProToolsManager::checkProToolsRunning() {
    // A named list: a braced one across the co_await trips GCC's coroutine frames.
    std::vector<std::string> arguments{"-x", kProTools};
    const CommandRun run =
        co_await runCommand("pgrep", std::move(arguments), settings().commandLimit);
    if (run.failure) {
        log("Could not ask whether Pro Tools runs: " + *run.failure);
        co_return false;
    }
    co_return run.exitCode == 0;
}

QCoro::Task<bool> ProToolsManager::ensureReadyBounded(Progress onProgress,
                                                      std::chrono::milliseconds timeout) {
    const auto deadline = now() + timeout;
    auto report = [&](const char* text) {
        if (onProgress)
            onProgress(text);
    };
    const bool wasRunning = co_await checkProToolsRunning();
    if (!wasRunning) {
        report(launchingText);
        if (auto failure = startCommand("open", {"-a", kProTools}))
            log("Could not start Pro Tools: " + *failure);
    }
    if (co_await PstlService::isProToolsReady())
        co_return true;
    report(wasRunning ? waitingToRespondText : waitingToStartText);
    while (now() < deadline) {
        co_await pause(kReadyPoll);
        if (co_await PstlService::isProToolsReady())
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> ProToolsManager::ensureProToolsReady() {
    co_await ensureReadyBounded({}, 24h);
}

QCoro::Task<bool> ProToolsManager::openProToolsSession(std::string path) {
    co_await ensureProToolsReady();
    co_return co_await PstlService::openSession(std::move(path));
}

} // namespace mirelo
