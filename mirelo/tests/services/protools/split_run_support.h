// Shared pieces of the split run's tests: its waits taken in virtual time.
#pragma once

#include "services/protools/split_engine.h"

#include <chrono>

namespace mirelo::test {

// The fixed waits of a run, not slept through.
inline SplitPause noSplitPause() {
    return [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
}

// A clock that moves only when waited on, by `elapsed`: the media folders settle at once.
inline MediaWaitClock virtualMediaClock(std::chrono::milliseconds& elapsed) {
    return {[&elapsed] { return std::chrono::steady_clock::time_point(elapsed); },
            [&elapsed](std::chrono::milliseconds wait) -> QCoro::Task<void> {
                elapsed += wait;
                co_return;
            }};
}

} // namespace mirelo::test
