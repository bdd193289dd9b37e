/*
 * Supplies playback with time and timers, either real or simulated. The wall clock reads an
 * elapsed timer and wraps a QTimer in each handle. The virtual clock keeps a list of entries
 * shared with the handles it gives out: dropping a handle only marks its entry dead, and advance()
 * sweeps dead entries, moves the time to the next due entry and calls it, until none is due by the
 * target.
 */
#include "services/playback/playback_clock.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace mirelo {
namespace {

// Dropped often from inside its own callback (a stop cancels the timer that called it), so the
// QTimer is stopped at once and deleted once the event loop is back.
class QtTimer : public PlaybackTimer {
public:
    QtTimer(std::chrono::milliseconds interval, bool singleShot, std::function<void()> fire)
        : timer_(new QTimer) {
        timer_->setSingleShot(singleShot);
        timer_->setInterval(interval);
        // Qt's default coarse timers may be off by about 5% of the interval, too loose for
        // playhead ticks.
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_, &QTimer::timeout, std::move(fire));
        timer_->start();
    }
    ~QtTimer() override {
        timer_->stop();
        timer_->deleteLater();
    }
    QtTimer(const QtTimer&) = delete;
    QtTimer& operator=(const QtTimer&) = delete;

private:
    QTimer* timer_;
};

} // namespace

WallPlaybackClock::WallPlaybackClock() {
    elapsed_.start();
}

std::chrono::microseconds WallPlaybackClock::now() const {
    return std::chrono::microseconds(elapsed_.nsecsElapsed() / 1000);
}

std::unique_ptr<PlaybackTimer> WallPlaybackClock::singleShot(std::chrono::milliseconds delay,
                                                             std::function<void()> fire) {
    return std::make_unique<QtTimer>(delay, true, std::move(fire));
}

std::unique_ptr<PlaybackTimer> WallPlaybackClock::periodic(std::chrono::milliseconds interval,
                                                           std::function<void()> fire) {
    return std::make_unique<QtTimer>(interval, false, std::move(fire));
}

struct VirtualClock::Entry {
    std::chrono::microseconds due;
    std::chrono::microseconds interval; // zero: fires once
    std::uint64_t order;
    std::function<void()> fire;
    bool alive = true;
};

class VirtualClock::Handle : public PlaybackTimer {
public:
    explicit Handle(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    // Leaves the clock's list alone, so a callback can drop handles while advance() is running.
    ~Handle() override { entry_->alive = false; }

private:
    std::shared_ptr<Entry> entry_;
};

VirtualClock::~VirtualClock() = default;

std::unique_ptr<PlaybackTimer> VirtualClock::singleShot(std::chrono::milliseconds delay,
                                                        std::function<void()> fire) {
    return add(delay, std::chrono::microseconds(0), std::move(fire));
}

std::unique_ptr<PlaybackTimer> VirtualClock::periodic(std::chrono::milliseconds interval,
                                                      std::function<void()> fire) {
    // A zero interval would never let time move on.
    return add(interval,
               std::max<std::chrono::microseconds>(interval, std::chrono::milliseconds(1)),
               std::move(fire));
}

std::unique_ptr<PlaybackTimer> VirtualClock::add(std::chrono::microseconds delay,
                                                 std::chrono::microseconds interval,
                                                 std::function<void()> fire) {
    // A negative delay counts as zero. Inside a callback now_ is the firing timer's due time, so
    // chained timers add up exactly.
    auto entry = std::make_shared<Entry>(Entry{now_ + std::max(delay, std::chrono::microseconds(0)),
                                               interval, nextOrder_++, std::move(fire)});
    entries_.push_back(entry);
    return std::make_unique<Handle>(std::move(entry));
}

void VirtualClock::advance(std::chrono::microseconds time) {
    const std::chrono::microseconds target = now_ + time;
    for (;;) {
        // Swept each round, since the last callback may have dropped any handle.
        std::erase_if(entries_, [](const auto& e) { return !e->alive; });
        std::shared_ptr<Entry> next;
        // With a one-shot at 10 ms and a 4 ms period, advancing by 10 ms fires at 4, 8 and 10.
        for (const auto& e : entries_) {
            if (e->due <= target &&
                (!next || e->due < next->due || (e->due == next->due && e->order < next->order)))
                next = e;
        }
        if (!next)
            break;
        now_ = std::max(now_, next->due);
        if (next->interval.count() > 0) {
            // Re-armed before the call and from the due time, so periods don't drift and a handle
            // dropped in the callback still ends the timer. The new order number puts it behind
            // timers already waiting for that instant.
            next->due += next->interval;
            next->order = nextOrder_++;
        } else {
            // Dead before it fires, so pendingTimers() called from the callback no longer counts
            // it.
            next->alive = false;
        }
        // A copy: the callback may drop its own timer.
        const std::function<void()> fire = next->fire;
        fire();
    }
    // Covers the rest of the span after the last due timer.
    now_ = target;
}

std::size_t VirtualClock::pendingTimers() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->alive; }));
}

} // namespace mirelo
