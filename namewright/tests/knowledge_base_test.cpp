/*
 * Checks how JSON text becomes a list of entries, the normalised search forms they own, and an
 * automaton that finds those forms in a name. Accepted input usually goes through two helpers: one
 * wraps entry text in a complete document, the other decodes it and throws on failure. An entry's
 * id is its position in entries(), and patternOwners() and formCategoryCount() share one pattern
 * index, so many expectations depend on the order in which the JSON lists things. Rejected input
 * is decoded directly, because there the returned error is what gets examined. The final tests
 * cover a missing file and the search order among bundle folders.
 */
#include "knowledge_base.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace namewright {
namespace {

// Turns a decoding error into an exception, so a test with a broken fixture fails with the
// decoder's own description instead of asking for the value of a result that holds none.
KnowledgeBase build(const std::string& json) {
    auto kb = KnowledgeBase::fromData(json);
    if (!kb)
        throw std::runtime_error(kb.error().description());
    return std::move(kb).value();
}

// Both arguments are spliced in as raw JSON, so a caller with several entries writes the commas
// itself, and an empty string gives an empty array. The version is fixed at 1.
std::string withInstruments(const std::string& instruments, const std::string& general = "") {
    return R"({"version": 1, "instruments": [)" + instruments + R"(], "generalInfo": [)" + general +
           "]}";
}

// The keyword forms a knowledge base searches for, by pattern index.
std::vector<std::string> patternsFound(const KnowledgeBase& kb, const std::string& text) {
    std::vector<std::string> out;
    // Matches are half-open ranges, so end minus start is the length to cut. The text goes to the
    // automaton as it stands, without normalising, so callers pass names that are already
    // lower-cased.
    for (const auto& m : kb.automaton().search(text))
        out.push_back(text.substr(static_cast<std::size_t>(m.start),
                                  static_cast<std::size_t>(m.end - m.start)));
    return out;
}

TEST(KnowledgeBase, EntriesWithoutKeepAreSkippedAndIdsCloseTheGap) {
    // A missing, null or empty keep is no error: the entry is left out and numbering goes on
    // without a hole. "e" is fifth in the JSON but gets id 1, which keeps ids usable as indexes
    // into entries(). The category is upper-cased on the way in while the keep is not.
    const auto kb = build(withInstruments(R"(
        {"category": "a", "keep": "one"},
        {"category": "b"},
        {"category": "c", "keep": null},
        {"category": "d", "keep": ""},
        {"category": "e", "keep": "two"})"));
    ASSERT_EQ(kb.entries().size(), 2u);
    EXPECT_EQ(kb.entries()[0].id, 0);
    EXPECT_EQ(kb.entries()[1].id, 1);
    EXPECT_EQ(kb.entries()[1].category, "E");
    EXPECT_EQ(kb.entries()[1].keep, "two");
}

// The option is spliced in unquoted, so string cases carry their own quotes and the null case can
// be a real JSON null.
struct OptionCase {
    const char* option; // JSON value text
    EntryKind kind;
    std::optional<Option> expected;
};

// Test names and failure messages show the JSON text, not the bytes of the case.
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.option;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, GiveKindAndOption) {
    const auto& c = GetParam();
    const auto kb = build(withInstruments(R"({"category": "x", "keep": "k", "option": )" +
                                          std::string(c.option) + "}"));
    ASSERT_EQ(kb.entries().size(), 1u);
    EXPECT_EQ(kb.entries()[0].kind, c.kind);
    EXPECT_EQ(kb.entries()[0].option, c.expected);
}

// The option text is matched with its case, so "Main" is treated like the unknown "other": the
// entry loads as an instrument without an option. Only "info" and "weak" make an entry
// categorizable here. A value that is neither text nor null is a decoding error, covered further
// down.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(OptionCase{R"("main")", EntryKind::instrument, Option::main},
                      OptionCase{R"("Main")", EntryKind::instrument, std::nullopt},
                      OptionCase{R"("strong")", EntryKind::instrument, Option::strong},
                      OptionCase{R"("info")", EntryKind::categorizable, Option::info},
                      OptionCase{R"("weak")", EntryKind::categorizable, Option::weak},
                      OptionCase{R"("other")", EntryKind::instrument, std::nullopt},
                      OptionCase{"null", EntryKind::instrument, std::nullopt}));

