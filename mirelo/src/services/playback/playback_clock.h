#pragma once

#include <QElapsedTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mirelo {

// A running timer; dropping it cancels it.
class PlaybackTimer {
public:
    virtual ~PlaybackTimer() = default;
};

// The time and the timers playback runs on. The application uses the wall clock and Qt's
// timers; tests and the benchmark use a virtual clock they advance by hand, so every timed
// behaviour of the player runs without waiting.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;

    // A monotonic time; only differences mean anything.
    virtual std::chrono::microseconds now() const = 0;
    // Calls `fire` once after `delay`, unless the handle is dropped first.
    virtual std::unique_ptr<PlaybackTimer> singleShot(std::chrono::milliseconds delay,
                                                      std::function<void()> fire) = 0;
    // Calls `fire` every `interval` until the handle is dropped.
    virtual std::unique_ptr<PlaybackTimer> periodic(std::chrono::milliseconds interval,
                                                    std::function<void()> fire) = 0;
};

// The wall clock and QTimer on the calling thread's event loop.
class WallPlaybackClock : public PlaybackClock {
public:
    WallPlaybackClock();

    std::chrono::microseconds now() const override;
    std::unique_ptr<PlaybackTimer> singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> fire) override;
    std::unique_ptr<PlaybackTimer> periodic(std::chrono::milliseconds interval,
                                            std::function<void()> fire) override;

private:
    QElapsedTimer elapsed_;
};

// A clock that stands still until advanced. Advancing fires every timer that falls due on the
// way, in time order, with now() at the timer's due time while it fires. Timers due at the same
// time fire in the order they were started or, periodic ones, last re-armed.
class VirtualClock : public PlaybackClock {
public:
    VirtualClock() = default;
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    std::chrono::microseconds now() const override { return now_; }
    std::unique_ptr<PlaybackTimer> singleShot(std::chrono::milliseconds delay,
                                              std::function<void()> fire) override;
    std::unique_ptr<PlaybackTimer> periodic(std::chrono::milliseconds interval,
                                            std::function<void()> fire) override;

    void advance(std::chrono::microseconds time);
    // Timers still running.
    std::size_t pendingTimers() const;

private:
    struct Entry;
    class Handle;
    std::unique_ptr<PlaybackTimer> add(std::chrono::microseconds delay,
                                       std::chrono::microseconds interval,
                                       std::function<void()> fire);

    std::chrono::microseconds now_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

} // namespace mirelo
