// Small ASCII text helpers and the text of an operating-system error.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

constexpr std::string_view spaces_and_tabs = " \t";
constexpr std::string_view ascii_white_space = " \t\n\r\v\f";

// The text without any of the given characters at either end.
constexpr std::string_view trim(std::string_view s, std::string_view chars = spaces_and_tabs) {
    const auto first = s.find_first_not_of(chars);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

// A-Z become a-z (a-z become A-Z); every other byte stays, so UTF-8 text passes through.
inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}
inline std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// "[a, b, c]", as log lines write lists of names.
inline std::string bracketed(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += items[i];
    }
    return out + "]";
}

// The text between double quotes, as log lines write names.
inline std::string in_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

// The system's text for an errno value and the number itself: "No such file or directory
// (os error 2)".
inline std::string system_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// A decimal integer with an optional sign and nothing around it ("+12", "-3"); none when the
// text holds anything else or the value does not fit in 64 bits.
inline std::optional<std::int64_t> parse_int64(std::string_view s) {
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    if (s.empty() || s.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

} // namespace common
