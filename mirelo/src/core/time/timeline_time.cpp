#include "core/time/timeline_time.h"

#include <limits>

namespace mirelo {

namespace {

__extension__ typedef __int128 Wide;

// Quotients rounded toward minus infinity and plus infinity, for a positive divisor.
Wide floorDiv(Wide a, Wide b) {
    const Wide q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
Wide ceilDiv(Wide a, Wide b) {
    const Wide q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

// Positions that do not fit in 64 bits saturate rather than wrap.
Samples saturate(Wide value) {
    constexpr Samples high = std::numeric_limits<Samples>::max();
    constexpr Samples low = std::numeric_limits<Samples>::min();
    return value > high ? high : value < low ? low : static_cast<Samples>(value);
}

} // namespace

Samples TimelineTime::ceilAt(int sampleRate) const {
    return saturate(ceilDiv(Wide{samples_} * sampleRate, rate_));
}

Samples TimelineTime::roundAt(int sampleRate) const {
    const Wide scaled = Wide{samples_} * sampleRate;
    // Half away from zero: floor(x + 1/2) above zero, its mirror below.
    const Wide twice = 2 * scaled;
    return saturate(scaled >= 0 ? floorDiv(twice + rate_, 2 * Wide{rate_})
                                : -floorDiv(-twice + rate_, 2 * Wide{rate_}));
}

Samples TimelineTime::nextMinuteAt(int sampleRate) const {
    const Wide minutes = ceilDiv(samples_, Wide{rate_} * 60);
    return saturate(minutes * 60 * sampleRate);
}

std::strong_ordering operator<=>(const TimelineTime& a, const TimelineTime& b) {
    return Wide{a.samples_} * b.rate_ <=> Wide{b.samples_} * a.rate_;
}

} // namespace mirelo
