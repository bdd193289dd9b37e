#include "aaf/values.hpp"

#include "common/little_endian.hpp"

#include "numeric.hpp"

#include "vellum/names.hpp"

#include <fmt/format.h>

namespace weaver::aaf {
namespace {

// An indirect value: byte order, the 16-byte identifier of its type, then the value. The
// types are told apart by the first bytes of their identifiers.
constexpr std::size_t indirect_header = 17;
struct IndirectType {
    std::uint8_t b2, b3;
};
constexpr IndirectType type_string{2, 0x10};
constexpr IndirectType type_int32{7, 1};
constexpr IndirectType type_int64{7, 2};

std::uint64_t le_bytes(std::span<const std::uint8_t> v, std::size_t at, std::size_t n) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < n; ++i)
        out |= std::uint64_t(v[at + i]) << (8 * i);
    return out;
}

// %XX with two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_digit(s[i + 1]);
            const int lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

std::optional<std::string> indirect_value_text(const AafProperty* value) {
    if (!value || value->data.size() < indirect_header || value->data[1] != 0)
        return std::nullopt;
    const auto& v = value->data;
    const std::size_t size = v.size() - indirect_header;
    auto is = [&](IndirectType t) { return v[2] == t.b2 && v[3] == t.b3; };
    if (is(type_string)) {
        std::string text = utf16_to_string(std::span(v).subspan(indirect_header));
        return text.empty() ? std::nullopt : std::optional(std::move(text));
    }
    if (is(type_int32) && size >= 4)
        return std::to_string(static_cast<std::int32_t>(le_bytes(v, indirect_header, 4)));
    if (is(type_int64) && size >= 8)
        return std::to_string(static_cast<std::int64_t>(le_bytes(v, indirect_header, 8)));
    return std::nullopt;
}

std::optional<std::string> text_value(const AafProperty& p) {
    const auto& d = p.data;
    if (p.stored_form != stored_form::data || d.size() < 4 || d.size() % 2 != 0)
        return std::nullopt;
    const std::size_t units = d.size() / 2;
    if (le_bytes(d, d.size() - 2, 2) != 0)
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < units; ++i) {
        const auto u = le_bytes(d, 2 * i, 2);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return std::nullopt; // also a 0 before the end
    }
    std::string text = utf16_to_string(d);
    if (text.find("\xEF\xBF\xBD") != std::string::npos) // an unpaired surrogate: not text
        return std::nullopt;
    return text;
}

std::string url_to_path(std::string_view url) {
    // A host other than the local one names a share on that machine: //host/share/... as a
    // UNC path, never a path relative to wherever the reader runs.
    std::string_view share;
    if (url.substr(0, 7) == "file://") {
        url.remove_prefix(7);
        if (url.substr(0, 10) == "localhost/")
            url.remove_prefix(9);
        else if (!url.empty() && url.front() != '/')
            share = "//";
    }
    std::string decoded = percent_decode(url);
    return std::string(share) + (vellum::to_utf16(decoded).ok() ? decoded : std::string(url));
}

std::string timestamp_text(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = object.property(pid);
    if (!p || p->data.size() < 8)
        return {};
    const auto& d = p->data;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", common::le16(d.data()), d[2], d[3],
                       d[4], d[5], d[6]);
}

} // namespace weaver::aaf
