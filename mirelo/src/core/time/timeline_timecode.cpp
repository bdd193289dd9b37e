#include "core/time/timeline_timecode.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace mirelo {

namespace {

constexpr double fallbackFps = 25.0;
constexpr double epsilon = 1e-9;
// A start offset past this (some 6 000 years at 48 kHz) is no timecode.
constexpr double maxOffset = 1e16;

// The remainder of t ÷ x taken in 0 .. x, for negative t too.
double positiveMod(double t, double x) {
    const double r = std::fmod(t, x);
    return r < 0 ? r + x : r;
}

// A whole part that fits an int, whatever the double holds.
int clampedInt(double value) {
    if (!(value == value))
        return 0;
    return int(std::clamp(value, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

} // namespace

double countingFps(double fps) {
    return fps >= 1 && std::isfinite(fps) ? fps : fallbackFps;
}

std::optional<std::array<int, 4>> startTimecodeFields(const QString& timecodeStart) {
    const QStringList parts = timecodeStart.split(u':');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> fields{};
    for (int i = 0; i < 4; ++i)
        fields[std::size_t(i)] = parts.at(i).toInt(); // 0 when not a number
    return fields;
}

Samples timecodeStartSamples(const QString& timecodeStart, int sampleRate, double fps) {
    const auto fields = startTimecodeFields(timecodeStart);
    if (!fields || sampleRate <= 0)
        return 0;
    const auto [hours, minutes, seconds, frames] = *fields;
    // In doubles, exact for any real start; fields of any size stay inside the sample type.
    const double offset = (hours * 3600.0 + minutes * 60.0 + seconds) * sampleRate +
                          std::round(frames / countingFps(fps) * sampleRate);
    return Samples(std::clamp(offset, -maxOffset, maxOffset));
}

Timecode timelineTimecode(Samples sample, Samples startOffset, int sampleRate, double fps) {
    const Samples position = sample + startOffset;
    if (sampleRate <= 0 || sampleRate > std::numeric_limits<int>::max() / 2)
        return samplesToTimecode(position, sampleRate, countingFps(fps));
    // A frame starts at the sample nearest its exact start, where a marker on it lies: counted
    // from the middle of the sample (in half samples), a marker on frame 29 at 29.97 fps
    // (46 446.4 samples at 48 kHz, stored as 46 446) is not read as frame 28.
    return samplesToTimecode(2 * position + 1, 2 * sampleRate, countingFps(fps));
}

TickIntervals TickIntervals::fromZoom(double p) {
    struct Row {
        double above; // the row holds while p is above this
        int major;
        int d, a, b;
    };
    static constexpr Row rows[] = {
        {400, 1, 10, 2, 5}, {200, 1, 4, 2, 2}, {100, 2, 4, 2, 2}, {50, 5, 5, 2, 2},
        {25, 10, 5, 2, 2},  {12, 15, 3, 5, 2}, {6, 30, 3, 2, 5},  {3, 60, 4, 3, 5},
    };
    static constexpr Row widest{0, 120, 4, 2, 3};
    Row row = widest;
    for (const Row& candidate : rows) {
        if (p > candidate.above) {
            row = candidate;
            break;
        }
    }
    TickIntervals intervals;
    intervals.majorSeconds = row.major;
    intervals.midSeconds = double(row.major) / row.d;
    intervals.minorSeconds = intervals.midSeconds / row.a;
    intervals.fineSeconds = intervals.minorSeconds / row.b;
    static constexpr double labelSteps[] = {0.5, 1,   2,   5,   10,   15,  30,
                                            60,  120, 300, 600, 1800, 3600};
    intervals.labelSeconds = 3600;
    for (const double step : labelSteps) {
        if (step * p >= 90) {
            intervals.labelSeconds = step;
            break;
        }
    }
    intervals.showMid = p * intervals.midSeconds > 6;
    intervals.showMinor = row.a > 1 && p * intervals.minorSeconds > 3;
    intervals.showFine = row.b > 1 && p * intervals.fineSeconds > 2;
    return intervals;
}

bool nearMultiple(double t, double step) {
    const double r = positiveMod(t, step);
    return r < epsilon || r > step - epsilon;
}

int TimeDisplay::frame() const {
    return std::clamp(milliseconds * fps / 1000, 0, std::max(fps - 1, 0));
}

QString TimeDisplay::text() const {
    return Timecode{hours, minutes, seconds, frame()}.format();
}

TimeDisplay TimeDisplay::at(double playheadSeconds, double startOffsetSeconds, double fps) {
    const double x = playheadSeconds + startOffsetSeconds;
    TimeDisplay display;
    display.hours = clampedInt(std::trunc(x / 3600));
    display.minutes = clampedInt(std::trunc(positiveMod(x, 3600) / 60));
    display.seconds = clampedInt(std::floor(positiveMod(x, 60)));
    display.milliseconds = clampedInt(std::floor(positiveMod(x * 1000, 1000)));
    display.fps = clampedInt(std::round(countingFps(fps)));
    return display;
}

} // namespace mirelo
