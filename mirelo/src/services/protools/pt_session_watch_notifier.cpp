#include "services/protools/pt_session_watch_notifier.h"

#include "core/support/copy_with.h"
#include "core/support/print.h"
#include "services/process/outside_command.h"
#include "services/protools/pstl_service.h"
#include "services/protools/pt_session_watch.h"

#include "common/text.hpp"

namespace mirelo {

PtSessionState PtSessionState::copyWith(const Changes& changes) const {
    PtSessionState next = *this;
    replaceIfGiven(next.proToolsRunning, changes.proToolsRunning);
    replaceIfGiven(next.sessionName, changes.sessionName);
    replaceIfGiven(next.sessionPath, changes.sessionPath);
    replaceIfGiven(next.changedSession, changes.changedSession);
    return next;
}

void TimerPollClock::start(Tick tick) {
    // A poll runs on its own; the next tick finds it busy while it waits.
    timer_.setInterval(interval_);
    QObject::connect(&timer_, &QTimer::timeout, [tick] { tick(); });
    timer_.start();
    QTimer::singleShot(0, &timer_, [tick] { tick(); });
}

PtSessionWatchNotifier::PtSessionWatchNotifier(PstlService& pstl)
    : PtSessionWatchNotifier(pstl, Options{}) {}

PtSessionWatchNotifier::PtSessionWatchNotifier(PstlService& pstl, Options options)
    : Notifier<PtSessionState>(PtSessionState{}), pstl_(pstl), options_(std::move(options)) {
    if (!options_.clock)
        options_.clock = std::make_unique<TimerPollClock>();
    options_.clock->start([this] { return _poll(); });
}

PtSessionWatchNotifier::~PtSessionWatchNotifier() {
    *alive_ = false;
}

void PtSessionWatchNotifier::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        printToStdout(QString::fromStdString(line));
}

QCoro::Task<void> PtSessionWatchNotifier::_poll() {
    if (busy_)
        co_return; // the previous poll still waits: this tick is dropped, not queued
    busy_ = true;
    const std::shared_ptr<bool> alive = alive_;

    // Exactly "Pro Tools": a pattern would also take any process whose name holds the words.
    // A named list: a braced one across the co_await trips GCC's coroutine frames.
    std::vector<std::string> arguments{"-x", "Pro Tools"};
    const CommandRun pgrep =
        co_await runCommand("pgrep", std::move(arguments), options_.commandLimit);
    if (!*alive)
        co_return;
    if (pgrep.failure) {
        if (!commandFailed_)
            log("[SessionWatch] cannot tell whether Pro Tools runs: " + *pgrep.failure);
        commandFailed_ = true;
        busy_ = false;
        co_return;
    }
    commandFailed_ = false;
    const bool running = !common::trim(pgrep.output, common::ascii_white_space).empty();

    try {
        OrderedJson session = OrderedJson::object();
        bool clearSession = false;
        if (running) {
            std::optional<std::string> failure;
            try {
                session = co_await pstl_.getCurrentSession();
            } catch (const std::exception& e) {
                failure = e.what();
            }
            if (!*alive)
                co_return;
            if (!failure) {
                noSessionPolls_ = 0;
            } else if (failure->find("NoOpenedSession") != std::string::npos) {
                // One such answer may come while a session is being opened: two in a row
                // mean it is closed.
                ++noSessionPolls_;
                clearSession = noSessionPolls_ >= 2;
            } else {
                noSessionPolls_ = 0; // busy or slow: what is known stays
            }
        } else {
            noSessionPolls_ = 0;
        }

        const ProToolsPollResult result =
            evaluateProToolsPoll(misses_, lastSessionPath_, running, session);
        misses_ = result.misses;
        if (result.lastSessionPath)
            lastSessionPath_ = *result.lastSessionPath;

        std::optional<PtSessionState> next;
        if (running) {
            PtSessionState::Changes changes;
            changes.proToolsRunning = true;
            if (clearSession) {
                changes.sessionName = "";
                changes.sessionPath = "";
            }
            if (result.sessionName)
                changes.sessionName = result.sessionName;
            if (result.sessionPath)
                changes.sessionPath = result.sessionPath;
            if (result.changedSession)
                changes.changedSession = true;
            next = value().copyWith(changes);
        } else if (result.sessionName == proToolsClosedMarker) {
            // Missing for one or two polls still counts as running: it may be restarting.
            next =
                value().copyWith({.proToolsRunning = false, .sessionName = "", .sessionPath = ""});
        }
        // Listeners are told of every poll that decides the state, changed or not.
        if (next)
            setState(std::move(*next));
    } catch (...) {
    }
    if (*alive)
        busy_ = false;
}

} // namespace mirelo
