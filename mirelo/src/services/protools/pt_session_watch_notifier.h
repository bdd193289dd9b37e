// The session watch: every 5 s, whether Pro Tools runs and which session it has open, for the
// starting page that offers to take over that session.
#pragma once

#include "core/state/notifier.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo {

class PstlService;

struct PtSessionState {
    bool proToolsRunning = false;
    std::string sessionName; // empty when no session is known
    std::string sessionPath;
    // Set once the open session's path differed from the one seen before; never reset.
    bool changedSession = false;

    struct Changes {
        std::optional<bool> proToolsRunning = std::nullopt;
        std::optional<std::string> sessionName = std::nullopt;
        std::optional<std::string> sessionPath = std::nullopt;
        std::optional<bool> changedSession = std::nullopt;
    };
    PtSessionState copyWith(const Changes& changes) const;
    bool sessionOpen() const { return proToolsRunning && !sessionName.empty(); }

    friend bool operator==(const PtSessionState&, const PtSessionState&) = default;
};

// What drives the polls: it calls `tick` once at once and then periodically, until it is
// destroyed. A tick answers the poll it started; the application's clock lets it run on its
// own, tests await it.
class PollClock {
public:
    using Tick = std::function<QCoro::Task<void>()>;
    virtual ~PollClock() = default;
    virtual void start(Tick tick) = 0;
};

// The application's clock: a timer of `interval`, plus one tick as soon as the event loop
// runs again.
class TimerPollClock final : public PollClock {
public:
    explicit TimerPollClock(std::chrono::milliseconds interval = std::chrono::seconds(5))
        : interval_(interval) {}
    void start(Tick tick) override;

private:
    std::chrono::milliseconds interval_;
    QTimer timer_;
};

class PtSessionWatchNotifier : public Notifier<PtSessionState> {
public:
    struct Options {
        std::unique_ptr<PollClock> clock;                                  // empty: every 5 s
        std::chrono::milliseconds commandLimit = std::chrono::seconds(10); // for pgrep
        std::function<void(std::string_view)> log;                         // empty: standard output
    };
    // Starts the watch, asking `pstl` for the open session; the state starts as not running,
    // no session. `pstl` must outlive the watch.
    explicit PtSessionWatchNotifier(PstlService& pstl);
    PtSessionWatchNotifier(PstlService& pstl, Options options);
    // Stops the watch; a poll still waiting ends without touching anything.
    ~PtSessionWatchNotifier() override;

private:
    QCoro::Task<void> _poll();
    void log(const std::string& line) const;

    PstlService& pstl_;
    Options options_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool busy_ = false;
    int misses_ = 0;
    std::string lastSessionPath_;
    int noSessionPolls_ = 0;     // polls in a row whose session query said "NoOpenedSession"
    bool commandFailed_ = false; // pgrep's failure is told once, not every poll
};

// The application's one session watch, made on first use and kept for the rest of the run.
class PtSessionWatchProvider {
public:
    // `pstl` must outlive the provider.
    explicit PtSessionWatchProvider(PstlService& pstl) : pstl_(pstl) {}
    PtSessionWatchNotifier& watch() {
        if (!watch_)
            watch_ = std::make_unique<PtSessionWatchNotifier>(pstl_);
        return *watch_;
    }

private:
    PstlService& pstl_;
    std::unique_ptr<PtSessionWatchNotifier> watch_;
};

} // namespace mirelo