TEST(KnowledgeBase, RepeatedAndEmptyFormsAddNothing) {
    const auto kb = build(withInstruments(
        R"({"category": "drums", "keep": "Hi-Hat", "alternatives": ["hi hat", "HI_HAT", "\u00e6", "hh"]})"));
    // "hi hat" and "HI_HAT" normalise like the keep; "æ" has no ASCII form.
    ASSERT_EQ(kb.patternOwners().size(), 2u);
    // The owner is {entry id, is canonical}. The alternatives that repeat the keep do not add a
    // second owner {0, false}, so the form stays canonical for its entry. "hh" is the next new
    // form and takes index 1.
    EXPECT_EQ(kb.patternOwners()[0], (std::vector<FormOwner>{{0, true}}));
    EXPECT_EQ(kb.patternOwners()[1], (std::vector<FormOwner>{{0, false}}));
    EXPECT_EQ(patternsFound(kb, "hi hat hh"), (std::vector<std::string>{"hi hat", "hh"}));
}

TEST(KnowledgeBase, FormsNormalisingToNothingAreDropped) {
    const auto kb = build(withInstruments(
        R"({"category": "x", "keep": "\u00e6\u00f8", "alternatives": ["\u65e5", "ab"]})"));
    // The keep folds to empty text: the entry exists but has no canonical form.
    ASSERT_EQ(kb.entries().size(), 1u);
    // "ab" gets index 0 because the dropped forms before it use up no index. It is not canonical,
    // since it comes from the alternatives; being the only form left does not promote it.
    ASSERT_EQ(kb.patternOwners().size(), 1u);
    EXPECT_EQ(kb.patternOwners()[0], (std::vector<FormOwner>{{0, false}}));
}

TEST(KnowledgeBase, FormsWithCapitalsAreFoundInLowerCasedNames) {
    const auto kb = build(
        withInstruments(R"({"category": "drums", "keep": "KICK", "alternatives": ["BD", "Kik"]})"));
    // Forms are lower-cased when the automaton is built, so "KICK" is stored as "kick". A capital
    // left in a pattern could not match a lower-cased name.
    EXPECT_EQ(patternsFound(kb, "kick bd kik"), (std::vector<std::string>{"kick", "bd", "kik"}));
    EXPECT_EQ(kb.entries()[0].keep, "KICK"); // the entry keeps the text as written
    EXPECT_TRUE(kb.patternOwners()[0][0].isCanonical);
}

TEST(KnowledgeBase, SharedFormsCountDistinctCategories) {
    // Ids run on from the instruments into the general information, so the last entry is 3.
    // Patterns are numbered at first appearance: kick 0, bd 1, boom 2.
    const auto kb = build(withInstruments(R"(
        {"category": "Drums", "keep": "kick"},
        {"category": "DRUMS", "keep": "bd", "alternatives": ["kick"]},
        {"category": "fx", "keep": "boom", "alternatives": ["bd"]})",
                                          R"({"category": "info", "keep": "kick"})"));
    // kick: two entries of one category and a general-info entry; bd: two categories.
    ASSERT_EQ(kb.patternOwners().size(), 3u);
    EXPECT_EQ(kb.patternOwners()[0], (std::vector<FormOwner>{{0, true}, {1, false}, {3, true}}));
    EXPECT_EQ(kb.patternOwners()[1], (std::vector<FormOwner>{{1, true}, {2, false}}));
    // Categories are compared after upper-casing, so "Drums" and "DRUMS" count once. For kick that
    // leaves DRUMS and INFO, for bd DRUMS and FX, and for boom FX alone: {2, 2, 1}. Counting
    // owners instead would give 3 for kick.
    EXPECT_EQ(kb.formCategoryCount(), (std::vector<std::int32_t>{2, 2, 1}));
    EXPECT_EQ(kb.entries()[3].kind, EntryKind::generalInfo);
    EXPECT_FALSE(kb.entries()[3].instrument);
    EXPECT_FALSE(kb.entries()[3].option);
}

