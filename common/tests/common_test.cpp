// The shared helpers: UTF-8 checks and repair at the edges of what is well-formed, byte order,
// trimming and case.
#include "common/json_depth.hpp"
#include "common/little_endian.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

namespace common {
namespace {

// For a valid row `lossy` equals `bytes`, since repair must leave well-formed text alone.
struct Utf8Case {
    const char* name;
    std::string_view bytes;
    bool valid;
    std::string_view lossy;
};

TEST(Utf8, ValidityAndRepair) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length, so "a\0b" stays three bytes instead of ending at the
    // NUL. Replacement counts follow the longest valid prefix: 90 can never follow F4, so that row
    // gives four marks, one per byte, while E8 8A is a proper start and gives a single mark for
    // both.
    const Utf8Case cases[] = {
        {"empty", ""sv, true, ""sv},
        {"ASCII with a NUL", "a\0b"sv, true, "a\0b"sv},
        {"two, three and four bytes", "\xC3\xA9\xE8\x8A\xB1\xF0\x9F\x8E\xB5"sv, true,
         "\xC3\xA9\xE8\x8A\xB1\xF0\x9F\x8E\xB5"sv},
        {"highest code point", "\xF4\x8F\xBF\xBF"sv, true, "\xF4\x8F\xBF\xBF"sv},
        {"past U+10FFFF", "\xF4\x90\x80\x80"sv, false,
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"overlong slash", "\xC0\xAF"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"overlong three bytes", "\xE0\x80\xAF"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"surrogate", "\xED\xA0\x80"sv, false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},
        {"lone continuation", "a\x80z"sv, false, "a\xEF\xBF\xBDz"sv},
        // A cut sequence is one replacement, and the byte after it is read again.
        {"cut three-byte sequence", "\xE8\x8A!"sv, false, "\xEF\xBF\xBD!"sv},
        {"cut at the end", "ok\xF0\x9F\x8E"sv, false, "ok\xEF\xBF\xBD"sv},
        {"Latin-1 byte", "Sn\xFFre"sv, false, "Sn\xEF\xBF\xBDre"sv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
        EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.name;
        EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.bytes))) << c.name;
    }
}

TEST(Utf8, AppendEncodesEachLength) {
    std::string out;
    // One code point for each length from one to four bytes, then the highest one allowed.
    for (char32_t cp : {U'A', U'\u00E9', U'\u82B1', U'\U0001F3B5', U'\U0010FFFF'})
        append_utf8(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE8\x8A\xB1\xF0\x9F\x8E\xB5\xF4\x8F\xBF\xBF");
}

TEST(LittleEndian, ReadsAndWritesEveryWidth) {
    constexpr std::array<std::uint8_t, 8> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    // static_assert forces constant evaluation and so the byte-by-byte loop in read_le; the
    // run-time calls below take the memcpy path on a little-endian machine.
    static_assert(le16(bytes.data()) == 0x0201);
    static_assert(le32(bytes.data() + 4) == 0xF8070605u);
    static_assert(le64(bytes.data()) == 0xF807060504030201ull);
    const char text[] = "\xFF\xFE\x00\x80";
    EXPECT_EQ(le32(text), 0x8000FEFFu); // signed char input is not sign-extended

    std::array<std::uint8_t, 8> out{};
    write_le(out.data(), std::uint64_t{0xF807060504030201ull});
    EXPECT_EQ(out, bytes);
    // Writes EF at index 2 and BE at index 3, an offset that need not suit wider types.
    write_le(out.data() + 2, std::uint16_t{0xBEEF});
    EXPECT_EQ(le16(out.data() + 2), 0xBEEF);
}

TEST(Text, TrimLowerAndSystemErrors) {
    EXPECT_EQ(trim(" \t a b \t"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(trim("\n x\r\n", ascii_white_space), "x");
    EXPECT_EQ(trim("\nx"), "\nx"); // only spaces and tabs unless told
    // The bytes C3 89 lie outside A-Z and stay as they are, so only the T between them changes.
    EXPECT_EQ(ascii_lower("GZip, \xC3\x89T\xC3\x89"), "gzip, \xC3\x89t\xC3\x89");
    EXPECT_EQ(ascii_upper("deflate \xC3\xA9"), "DEFLATE \xC3\xA9");
    // The wording comes from strerror, so this expectation depends on the C library and the
    // locale.
    EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(JsonDepth, CountsArraysAndObjectsOutsideStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    };
    // Nests exactly 100,000 levels. A limit of 128 is passed at the 129th bracket, while a limit
    // of 100,000 is reached but not exceeded.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The object row nests object, array, object, array: four levels, so limit 4 holds and 3 does
    // not. In "]]]][" the unmatched closers must leave the depth at 0; an unsigned count going
    // below zero would wrap to a huge value and report the last bracket as too deep.
    for (const Case& c : std::vector<Case>{
             {"", 0, false},
             {"1", 0, false},
             {"[]", 0, true},
             {"[]", 1, false},
             {R"({"a": [{"b": []}]})", 4, false},
             {R"({"a": [{"b": []}]})", 3, true},
             {R"(["[[[[", "\"[[["])", 1, false},
             {"[][][][]", 1, false},
             {"]]]][", 1, false},
             {deep, 128, true},
             {deep, 100000, false},
         }) {
        // Cut to 40 characters so that a failure does not print the 200,000-character text.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(json_nests_deeper_than(c.text, c.limit), c.deeper);
    }
}

} // namespace
} // namespace common
