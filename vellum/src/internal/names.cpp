#include "vellum/names.hpp"

#include "common.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>
#include <unordered_map>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace vellum {
namespace {

// Characters compared as something other than the first character of their full upper-case
// mapping: those whose upper case is several characters (compared as their simple upper
// case, or themselves), and the characters that received upper-case partners in Unicode
// 16.0, which keep comparing as themselves so that existing files stay in order.
// clang-format off
constexpr std::pair<char32_t, char32_t> name_fold_table[] = {
    {0x00DF, 0x00DF}, {0x0149, 0x0149}, {0x01F0, 0x01F0}, {0x0390, 0x0390}, {0x03B0, 0x03B0},
    {0x0587, 0x0587}, {0x1E96, 0x1E96}, {0x1E97, 0x1E97}, {0x1E98, 0x1E98}, {0x1E99, 0x1E99},
    {0x1E9A, 0x1E9A}, {0x1F50, 0x1F50}, {0x1F52, 0x1F52}, {0x1F54, 0x1F54}, {0x1F56, 0x1F56},
    {0x1F80, 0x1F88}, {0x1F81, 0x1F89}, {0x1F82, 0x1F8A}, {0x1F83, 0x1F8B}, {0x1F84, 0x1F8C},
    {0x1F85, 0x1F8D}, {0x1F86, 0x1F8E}, {0x1F87, 0x1F8F}, {0x1F88, 0x1F88}, {0x1F89, 0x1F89},
    {0x1F8A, 0x1F8A}, {0x1F8B, 0x1F8B}, {0x1F8C, 0x1F8C}, {0x1F8D, 0x1F8D}, {0x1F8E, 0x1F8E},
    {0x1F8F, 0x1F8F}, {0x1F90, 0x1F98}, {0x1F91, 0x1F99}, {0x1F92, 0x1F9A}, {0x1F93, 0x1F9B},
    {0x1F94, 0x1F9C}, {0x1F95, 0x1F9D}, {0x1F96, 0x1F9E}, {0x1F97, 0x1F9F}, {0x1F98, 0x1F98},
    {0x1F99, 0x1F99}, {0x1F9A, 0x1F9A}, {0x1F9B, 0x1F9B}, {0x1F9C, 0x1F9C}, {0x1F9D, 0x1F9D},
    {0x1F9E, 0x1F9E}, {0x1F9F, 0x1F9F}, {0x1FA0, 0x1FA8}, {0x1FA1, 0x1FA9}, {0x1FA2, 0x1FAA},
    {0x1FA3, 0x1FAB}, {0x1FA4, 0x1FAC}, {0x1FA5, 0x1FAD}, {0x1FA6, 0x1FAE}, {0x1FA7, 0x1FAF},
    {0x1FA8, 0x1FA8}, {0x1FA9, 0x1FA9}, {0x1FAA, 0x1FAA}, {0x1FAB, 0x1FAB}, {0x1FAC, 0x1FAC},
    {0x1FAD, 0x1FAD}, {0x1FAE, 0x1FAE}, {0x1FAF, 0x1FAF}, {0x1FB2, 0x1FB2}, {0x1FB3, 0x1FBC},
    {0x1FB4, 0x1FB4}, {0x1FB6, 0x1FB6}, {0x1FB7, 0x1FB7}, {0x1FBC, 0x1FBC}, {0x1FC2, 0x1FC2},
    {0x1FC3, 0x1FCC}, {0x1FC4, 0x1FC4}, {0x1FC6, 0x1FC6}, {0x1FC7, 0x1FC7}, {0x1FCC, 0x1FCC},
    {0x1FD2, 0x1FD2}, {0x1FD3, 0x1FD3}, {0x1FD6, 0x1FD6}, {0x1FD7, 0x1FD7}, {0x1FE2, 0x1FE2},
    {0x1FE3, 0x1FE3}, {0x1FE4, 0x1FE4}, {0x1FE6, 0x1FE6}, {0x1FE7, 0x1FE7}, {0x1FF2, 0x1FF2},
    {0x1FF3, 0x1FFC}, {0x1FF4, 0x1FF4}, {0x1FF6, 0x1FF6}, {0x1FF7, 0x1FF7}, {0x1FFC, 0x1FFC},
    {0xFB00, 0xFB00}, {0xFB01, 0xFB01}, {0xFB02, 0xFB02}, {0xFB03, 0xFB03}, {0xFB04, 0xFB04},
    {0xFB05, 0xFB05}, {0xFB06, 0xFB06}, {0xFB13, 0xFB13}, {0xFB14, 0xFB14}, {0xFB15, 0xFB15},
    {0xFB16, 0xFB16}, {0xFB17, 0xFB17},
    // Unicode 16.0 partners, folded to themselves.
    {0x019B, 0x019B}, {0x0264, 0x0264}, {0x1C8A, 0x1C8A}, {0xA7CD, 0xA7CD}, {0xA7DB, 0xA7DB},
    {0x10D70, 0x10D70}, {0x10D71, 0x10D71}, {0x10D72, 0x10D72}, {0x10D73, 0x10D73},
    {0x10D74, 0x10D74}, {0x10D75, 0x10D75}, {0x10D76, 0x10D76}, {0x10D77, 0x10D77},
    {0x10D78, 0x10D78}, {0x10D79, 0x10D79}, {0x10D7A, 0x10D7A}, {0x10D7B, 0x10D7B},
    {0x10D7C, 0x10D7C}, {0x10D7D, 0x10D7D}, {0x10D7E, 0x10D7E}, {0x10D7F, 0x10D7F},
    {0x10D80, 0x10D80}, {0x10D81, 0x10D81}, {0x10D82, 0x10D82}, {0x10D83, 0x10D83},
    {0x10D84, 0x10D84}, {0x10D85, 0x10D85},
};
// clang-format on
static_assert(std::size(name_fold_table) == 129);

const std::unordered_map<char32_t, char32_t>& fold_map() {
    static const std::unordered_map<char32_t, char32_t> map(std::begin(name_fold_table),
                                                            std::end(name_fold_table));
    return map;
}

// Upper case as of Unicode 17.0. The system's ICU may be older: the pairs added in 17.0
// are supplied here.
char32_t unicode17_upper(char32_t c) {
    switch (c) {
    case 0xA7CF:
        return 0xA7CE;
    case 0xA7D3:
        return 0xA7D2;
    case 0xA7D5:
        return 0xA7D4;
    default:
        break;
    }
    if (c >= 0x16EBB && c <= 0x16ED3)
        return c - (0x16EBB - 0x16EA0);
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

// Next scalar value of well-formed or ill-formed UTF-16 (a lone surrogate is one step).
char32_t next_char(std::u16string_view s, std::size_t& i) {
    UChar32 c;
    U16_NEXT(s.data(), i, s.size(), c);
    return static_cast<char32_t>(c);
}

} // namespace

char32_t fold_upper(char32_t c) {
    const auto& map = fold_map();
    if (auto it = map.find(c); it != map.end())
        return it->second;
    return unicode17_upper(c);
}

std::strong_ordering compare_names(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return a.size() <=> b.size();
    // ASCII units are whole characters with a one-step fold: they are compared in place
    // (the directory check compares every pair of siblings at opening); from the first
    // other unit on, character by character.
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        auto ca = static_cast<std::uint32_t>(a[i]);
        auto cb = static_cast<std::uint32_t>(b[i]);
        if ((ca | cb) >= 0x80)
            break;
        if (ca >= 'a' && ca <= 'z')
            ca -= 32;
        if (cb >= 'a' && cb <= 'z')
            cb -= 32;
        if (ca != cb)
            return ca <=> cb;
    }
    std::size_t j = i;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t fa = fold_upper(next_char(a, i));
        const std::uint32_t fb = fold_upper(next_char(b, j));
        if (fa != fb)
            return fa <=> fb;
    }
    if (i < a.size())
        return std::strong_ordering::greater;
    if (j < b.size())
        return std::strong_ordering::less;
    return std::strong_ordering::equal;
}