TEST(KnowledgeBase, CategoriesUseFullUpperCaseMapping) {
    // One character becomes two here. A mapping that works character by character could not
    // produce "SS" from the sharp s.
    const auto kb = build(withInstruments(R"({"category": "stra\u00dfe", "keep": "x"})"));
    EXPECT_EQ(kb.entries()[0].category, "STRASSE");
}

TEST(KnowledgeBase, EmptyArraysGiveAnEmptyKnowledgeBase) {
    const auto kb = build(withInstruments(""));
    EXPECT_TRUE(kb.entries().empty());
    EXPECT_TRUE(kb.patternOwners().empty());
    // With no patterns the automaton still has its root node, so a search runs normally and finds
    // nothing.
    EXPECT_EQ(kb.automaton().nodeCount(), 1);
    EXPECT_TRUE(kb.automaton().search("anything").empty());
}

// The number is kept as JSON text because some cases do not fit in the 32-bit result, and the
// largest needs all 64 unsigned bits.
struct VersionCase {
    const char* json;
    std::int32_t expected;
};

// gtest finds this overload through the argument's type, so it has to stay in the same namespace
// as the case struct.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.json;
}

class Versions : public ::testing::TestWithParam<VersionCase> {};

// A version outside the 32-bit range is accepted and cut down rather than refused. 4294967301
// leaves 5, and 4294967295 has all low bits set, which reads as -1 in a signed integer.
TEST_P(Versions, KeepTheLow32Bits) {
    const auto kb = build(std::string(R"({"version": )") + GetParam().json +
                          R"(, "instruments": [], "generalInfo": []})");
    EXPECT_EQ(kb.version(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Versions,
                         ::testing::Values(VersionCase{"5", 5}, VersionCase{"-3", -3},
                                           VersionCase{"4294967301", 5},  // 2^32 + 5
                                           VersionCase{"4294967295", -1}, // 2^32 - 1
                                           VersionCase{"18446744073709551615", -1}));

struct BadJson {
    const char* label;
    std::string json;
};

// Printing the label keeps failure output short; one case holds 200,000 brackets and another is
// not valid UTF-8.
void PrintTo(const BadJson& c, std::ostream* os) {
    *os << c.label;
}

class DecodingErrors : public ::testing::TestWithParam<BadJson> {};

// Bad input has to come back as an error value of one kind, whether the syntax, the encoding or
// the type of a field is at fault.
TEST_P(DecodingErrors, AreReported) {
    const auto kb = KnowledgeBase::fromData(GetParam().json);
    ASSERT_FALSE(kb);
    EXPECT_EQ(kb.error().kind(), TarvoRenameError::Kind::decodingFailed);
    EXPECT_FALSE(kb.error().description().empty());
}

// Types are checked even in entries that would be skipped: {"category": "c", "option": 1} has no
// keep and still fails. The deeply nested value sits under the unknown key "x", so ignoring a key
// does not exempt its value from the depth limit. The invalid UTF-8 case uses an ordinary literal
// because a raw one would keep the escape as four characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodingErrors,
    ::testing::Values(
        BadJson{"malformed", R"({"version": 1,)"}, BadJson{"not an object", "[]"},
        BadJson{"nested past any knowledge base",
                R"({"version": 1, "instruments": [], "generalInfo": [], "x": )" +
                    std::string(100000, '[') + std::string(100000, ']') + "}"},
        BadJson{"invalid UTF-8", "{\"version\": 1, \"instruments\": [{\"category\": \"\xff\"}], "
                                 "\"generalInfo\": []}"},
        BadJson{"missing version", R"({"instruments": [], "generalInfo": []})"},
        BadJson{"null version", R"({"version": null, "instruments": [], "generalInfo": []})"},
        BadJson{"fractional version", R"({"version": 1.5, "instruments": [], "generalInfo": []})"},
        BadJson{"version as text", R"({"version": "1", "instruments": [], "generalInfo": []})"},
        BadJson{"missing generalInfo", R"({"version": 1, "instruments": []})"},
        BadJson{"missing instruments", R"({"version": 1, "generalInfo": []})"},
        BadJson{"instruments not an array",
                R"({"version": 1, "instruments": {}, "generalInfo": []})"},
        BadJson{"instrument not an object",
                R"({"version": 1, "instruments": [3], "generalInfo": []})"},
        BadJson{"missing category",
                R"({"version": 1, "instruments": [{"keep": "k"}], "generalInfo": []})"},
        BadJson{"category as number",
                R"({"version": 1, "instruments": [{"category": 1}], "generalInfo": []})"},
        BadJson{
            "option as number",
            R"({"version": 1, "instruments": [{"category": "c", "option": 1}], "generalInfo": []})"},
        BadJson{"alternatives holding a number",
                R"({"version": 1, "instruments": [{"category": "c", "alternatives": ["a", 2]}],
                    "generalInfo": []})"},
        BadJson{
            "type as number",
            R"({"version": 1, "instruments": [], "generalInfo": [{"category": "c", "type": 2}]})"},
        BadJson{"adjectives as number",
                R"({"version": 1, "instruments": [], "generalInfo": [], "adjectives": 4})"},
        BadJson{
            "adjectives holding a number list",
            R"({"version": 1, "instruments": [], "generalInfo": [], "adjectives": {"a": [1]}})"}));

