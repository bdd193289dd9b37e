// Checking and repairing UTF-8 with ICU's decoding macros (header-only: link common_unicode).
// A sequence is well-formed as Unicode defines it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
#pragma once

#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

inline bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
inline void append_utf8(std::string& out, char32_t cp) {
    std::uint8_t buf[U8_MAX_LENGTH];
    std::size_t len = 0;
    U8_APPEND_UNSAFE(buf, len, cp);
    out.append(reinterpret_cast<const char*>(buf), len);
}

// The text with each ill-formed part (the longest prefix of a valid sequence, or else one byte)
// replaced by U+FFFD, the usual lossy decoding.
inline std::string utf8_lossy(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    std::size_t good = 0; // start of the well-formed run not yet copied
    std::size_t i = 0;
    while (i < n) {
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) {
            out.append(text.substr(good, start - good));
            out += "\xEF\xBF\xBD";
            good = i;
        }
    }
    out.append(text.substr(good));
    return out;
}

} // namespace common
