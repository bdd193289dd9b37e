#pragma once

#include "core/model/media_type.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace mirelo {

// A timecode label: hours, minutes, seconds and frames within the second. It carries no
// frame rate and no drop-frame flag; every conversion is given the rate it counts at.
struct Timecode {
    std::int64_t hours = 0; // not wrapped at 24
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t frames = 0; // not bounded by any frame rate

    // "HH:MM:SS:FF", ";" accepted for drop-frame notation; fields need no leading zeros.
    // None unless there are four integer fields with hours >= 0, minutes and seconds in
    // 0..59 and frames >= 0.
    static std::optional<Timecode> tryParse(QStringView text);

    // Every field at least two digits, always joined with ":" (also drop-frame labels).
    QString format() const;

    friend bool operator==(const Timecode&, const Timecode&) = default;
};

// A frame rate as the fraction it stands for: 29.97 is 30000/1001, 23.976 is 24000/1001,
// 25 is 25/1. Rates near neither a whole number nor one of the 1000/1001 rates are taken to
// the thousandth of a frame; anything not above zero is 0/1.
struct ExactFrameRate {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;

    friend bool operator==(const ExactFrameRate&, const ExactFrameRate&) = default;
};
ExactFrameRate exactFrameRate(double fps);

// Wall-clock time labelled directly (no pull-down, no drop-frame): frames are the started
// frames of the second at `fps`, at most ceil(fps) - 1. Counted in integers at the exact
// rate, so that no frame is read as the one before it.
Timecode samplesToTimecode(Samples samples, int sampleRate, double fps);

// The first sample that samplesToTimecode labels with the timecode, clamped to 0 .. 24 hours
// at the rate.
Samples timecodeToSamples(const Timecode& timecode, int sampleRate, double fps);

// The remainder of a division taken in 0 .. divisor - 1, for negative values too.
std::int64_t nonNegativeMod(std::int64_t value, std::int64_t divisor);

// The nominal rate of a frame rate: 30 for 29.97, 24 for 23.976, 60 for 59.94.
std::int64_t nominalFrameRate(double fps);

} // namespace mirelo
