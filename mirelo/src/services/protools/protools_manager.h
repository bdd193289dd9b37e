// Pro Tools as a process: whether it runs, starting it and waiting until it answers PTSL, and
// opening a session file in it.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace mirelo {

class PstlService;

class ProToolsManager {
public:
    using Progress = std::function<void(const std::string&)>;

    // Tests give their own clock and waits, so that a deadline passes without sleeping.
    struct Settings {
        std::function<std::chrono::steady_clock::time_point()> now;       // empty: the steady clock
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait; // empty: a real sleep
        std::function<void(std::string_view)> log;                        // empty: standard output
        std::chrono::milliseconds commandLimit = std::chrono::seconds(10); // for pgrep
    };
    // Asks `pstl` whether Pro Tools answers; it must outlive the manager.
    explicit ProToolsManager(PstlService& pstl);
    ProToolsManager(PstlService& pstl, Settings settings);

    // True when a process named exactly "Pro Tools" runs; false also when pgrep cannot be run.
    QCoro::Task<bool> checkProToolsRunning();
    // Starts Pro Tools when it is not running and waits until it answers ready, at most
    // `timeout`; progress texts go to `onProgress` when one is given.
    QCoro::Task<bool>
    ensureReadyBounded(Progress onProgress = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(180));
    // The same wait with a limit of a day; its answer is not looked at.
    QCoro::Task<void> ensureProToolsReady();
    // Makes Pro Tools ready and opens the session file; answers whether the session opened.
    QCoro::Task<bool> openProToolsSession(std::string path);

    static constexpr auto launchingText = "Launching Pro Tools\u2026";
    static constexpr auto waitingToRespondText = "Waiting for Pro Tools to respond\u2026";
    static constexpr auto waitingToStartText =
        "Waiting for Pro Tools to start \u2014 this can take a while\u2026";

private:
    std::chrono::steady_clock::time_point now() const;
    QCoro::Task<void> pause(std::chrono::milliseconds length) const;
    void log(const std::string& line) const;

    PstlService& pstl_;
    Settings settings_;
};

} // namespace mirelo
