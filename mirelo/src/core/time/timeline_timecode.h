#pragma once

#include "core/model/media_type.h"
#include "core/time/sample_conversion_operations.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace mirelo {

// How the timeline shows time: positions shifted by the project's start timecode, the tick
// intervals of the ruler and the grid, and the texts of labels, cards and the readout.

// The rate frames are counted at: a rate below 1 (or not a number) cannot count frames and is
// read as 25, as the project model does when an AAF gives none.
double countingFps(double fps);

// The four fields of a start timecode "hh:mm:ss:ff", each read as an integer (0 where one is
// not a number); none unless the text splits into exactly four fields at ":".
std::optional<std::array<int, 4>> startTimecodeFields(const QString& timecodeStart);

// The start timecode as a sample offset: whole seconds times the rate plus the frames'
// samples rounded to the nearest one; 0 for a text that is not four fields.
Samples timecodeStartSamples(const QString& timecodeStart, int sampleRate, double fps);

// The label of a timeline sample: the sample shifted by the start offset, counted in whole
// frames of the second at the exact rate (23.976 runs 0 to 23), a frame starting at the sample
// nearest its exact start; hours not wrapped.
Timecode timelineTimecode(Samples sample, Samples startOffset, int sampleRate, double fps);

// The intervals of the ruler's ticks, labels and the grid's lines at a zoom of
// `pixelsPerSecond`.
struct TickIntervals {
    int majorSeconds = 0;
    double midSeconds = 0;
    double minorSeconds = 0;
    double fineSeconds = 0;
    double labelSeconds = 0;
    bool showMid = false;
    bool showMinor = false;
    bool showFine = false;

    static TickIntervals fromZoom(double pixelsPerSecond);
    friend bool operator==(const TickIntervals&, const TickIntervals&) = default;
};

// Whether `t` lies within 1e-9 of a multiple of `step` (a positive step).
bool nearMultiple(double t, double step);

// Calls `at(t)` for t = k × step (k ≥ 0) between `from` and `to`, and never past `end`: the
// marks of a visible span only, however long the timeline.
template <class At> void forEachStep(double step, double from, double to, double end, At at) {
    if (!(step > 0) || !(end >= 0))
        return;
    const double first = std::max(0.0, std::floor(from / step));
    const double last = std::min(std::floor(end / step + 1e-9), std::ceil(to / step));
    for (double k = first; k <= last; ++k) {
        const double t = k * step;
        if (t <= end + 1e-9)
            at(t);
    }
}

// The time readout's fields: the playhead's seconds from the start timecode, split into whole
// hours, minutes and seconds and the milliseconds, with the rounded frame rate.
struct TimeDisplay {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
    int fps = 25;

    // The frame within the second, from the milliseconds, in 0 .. fps - 1.
    int frame() const;
    // "HH:MM:SS:FF", hours with more digits past 99.
    QString text() const;

    // `fps` is the project's rate, rounded here to the nearest whole number.
    static TimeDisplay at(double playheadSeconds, double startOffsetSeconds, double fps);
    friend bool operator==(const TimeDisplay&, const TimeDisplay&) = default;
};

} // namespace mirelo