Result<void> validate_name(std::u16string_view name) {
    if (name.size() > 31)
        return Error::invalid_input(fmt::format(
            "Object name cannot be more than {} UTF-16 code units (was {})", 31, name.size()));
    // One pass over the name, one table look-up per unit (every entry of a file is checked
    // at opening); the message names the first of / \ : ! in that order.
    static constexpr std::string_view forbidden = "/\\:!";
    static constexpr auto bit_of = [] {
        std::array<std::uint8_t, 0x80> bits{};
        for (std::size_t k = 0; k < forbidden.size(); ++k)
            bits[static_cast<unsigned char>(forbidden[k])] = static_cast<std::uint8_t>(1u << k);
        return bits;
    }();
    unsigned found = 0;
    for (const char16_t c : name)
        if (c < 0x80)
            found |= bit_of[c];
    if (found != 0)
        return Error::invalid_input(fmt::format("Object name cannot contain {} character",
                                                forbidden[std::countr_zero(found)]));
    return {};
}

Result<std::vector<std::string>> name_chain(std::string_view path) {
    // A leading slash names the root, which is where a relative path starts too.
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view comp = path.substr(start, end - start);
        start = end + 1;
        if (comp.empty() || comp == ".")
            continue;
        if (comp == "..") {
            if (names.empty())
                return Error::invalid_input("Invalid path (must be within root)");
            names.pop_back();
            continue;
        }
        if (!common::is_valid_utf8(comp))
            return Error::invalid_input("Non UTF-8 path");
        names.emplace_back(comp);
    }
    return names;
}

std::string join_path(std::span<const std::string> names) {
    std::string path = "/";
    for (const auto& name : names) {
        if (!name.empty() && name.front() == '/') {
            path = name;
            continue;
        }
        if (path.empty() || path.back() != '/')
            path += '/';
        path += name;
    }
    return path;
}

Result<std::u16string> to_utf16(std::string_view s) {
    if (!common::is_valid_utf8(s))
        return Error::invalid_input("Non UTF-8 path");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        UChar32 cp;
        U8_NEXT_UNSAFE(bytes, i, cp);
        char16_t units[U16_MAX_LENGTH];
        std::size_t n = 0;
        U16_APPEND_UNSAFE(units, n, cp);
        out.append(units, n);
    }
    return out;
}

std::string to_utf8(std::u16string_view s) {
    std::string out;
    to_utf8(s, out);
    return out;
}

void to_utf8(std::u16string_view s, std::string& out) {
    // Names are mostly ASCII: such a name is copied unit by unit into place, in one pass
    // that notes any other unit on the way (a walk converts every name).
    out.resize(s.size());
    char16_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        seen |= s[i];
        out[i] = static_cast<char>(s[i]);
    }
    if (seen < 0x80)
        return;
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] < 0x80) {
            out.push_back(static_cast<char>(s[i++]));
            continue;
        }
        const char32_t cp = next_char(s, i);
        common::append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
    }
}

} // namespace vellum
