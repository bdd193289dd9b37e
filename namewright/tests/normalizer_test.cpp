/*
 * Checks the two forms made from a track name: a cleaned one, without audio extension and tempo
 * mark, and a normalised one, folded to ASCII with each run of separators turned into one space. A
 * table drives the single-threaded cases, each comparing both forms from one call. Separate tests
 * fix the extension list and call the normaliser from several threads at once.
 */
#include "normalizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace namewright {
namespace {

// Both expected forms keep their outer spaces, since neither is trimmed. The label is only for
// gtest's output.
struct NormalizeCase {
    const char* label;
    std::string name;
    std::string cleaned;
    std::string normalized;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
    *os << c.label;
}

class NormalizeTable : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTable, GivesBothForms) {
    const auto& c = GetParam();
    const NormalizedName got = Normalizer::normalize(c.name);
    EXPECT_EQ(got.cleaned, c.cleaned);
    EXPECT_EQ(got.normalized, c.normalized);
}

// A tempo mark is two or three digits directly followed by lower-case "bpm". "1120bpm" therefore
// loses "120bpm" and keeps the leading 1, while "5bpm" stays. Extensions ignore case, and one is
// removed at most. The ligature literal is split because a hex escape takes in every hex digit
// after it, and the "dd" of "ddle" would join it.
INSTANTIATE_TEST_SUITE_P(
    Names, NormalizeTable,
    ::testing::Values(
        NormalizeCase{"empty", "", "", ""},
        NormalizeCase{"extension in capitals", "Kick.WAV", "Kick", "Kick"},
        NormalizeCase{"other ending kept", "Vox.final", "Vox.final", "Vox final"},
        NormalizeCase{"only the last extension", "Take.aif.wav", "Take.aif", "Take aif"},
        NormalizeCase{"extension alone", ".wav", "", ""},
        NormalizeCase{"dot without ending", "Pad.", "Pad.", "Pad "},
        NormalizeCase{"every extension of the set", "a.wave", "a", "a"},
        NormalizeCase{"opus", "Room tone.Opus", "Room tone", "Room tone"},
        NormalizeCase{"tempo mark then extension", "Gtr 120bpm.wav", "Gtr ", "Gtr "},
        NormalizeCase{"mark needs no boundary", "Loop95bpm", "Loop", "Loop"},
        NormalizeCase{"two marks", "120bpm90bpm", "", ""},
        NormalizeCase{"upper-case mark kept", "Drums 90BPM", "Drums 90BPM", "Drums 90BPM"},
        NormalizeCase{"long digit run keeps its head", "Drums 1120bpm", "Drums 1", "Drums 1"},
        NormalizeCase{"single digit is no mark", "Hat 5bpm", "Hat 5bpm", "Hat 5bpm"},
        NormalizeCase{"spaced mark kept", "Hat 90 bpm", "Hat 90 bpm", "Hat 90 bpm"},
        NormalizeCase{"digits without mark kept", "Tk 0123", "Tk 0123", "Tk 0123"},
        NormalizeCase{"separator runs collapse, no trim", "_Bass__DI_", "_Bass__DI_", " Bass DI "},
        NormalizeCase{"accent folds", "\xC3\x89lan", "\xC3\x89lan", "Elan"},
        NormalizeCase{"ligature folds",
                      "\xEF\xAC\x81"
                      "ddle",
                      "\xEF\xAC\x81"
                      "ddle",
                      "fiddle"},
        NormalizeCase{"full-width letters fold", "\xEF\xBC\xA2\xEF\xBD\x81ss", // Ｂａss
                      "\xEF\xBC\xA2\xEF\xBD\x81ss", "Bass"},
        NormalizeCase{"letters without ASCII vanish without a gap", "Gt\xD0\x96r", // GtЖr
                      "Gt\xD0\x96r", "Gtr"},
        NormalizeCase{"no ASCII at all", "\xE6\x97\xA5\xE6\x9C\xAC", // 日本
                      "\xE6\x97\xA5\xE6\x9C\xAC", ""},
        NormalizeCase{"non-ASCII beside a mark", "\xC3\xA9t\xC3\xA9 100bpm", "\xC3\xA9t\xC3\xA9 ",
                      "ete "},
        NormalizeCase{"control characters are separators", "Kick\tIn\r\nOut", "Kick\tIn\r\nOut",
                      "Kick In Out"},
        NormalizeCase{"invalid UTF-8 reads as a replacement character", "Sn\xFFre",
                      "Sn\xEF\xBF\xBDre", "Snre"}));

TEST(Normalizer, AudioExtensionsAreTheFourteen) {
    const std::vector<std::string> expected{"aac", "aif", "aifc", "aiff", "bwf", "caf",  "flac",
                                            "m4a", "mp3", "ogg",  "opus", "wav", "wave", "wma"};
    // Copying through iterators compares contents and order without depending on the container
    // type, so a reordered list fails as well.
    EXPECT_EQ(std::vector<std::string>(Normalizer::audioExtensions().begin(),
                                       Normalizer::audioExtensions().end()),
              expected);
}

TEST(Normalizer, SameResultsFromManyThreads) {
    const std::vector<std::string> names{"Kick.WAV", "\xC3\x89lan 120bpm", "_Bass__DI_"};
    // The reference results are computed before any thread starts.
    std::vector<NormalizedName> expected;
    for (const auto& n : names)
        expected.push_back(Normalizer::normalize(n));
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so counting needs no lock and the counters cannot
    // race.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                for (std::size_t k = 0; k < names.size(); ++k) {
                    if (!(Normalizer::normalize(names[k]) == expected[k]))
                        ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    // Joining first makes the counters complete and visible to this thread before they are
    // compared.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

} // namespace
} // namespace namewright
