#pragma once

#include "core/model/media_type.h"

#include <compare>
#include <cstdint>

namespace mirelo {

// A time on the common timeline of AAFs with different sample rates: a sample count at its
// own rate. Times are compared and carried to another rate exactly, in integers, so that a
// chained start never lands one sample late through a rounding error of a real number.
class TimelineTime {
public:
    TimelineTime() = default;
    TimelineTime(Samples samples, int sampleRate) : samples_(samples), rate_(sampleRate) {}

    // The position at another rate, rounded up to a whole sample.
    Samples ceilAt(int sampleRate) const;
    // The position at another rate, rounded to the nearest sample, halves away from zero.
    Samples roundAt(int sampleRate) const;
    // The first whole minute (counted from position 0) not before this time, at the rate.
    Samples nextMinuteAt(int sampleRate) const;

    friend std::strong_ordering operator<=>(const TimelineTime& a, const TimelineTime& b);
    friend bool operator==(const TimelineTime& a, const TimelineTime& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    Samples samples_ = 0;
    std::int64_t rate_ = 1;
};

} // namespace mirelo