// A form of spaces alone would be the pattern " " and match every name with a space in it; the
// error names the entry so that its author can find it.
TEST(KnowledgeBase, FormsWithoutLetterOrDigitAreRefusedNamingTheEntry) {
    // The second field is a fragment expected somewhere in the error description, not the whole
    // message.
    struct Case {
        std::string json;
        std::string named;
    };
    // The index counts from zero within the entry's own array, so the blank keep after "kick" is
    // instruments[1]. The offending text is quoted as written, before separators are folded: ' - _
    // ' and not a single space.
    const std::vector<Case> cases{
        {withInstruments(R"({"category": "a", "keep": "kick"}, {"category": "b", "keep": "   "})"),
         "instruments[1]: keep '   '"},
        {withInstruments(R"({"category": "a", "keep": " - _ "})"), "instruments[0]: keep ' - _ '"},
        {withInstruments(R"({"category": "a", "keep": "kick", "alternatives": ["bd", "--"]})"),
         "instruments[0]: alternative '--'"},
        {withInstruments("", R"({"category": "fx", "keep": "\t"})"), "generalInfo[0]: keep"},
    };
    for (const Case& c : cases) {
        const auto kb = KnowledgeBase::fromData(c.json);
        // ASSERT rather than EXPECT, because the next line reads error(), which exists only when
        // decoding failed.
        ASSERT_FALSE(kb) << c.json;
        EXPECT_NE(kb.error().description().find(c.named), std::string::npos)
            << kb.error().description();
    }
    // Text that folds to nothing at all adds no pattern and stays allowed.
    EXPECT_TRUE(KnowledgeBase::fromData(withInstruments(R"({"category": "a", "keep": "\u65e5"})")));
}

