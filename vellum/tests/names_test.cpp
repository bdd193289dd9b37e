/*
 * Checks the rules for object names and paths against tables of inputs with exact results. Names
 * compare in UTF-16, shorter before longer and then by upper-cased characters, and the folding
 * behind that is also checked one code point at a time. Validation is held to its verdict, its
 * error text and its error kind. Paths are split into names, with `..` resolved and refused when
 * it climbs above the root, and lists of names are joined back into paths.
 */
#include "vellum/names.hpp"

#include <gtest/gtest.h>

namespace vellum {
namespace {

using std::strong_ordering;

struct OrderCase {
    std::u16string a;
    std::u16string b;
    strong_ordering expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// OrderCase. Without it a failing row would print as raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << to_utf8(c.a) << " vs " << to_utf8(c.b);
}

class NameOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrder, ComparesAsSiblingOrderRequires) {
    const auto& c = GetParam();
    EXPECT_EQ(compare_names(c.a, c.b), c.expected);
    // The order is antisymmetric.
    const strong_ordering reversed = c.expected == strong_ordering::less      ? strong_ordering::greater
                                     : c.expected == strong_ordering::greater ? strong_ordering::less
                                                                              : strong_ordering::equal;
    EXPECT_EQ(compare_names(c.b, c.a), reversed);
}

// Length decides before any letter does: U+00DF is one unit and `SS` is two, so it comes first
// whatever it folds to. Rows of equal length go on to the folded values, and a character without a
// folded partner keeps its own: 0x0264 is less than 0xA7CB, and 0x10D70 is greater than 0x10D50.
INSTANTIATE_TEST_SUITE_P(
    Table, NameOrder,
    ::testing::Values(
        OrderCase{u"ab", u"ABC", strong_ordering::less},            // shorter first
        OrderCase{u"abc", u"ABC", strong_ordering::equal},          // case folded
        OrderCase{u"a", u"B", strong_ordering::less},
        OrderCase{u"Header-2", u"Header-3", strong_ordering::less},
        OrderCase{u"[", u"a", strong_ordering::greater},            // 'a' folds to 'A' (0x41 < 0x5B)
        OrderCase{u"\u00DF", u"SS", strong_ordering::less},         // length first
        OrderCase{u"\u00DF", u"\u1E9E", strong_ordering::less},     // sharp s keeps itself
        OrderCase{u"\u1F80", u"\u1F88", strong_ordering::equal},    // simple upper case
        OrderCase{u"\u00E9", u"\u00C9", strong_ordering::equal},    // é vs É
        OrderCase{u"\u0264", u"\uA7CB", strong_ordering::less},     // 16.0 partner not folded
        OrderCase{u"\uA7CF", u"\uA7CE", strong_ordering::equal},    // 17.0 partner folded
        OrderCase{u"\U00016EBB", u"\U00016EA0", strong_ordering::equal},
        OrderCase{u"\U00010D70", u"\U00010D50", strong_ordering::greater},
        OrderCase{u"x\u00E9", u"X\u00C9", strong_ordering::equal}));

// Folding maps one code point to one code point. U+00DF and U+FB01, whose full upper case takes
// several characters, therefore come back unchanged.
TEST(FoldUpper, TableAndUnicodeCases) {
    EXPECT_EQ(fold_upper(U'a'), U'A');
    EXPECT_EQ(fold_upper(U'\u00DF'), U'\u00DF');
    EXPECT_EQ(fold_upper(U'\u1FB3'), U'\u1FBC');
    EXPECT_EQ(fold_upper(U'\uFB01'), U'\uFB01');
    EXPECT_EQ(fold_upper(U'\u019B'), U'\u019B');
    EXPECT_EQ(fold_upper(U'\uA7D3'), U'\uA7D2');
    EXPECT_EQ(fold_upper(U'\U00016ED3'), U'\U00016EB8');
    EXPECT_EQ(fold_upper(U'\u03C3'), U'\u03A3');
}

struct ValidateCase {
    std::u16string name;
    const char* error; // nullptr: valid
};

TEST(ValidateName, Table) {
    const ValidateCase cases[] = {
        {u"", nullptr},
        {u"Header-2", nullptr},
        {std::u16string(31, u'x'), nullptr},
        {std::u16string(32, u'x'), "Object name cannot be more than 31 UTF-16 code units (was 32)"},
        {u"a/b", "Object name cannot contain / character"},
        {u"a\\b", "Object name cannot contain \\ character"},
        {u"a:b!", "Object name cannot contain : character"},
        {u"a!b", "Object name cannot contain ! character"},
        {u"a!b:c\\d/e", "Object name cannot contain / character"}, // in that order, not the name's
    };
    for (const auto& c : cases) {
        const auto r = validate_name(c.name);
        if (c.error == nullptr) {
            EXPECT_TRUE(r.ok()) << to_utf8(c.name);
        } else {
            // An assertion, not an expectation: the error read below exists only when validation
            // failed.
            ASSERT_FALSE(r.ok()) << to_utf8(c.name);
            EXPECT_EQ(r.error().message(), c.error);
            EXPECT_EQ(r.error().kind(), ErrorKind::invalid_input);
        }
    }
}

TEST(NameChain, PathsBecomeNames) {
    struct Case {
        std::string path;
        std::vector<std::string> names;
    };
    // Empty parts and `.` add nothing, and `..` removes the name before it: `/Header-2/../Mobs-0`
    // pushes Header-2, drops it and pushes Mobs-0. The root is the empty list, with or without a
    // slash.
    const Case cases[] = {
        {"/Header-2/../Mobs-0", {"Mobs-0"}},
        {"a/./b//c", {"a", "b", "c"}},
        {"/", {}},
        {"", {}},
        {"Header-2/properties", {"Header-2", "properties"}},
        {"/a/b/", {"a", "b"}},
    };
    for (const auto& c : cases) {
        const auto r = name_chain(c.path);
        ASSERT_TRUE(r.ok()) << c.path;
        EXPECT_EQ(*r, c.names) << c.path;
    }
}

TEST(NameChain, Errors) {
    // `a/../..` fails on its second `..`: the first has already removed `a`, so nothing is left to
    // remove.
    for (const char* path : {"..", "/..", "a/../.."}) {
        const auto r = name_chain(path);
        ASSERT_FALSE(r.ok()) << path;
        EXPECT_EQ(r.error().message(), "Invalid path (must be within root)");
        EXPECT_EQ(r.error().kind(), ErrorKind::invalid_input);
    }
    const auto r = name_chain("/a/\xff\xfe");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Non UTF-8 path");
}

TEST(JoinPath, NamesBecomePaths) {
    const std::vector<std::string> two{"Header-2", "properties"};
    EXPECT_EQ(join_path(two), "/Header-2/properties");
    EXPECT_EQ(join_path({}), "/");
    // A name that starts with a slash restarts the path, so the `a` before it is lost.
    const std::vector<std::string> absolute{"a", "/b", "c"};
    EXPECT_EQ(join_path(absolute), "/b/c");
}

} // namespace
} // namespace vellum
