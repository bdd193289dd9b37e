// The clocks the player runs on: the virtual one of the tests and the benchmark, and the wall
// clock of the application, whose timers are often dropped from inside their own callback.
#include "services/playback/playback_clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirelo {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(VirtualClock, FiresDueTimersInTimeThenStartOrderAtTheirDueTime) {
    VirtualClock clock;
    std::vector<std::string> fired;
    auto note = [&](const char* name) {
        return [&, name] {
            fired.push_back(name + std::string("@") + std::to_string(clock.now().count() / 1000));
        };
    };
    std::unique_ptr<PlaybackTimer> tick = clock.periodic(milliseconds(16), note("tick"));
    const auto later = clock.singleShot(milliseconds(32), note("later"));
    const auto early = clock.singleShot(milliseconds(10), note("early"));
    std::unique_ptr<PlaybackTimer> dropped = clock.singleShot(milliseconds(20), note("dropped"));
    dropped.reset();
    clock.advance(milliseconds(40));
    // At 32 ms the single shot comes first: the tick was re-armed at 16 ms, after it.
    EXPECT_EQ(fired, (std::vector<std::string>{"early@10", "tick@16", "later@32", "tick@32"}));
    EXPECT_EQ(clock.now(), milliseconds(40));
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST(VirtualClock, ATimerDroppedInItsOwnCallbackFiresNoMore) {
    VirtualClock clock;
    int ticks = 0;
    std::unique_ptr<PlaybackTimer> tick;
    tick = clock.periodic(milliseconds(16), [&] {
        if (++ticks == 3)
            tick.reset();
    });
    clock.advance(milliseconds(200));
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(WallPlaybackClock, ATimerDroppedInItsOwnCallbackFiresNoMore) {
    WallPlaybackClock clock;
    int ticks = 0;
    QEventLoop loop;
    std::unique_ptr<PlaybackTimer> tick;
    tick = clock.periodic(milliseconds(1), [&] {
        if (++ticks == 3) {
            tick.reset();
            // Long enough for several more ticks, had the timer lived on.
            QTimer::singleShot(30, &loop, &QEventLoop::quit);
        }
    });
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit); // a bound, should it never settle
    loop.exec();
    EXPECT_EQ(ticks, 3);
    const microseconds before = clock.now();
    QCoreApplication::processEvents();
    EXPECT_GE(clock.now(), before);
}

} // namespace
} // namespace mirelo
