// The dialect of the classification's regular expressions, case by case.
#include "core/support/regex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mirelo {
namespace {

struct SearchCase {
    const char* pattern;
    unsigned flags;
    const char* text;
    bool matches;
};

class RegexDialect : public ::testing::TestWithParam<SearchCase> {};

TEST_P(RegexDialect, Search) {
    const auto& c = GetParam();
    EXPECT_EQ(Regex(c.pattern, c.flags).search(c.text), c.matches)
        << c.pattern << " on \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexDialect,
    ::testing::Values(
        // `$` only at the very end: a trailing line end does not count as the end.
        SearchCase{"pop$", Regex::none, "2 pop", true},
        SearchCase{"pop$", Regex::none, "2 pop\n", false},
        // `.` never crosses a line end of any kind.
        SearchCase{"a.b", Regex::none, "a\nb", false},
        SearchCase{"a.b", Regex::none, "a\rb", false},
        SearchCase{"a.b", Regex::none, "a-b", true},
        // Unicode white space and letters.
        SearchCase{"a\\sb", Regex::none, "a\u00a0b", true},
        SearchCase{"a\\sb", Regex::none, "a\u2003b", true},
        SearchCase{"^\\w+$", Regex::none, "G\u00e9rard", true},
        SearchCase{"\\bpop\\b", Regex::none, "k\u00e9pop", false},
        // Case folding beyond ASCII only when asked.
        SearchCase{"\u00e9t\u00e9", Regex::caseless, "\u00c9T\u00c9", true},
        SearchCase{"\u00e9t\u00e9", Regex::none, "\u00c9T\u00c9", false},
        // Bad UTF-8 is searched around, never matched across.
        SearchCase{"ab", Regex::none, "x\xff" "ab", true},
        SearchCase{"a.b", Regex::none, "a\xff" "b", false}));

TEST(Regex, GroupsAndOffsets) {
    Regex r("^(.*?)[-_.](\\d{1,3})$");
    auto m = r.find("Take_a-01");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(1), "Take_a");
    EXPECT_EQ(m->group(2), "01");
    EXPECT_EQ(m->start, 0u);
    EXPECT_EQ(m->end, 9u);
    auto optional = Regex("(a)|(b)").find("b");
    ASSERT_TRUE(optional);
    EXPECT_FALSE(optional->groups[1]);
    EXPECT_EQ(optional->group(2), "b");
    EXPECT_EQ(optional->group(7), "");
}

TEST(Regex, FindAllAndReplace) {
    Regex spaces("\\s+");
    EXPECT_EQ(spaces.replaceAll("a  b\tc", " "), "a b c");
    EXPECT_EQ(Regex("x*").findAll("\u00e9x").size(), 3u); // empty, "x", empty at the end
    EXPECT_EQ(Regex("(\\w+)-(\\w+)").replaceAll("ab-cd ef-gh", "$2${1}$$"), "cdab$ ghef$");
    EXPECT_EQ(Regex("a").replaceAll("a", "$x$"), "$x$");
    EXPECT_EQ(Regex("a").replaceAll("a", "$99999999999999999999"), "$99999999999999999999");
}

TEST(Regex, BadPatternNamesItself) {
    try {
        Regex("(unclosed");
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("(unclosed"), std::string::npos);
    }
}

} // namespace
} // namespace mirelo
