// Integer arithmetic on values read from files, shared by the parser and the writer: every
// sum saturates and every rate conversion is exact, so no input can overflow or drift.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace weaver {

__extension__ typedef __int128 int128;

// A real as a signed 64-bit integer: cut toward zero, saturating at the limits, NaN as 0.
inline std::int64_t saturate_i64(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// A rate read as a real as an unsigned 32-bit count: cut toward zero, 0 for anything not
// above 0 (NaN too), saturating at the top.
inline std::uint32_t saturate_u32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

// A hexadecimal digit's value, or -1.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline std::int64_t saturate_i64(int128 v) {
    if (v > std::numeric_limits<std::int64_t>::max())
        return std::numeric_limits<std::int64_t>::max();
    if (v < std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
    return saturate_i64(static_cast<int128>(a) + b);
}
inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
    return saturate_i64(static_cast<int128>(a) - b);
}

// A rate as stored in the file (edit rates, frame rates): numerator over denominator.
struct Rational {
    std::int64_t num = 0;
    std::int64_t den = 1;

    bool positive() const { return num > 0 && den > 0; }
    double value() const { return den == 0 ? double(num) : double(num) / double(den); }
    friend bool operator==(const Rational& a, const Rational& b) {
        return static_cast<int128>(a.num) * b.den == static_cast<int128>(b.num) * a.den;
    }
};

// Positions and lengths in the edit units of a slot, and in samples at the session rate:
// distinct types, so that one cannot be added to the other unconverted.
template <class Tag> struct Count {
    std::int64_t value = 0;

    constexpr Count() = default;
    constexpr explicit Count(std::int64_t v) : value(v) {}
    friend Count operator+(Count a, Count b) { return Count(sat_add(a.value, b.value)); }
    friend Count operator-(Count a, Count b) { return Count(sat_sub(a.value, b.value)); }
    Count& operator+=(Count b) { return *this = *this + b; }
    Count& operator-=(Count b) { return *this = *this - b; }
    friend auto operator<=>(Count, Count) = default;
};
using EditUnits = Count<struct EditUnitsTag>;
using Samples = Count<struct SamplesTag>;

// num ÷ den rounded to the nearest integer, halves away from zero; den > 0.
inline int128 round_div(int128 num, int128 den) {
    return (num < 0 ? num - den / 2 : num + den / 2) / den;
}

// Edit units to samples at `sample_rate`: exact, cut toward zero only where the result is not
// whole, saturating. An edit rate that is not positive, or within one of the sample rate,
// counts samples already.
inline Samples to_samples(EditUnits units, Rational edit_rate, std::uint32_t sample_rate) {
    if (!edit_rate.positive() || std::fabs(edit_rate.value() - double(sample_rate)) <= 1.0)
        return Samples(units.value);
    // |units × rate × den| < 2^63 · 2^32 · 2^32: within 128 bits.
    const int128 num = static_cast<int128>(units.value) * sample_rate * edit_rate.den;
    return Samples(saturate_i64(num / edit_rate.num));
}

// Whole frames at `frame_rate` from the start to a sample position (toward zero for negative
// positions), the inverse of to_samples: a frame whose start was cut to a sample begins at that
// sample, so a position reaches frame f when it is at or after the sample f's start was cut
// to. 0 when either rate is not positive.
inline std::int64_t frames_of(std::int64_t samples, std::uint32_t sample_rate,
                              Rational frame_rate) {
    if (sample_rate == 0 || !frame_rate.positive())
        return 0;
    const bool negative = samples < 0;
    // (|samples| + 1) × num < 2^64 · 2^63 and den × rate < 2^95: within 128 bits.
    const int128 num =
        (negative ? -static_cast<int128>(samples) : static_cast<int128>(samples)) + 1;
    const int128 den = static_cast<int128>(frame_rate.den) * sample_rate;
    // The largest f with f × den < (|samples| + 1) × num.
    const int128 frames = (num * frame_rate.num + den - 1) / den - 1;
    return saturate_i64(negative ? -frames : frames);
}

// The same, rounded to the nearest frame (halves away from zero).
inline std::int64_t nearest_frames_of(std::int64_t samples, std::uint32_t sample_rate,
                                      Rational frame_rate) {
    if (sample_rate == 0 || !frame_rate.positive())
        return 0;
    return saturate_i64(round_div(static_cast<int128>(samples) * frame_rate.num,
                                  static_cast<int128>(frame_rate.den) * sample_rate));
}

} // namespace weaver
