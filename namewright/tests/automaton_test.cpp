/*
 * Checks the automaton's search in three ways: against a table of worked cases, against a plain
 * search on random input, and from several threads at once. A match is a pattern index with a
 * start and an exclusive end, both counted in characters and not in bytes. The plain search takes
 * its idea of a symbol from the same ordinal table as the binary format, so a separate test pins
 * that table. Comparisons are between whole lists, which makes the order of matches part of what
 * is checked.
 */
#include "compiled_automaton.hpp"
#include "kb_binary_format.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace namewright {
namespace {

using testing::automatonFor;
using Matches = std::vector<PatternMatch>;

// The index in an expected match is the place in patterns, counting those that can never be found.
struct SearchCase {
    const char* label;
    std::vector<std::string> patterns;
    std::string text;
    Matches expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of a dump of
// the struct.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.label;
}

class SearchTable : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTable, ReportsEveryOccurrenceInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(automatonFor(c.patterns).search(c.text), c.expected);
}

// In "aaa" the pattern "aa" ends at 2 and again at 3, so overlapping hits both count. In the
// grapheme case the text before "ab" is 6 bytes but 3 characters, which gives 3 to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTable,
    ::testing::Values(SearchCase{"empty text", {"ab"}, "", {}},
                      SearchCase{"text without symbols", {"ab"}, "-&!?", {}},
                      SearchCase{
                          "longest first at one end", {"ab", "b"}, "ab", {{0, 0, 2}, {1, 1, 2}}},
                      SearchCase{"overlapping repeats", {"aa"}, "aaa", {{0, 0, 2}, {0, 1, 3}}},
                      SearchCase{"hyphen resets", {"ab"}, "a-b", {}},
                      SearchCase{"capital resets", {"ab"}, "aB", {}},
                      SearchCase{"space is a symbol", {"bass di"}, "x bass di", {{0, 2, 9}}},
                      SearchCase{"digits are symbols", {"tk2"}, "tk2 tk3", {{0, 0, 3}}},
                      SearchCase{"accented pattern never found, others unaffected",
                                 {"caf\xC3\xA9", "caf", "ampersand&"},
                                 "caf\xC3\xA9 ampersand&",
                                 {{1, 0, 3}}},
                      SearchCase{"empty pattern keeps its index, never reported",
                                 {"", "a"},
                                 "aa",
                                 {{1, 0, 1}, {1, 1, 2}}},
                      SearchCase{"no patterns", {}, "anything", {}},
                      SearchCase{"failure chain reports shorter suffixes",
                                 {"abcd", "bcd", "cd", "x"},
                                 "abcd",
                                 {{0, 0, 4}, {1, 1, 4}, {2, 2, 4}}},
                      SearchCase{"positions count grapheme clusters",
                                 {"ab"},
                                 "e\xCC\x81\xC3\xA9 ab", // e + combining acute, é, space, ab
                                 {{0, 3, 5}}},
                      SearchCase{"CR LF is one character", {"ab"}, "\r\nab", {{0, 1, 3}}}));

TEST(Automaton, EmptyKnowledgeBaseHasOnlyTheRoot) {
    const auto automaton = automatonFor({});
    // The root itself counts as a node, so the smallest automaton has one and not zero.
    EXPECT_EQ(automaton.nodeCount(), 1);
    EXPECT_EQ(automaton.patternCount(), 0);
    EXPECT_TRUE(automaton.search("kick snare").empty());
}

TEST(Automaton, AlphabetHas37Symbols) {
    const auto& ordinals = KBBinaryFormat::asciiOrdinals();
    EXPECT_EQ(ordinals['a'], 0);
    EXPECT_EQ(ordinals['z'], 25);
    EXPECT_EQ(ordinals['0'], 26);
    EXPECT_EQ(ordinals['9'], 35);
    EXPECT_EQ(ordinals[' '], 36);
    // 26 letters, 10 digits and the space make 37. Counting over the whole table also catches a
    // symbol added outside the spot checks.
    EXPECT_EQ(std::count_if(ordinals.begin(), ordinals.end(), [](auto v) { return v >= 0; }), 37);
    EXPECT_EQ(ordinals['A'], -1);
    EXPECT_EQ(ordinals['\n'], -1);
}

// Characters for random texts: symbols, characters without one, and multi-byte clusters.
const std::vector<std::string> textCharacters{"a", "b", "c",        " ",         "1",
                                              "-", "B", "\xC3\xA9", "e\xCC\x81", "\r\n"};
// "-" and "B" have no symbol, so a pattern that contains either must never be reported.
const std::vector<std::string> patternCharacters{"a", "b", "c", " ", "1", "-", "B"};