TEST(KnowledgeBase, UnknownKeysAreIgnored) {
    // Unknown keys are tried both at the top level and inside an entry; the entry with the extra
    // "x" must still load. "adjectives" appears here in a well-formed shape, an object of text
    // lists, while other shapes are decoding errors.
    const auto kb = KnowledgeBase::fromData(
        R"({"version": 1, "extra": [1], "instruments": [{"category": "c", "keep": "k", "x": 1}],
            "generalInfo": [], "adjectives": {"soft": ["quiet"]}})");
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->entries().size(), 1u);
}

TEST(KnowledgeBase, CopiesShareTheCompiledBlob) {
    std::optional<KnowledgeBase> copy;
    {
        // The original is destroyed at the end of this scope. The search after it works only if
        // the copy keeps the blob alive by itself.
        const auto kb = build(withInstruments(R"({"category": "c", "keep": "kick"})"));
        copy = kb;
        EXPECT_EQ(copy->automaton().blob(), kb.automaton().blob());
    }
    EXPECT_EQ(copy->automaton().search("kick").size(), 1u);
}

TEST(KnowledgeBase, UnreadableFileIsAReadError) {
    const testing::TempFolder folder;
    // The folder exists and only the file is absent. The error kind must differ from a decoding
    // failure, and the description must name the file.
    const auto kb = KnowledgeBase::contentsOf(folder.path() / "missing.json");
    ASSERT_FALSE(kb);
    EXPECT_EQ(kb.error().kind(), TarvoRenameError::Kind::readFailed);
    EXPECT_NE(kb.error().description().find("missing.json"), std::string::npos);
}

TEST(KnowledgeBase, MissingResourceDescription) {
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with this
    // text". Whatever follows the prefix is left open.
    EXPECT_EQ(
        TarvoRenameError::resourceNotFound("knowledge_base.json")
            .description()
            .rfind("TarvoRenameKit: could not locate bundled resource 'knowledge_base.json'. ", 0),
        0u);
}

TEST(KnowledgeBase, ResourceIsLookedForInBundlesThenNestedBundles) {
    const testing::TempFolder folder;
    const auto plugin = folder.path() / "plugin";
    const auto app = folder.path() / "app";
    std::filesystem::create_directories(plugin / "namewright.bundle");
    std::filesystem::create_directories(app / "TarvoRenameKit.bundle");
    // Files are added from the lowest priority to the highest, so each step must change the
    // previous answer. Another order would let a wrong precedence go unnoticed.
    const std::vector<std::filesystem::path> bundles{plugin, app};

    // Both nested bundle folders exist already, so an empty bundle must not count as a hit.
    EXPECT_FALSE(KnowledgeBase::locateResourceAmong(bundles));

    // "{}" would not decode as a knowledge base, since it has no version. The lookup therefore
    // returns a path without judging the contents.
    testing::writeFile(plugin / "namewright.bundle" / "knowledge_base.json", "{}");
    EXPECT_EQ(KnowledgeBase::locateResourceAmong(bundles),
              plugin / "namewright.bundle" / "knowledge_base.json");
    // A TarvoRenameKit bundle comes before a namewright bundle, whichever holds it.
    testing::writeFile(app / "TarvoRenameKit.bundle" / "knowledge_base.json", "{}");
    // The plugin folder is listed first, yet the app's nested bundle wins: the bundle name is
    // compared before the position of the folder in the list.
    EXPECT_EQ(KnowledgeBase::locateResourceAmong(bundles),
              app / "TarvoRenameKit.bundle" / "knowledge_base.json");
    // The bundles themselves come first.
    testing::writeFile(app / "knowledge_base.json", "{}");
    EXPECT_EQ(KnowledgeBase::locateResourceAmong(bundles), app / "knowledge_base.json");
    testing::writeFile(plugin / "knowledge_base.json", "{}");
    // With a file directly in both folders, list order decides, and plugin comes before app.
    EXPECT_EQ(KnowledgeBase::locateResourceAmong(bundles), plugin / "knowledge_base.json");
}

} // namespace
} // namespace namewright
