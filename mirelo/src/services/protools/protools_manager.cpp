/*
 * Gets Pro Tools to the point where it answers: looks for its process with pgrep, starts it with
 * open if there is none, then polls PstlService until it reports ready or the deadline passes.
 * Opening a session goes through the same wait first. Clock, waits and log all pass through the
 * settings, so the polling loop must use now() and pause() rather than the real ones.
 */
#include "services/protools/protools_manager.h"

#include "core/support/print.h"
#include "services/process/outside_command.h"
#include "services/protools/pstl_service.h"

#include <QCoroTimer>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

constexpr auto kProTools = "Pro Tools";
constexpr auto kReadyPoll = 2s;

} // namespace

ProToolsManager::ProToolsManager(PstlService& pstl) : ProToolsManager(pstl, Settings{}) {}

ProToolsManager::ProToolsManager(PstlService& pstl, Settings settings)
    : pstl_(pstl), settings_(std::move(settings)) {}

std::chrono::steady_clock::time_point ProToolsManager::now() const {
    return settings_.now ? settings_.now() : std::chrono::steady_clock::now();
}

QCoro::Task<void> ProToolsManager::pause(std::chrono::milliseconds length) const {
    if (settings_.wait)
        co_await settings_.wait(length);
    else
        co_await QCoro::sleepFor(length);
}

void ProToolsManager::log(const std::string& line) const {
    if (settings_.log)
        settings_.log(line);
    else
        printToStdout(QString::fromStdString(line));
}

QCoro::Task<bool> ProToolsManager::checkProToolsRunning() {
    // A named list: a braced one across the co_await trips GCC's coroutine frames.
    std::vector<std::string> arguments{"-x", kProTools};
    const CommandRun run =
        co_await runCommand("pgrep", std::move(arguments), settings_.commandLimit);
    // Not being able to ask is kept apart from the answer "no": only the former is logged.
    if (run.failure) {
        log("Could not ask whether Pro Tools runs: " + *run.failure);
        co_return false;
    }
    co_return run.exitCode == 0;
}

QCoro::Task<bool> ProToolsManager::ensureReadyBounded(Progress onProgress,
                                                      std::chrono::milliseconds timeout) {
    // Taken before the process check and the launch, so their time counts towards the timeout.
    const auto deadline = now() + timeout;
    auto report = [&](const char* text) {
        if (onProgress)
            onProgress(text);
    };
    const bool wasRunning = co_await checkProToolsRunning();
    if (!wasRunning) {
        report(launchingText);
        // A failed start is only logged; the polling below still decides the answer.
        if (auto failure = startCommand("open", {"-a", kProTools}))
            log("Could not start Pro Tools: " + *failure);
    }
    // Asked once whatever the timeout, so a Pro Tools that already answers costs no pause and
    // shows no waiting text.
    if (co_await pstl_.isProToolsReady())
        co_return true;
    report(wasRunning ? waitingToRespondText : waitingToStartText);
    // The deadline is checked only between polls, so the last poll may end after it.
    while (now() < deadline) {
        co_await pause(kReadyPoll);
        if (co_await pstl_.isProToolsReady())
            co_return true;
    }
    co_return false;
}

QCoro::Task<void> ProToolsManager::ensureProToolsReady() {
    co_await ensureReadyBounded({}, 24h);
}

QCoro::Task<bool> ProToolsManager::openProToolsSession(std::string path) {
    co_await ensureProToolsReady();
    co_return co_await pstl_.openSession(std::move(path));
}

} // namespace mirelo