// No element merges with its neighbour when joined, as there is no lone CR or combining mark among
// them. An index into the vector is therefore also the character position that the search reports.
std::string join(const std::vector<std::string>& characters) {
    std::string s;
    for (const auto& c : characters)
        s += c;
    return s;
}

bool hasSymbol(const std::string& c) {
    // The size test turns away multi-byte clusters and CR LF. The cast keeps a byte from 0x80 up
    // from becoming a negative index.
    return c.size() == 1 && static_cast<unsigned char>(c[0]) < 128 &&
           KBBinaryFormat::asciiOrdinals()[static_cast<unsigned char>(c[0])] >= 0;
}

// Every occurrence of every pattern made only of symbols, ordered by end and then by
// decreasing length, which is the automaton's order for distinct patterns.
Matches naiveSearch(const std::vector<std::vector<std::string>>& patterns,
                    const std::vector<std::string>& text) {
    Matches out;
    // The end is exclusive and drives the outer loop, so matches come out ordered by end without a
    // final sort.
    for (std::size_t end = 1; end <= text.size(); ++end) {
        Matches here;
        for (std::size_t p = 0; p < patterns.size(); ++p) {
            const auto& pattern = patterns[p];
            // A pattern longer than end would start before the text; skipping it also keeps end -
            // pattern.size() from wrapping below.
            if (pattern.empty() || pattern.size() > end ||
                !std::all_of(pattern.begin(), pattern.end(), hasSymbol))
                continue;
            if (std::equal(pattern.begin(), pattern.end(),
                           text.begin() + static_cast<long>(end - pattern.size())))
                here.push_back({static_cast<std::int32_t>(p),
                                static_cast<std::int64_t>(end - pattern.size()),
                                static_cast<std::int64_t>(end)});
        }
        // Two distinct patterns of equal length cannot both match at the same end, so length alone
        // settles the order.
        std::stable_sort(here.begin(), here.end(), [](const auto& x, const auto& y) {
            return x.end - x.start > y.end - y.start;
        });
        out.insert(out.end(), here.begin(), here.end());
    }
    return out;
}

TEST(Automaton, AgreesWithNaiveSearchOnRandomInput) {
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 rng(20261216);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    for (int round = 0; round < 300; ++round) {
        // Distinct patterns, as compilation makes them; short ones so that they occur often.
        const std::size_t patternCount = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
        std::vector<std::vector<std::string>> patterns;
        std::vector<std::string> patternTexts;
        for (std::size_t i = 0; i < patternCount; ++i) {
            // Length 0 is included: an empty pattern must hold its index without ever matching.
            std::vector<std::string> p(std::uniform_int_distribution<std::size_t>(0, 4)(rng));
            // Even rounds draw from three symbols, so every non-empty pattern can be found and
            // many overlap. Odd rounds mix in characters that have no symbol.
            for (auto& c : p)
                c = round % 2 ? pick(patternCharacters) : pick({"a", "b", " "});
            // Both lists grow together after this check, so an index means the same pattern in the
            // automaton and in the plain search.
            if (std::find(patternTexts.begin(), patternTexts.end(), join(p)) != patternTexts.end())
                continue;
            patternTexts.push_back(join(p));
            patterns.push_back(p);
        }
        const auto automaton = automatonFor(patternTexts);
        for (int t = 0; t < 20; ++t) {
            std::vector<std::string> text(std::uniform_int_distribution<std::size_t>(0, 30)(rng));
            for (auto& c : text)
                c = t % 3 ? pick({"a", "b", " ", "c"}) : pick(textCharacters);
            ASSERT_EQ(automaton.search(join(text)), naiveSearch(patterns, text))
                << "round " << round << " text '" << join(text) << "'";
        }
    }
}

TEST(Automaton, OneAutomatonSearchedFromManyThreads) {
    const auto automaton = automatonFor({"kick", "ick", "snare", "sn", "e\xCC\x81"});
    // In the last text the accented character parts two words that must each still be found.
    const std::vector<std::string> texts{"kick in", "snare top", "kick\xC3\xA9snare"};
    std::vector<Matches> expected;
    for (const auto& t : texts)
        expected.push_back(automaton.search(t));
    // Each thread writes only its own element, so the counters need no lock.
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run; texts and expected are only read.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                for (std::size_t k = 0; k < texts.size(); ++k) {
                    if (automaton.search(texts[k]) != expected[k])
                        ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // All threads must be finished before failures is read and before the locals they refer to go
    // away.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

} // namespace
} // namespace namewright
