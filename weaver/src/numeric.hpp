// Conversions of reals read from files into integers, shared by the parser and the writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace weaver {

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

} // namespace weaver
