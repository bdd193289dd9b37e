// The recognition pipeline, the hit checks, the renaming and cleaned name, and the scoring.
#include "confidence.hpp"
#include "normalizer.hpp"
#include "pipeline.hpp"
#include "recognition_kb.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace namewright {
namespace {

using testing::testKb;

// Built on first use and then shared by the tests in this program, so the knowledge base is not
// prepared again for each name.
const Pipeline& pipeline() {
    static const Pipeline p(testKb());
    return p;
}

// Runs a name the whole way. The pipeline needs both forms: keywords are looked for in the
// normalised one, and the cleaned one stands in as the name when a single OTHERS hit is all there
// is.
Pipeline::Output runName(std::string_view name) {
    const auto forms = Normalizer::normalize(name);
    return pipeline().run(forms.cleaned, forms.normalized);
}

// Gives the entries' keep texts, not the text found in the name: "gt2" yields "GTR".
std::vector<std::string> keywordsOf(const HitList& hits) {
    std::vector<std::string> out;
    for (const Hit* h : hits)
        out.push_back(h->keyword);
    return out;
}

using Strings = std::vector<std::string>;

// ---- matches to hits ----

TEST(Pipeline, ShortFormsMustStandApartFromLetters) {
    struct Case {
        const char* name;
        Strings instruments;
    };
    // Length alone does not decide which forms must stand apart. "str" and "gtr" both have three
    // letters, yet "strum" gives nothing while "xgtrx" gives GTR. Only letters block a match; a
    // digit, a space or the end of the name does not.
    const std::vector<Case> cases{
        {"bigtop", {}},         // "gt" inside a word
        {"gt2", {"GTR"}},       // a digit after it
        {"2 gt", {"GTR"}},      // a space before it, at the end
        {"x gt x", {"GTR"}},    // spaces around it
        {"strum", {}},          // "str" is short as well
        {"Str 1", {"STR"}},     // apart from letters
        {"xgtrx", {"GTR"}},     // three letters are found inside words
        {"mystrings", {"STR"}}, // so is any longer form
    };
    for (const Case& c : cases)
        EXPECT_EQ(keywordsOf(runName(c.name).instruments), c.instruments) << c.name;
}

TEST(Pipeline, RepeatedKeywordKeepsTheLaterHitWithTheFirstNumber) {
    // Both occurrences have the same text, so the hit at 7 replaces the one at 0. The number is
    // looked up by text from the start of the name, which finds the first "kick" and therefore
    // "1", although the surviving hit is followed by 2.
    const auto out = runName("kick 1 kick 2");
    ASSERT_EQ(out.instruments.size(), 1u);
    const Hit& hit = *out.instruments[0];
    EXPECT_EQ(hit.start, 7);
    EXPECT_EQ(hit.end, 11);
    EXPECT_EQ(hit.possibleNumber, "1");
    EXPECT_EQ(hit.stringFound, "kick");
}

TEST(Pipeline, CandidatesTakeOneOccurrenceOfAnOverlappingFormPerOwner) {
    auto kb = KnowledgeBase::fromData(R"({"version": 1, "instruments": [
        {"category": "a", "keep": "aa"}, {"category": "b", "keep": "x", "alternatives": ["aa"]}],
        "generalInfo": [{"category": "c", "keep": "aa"}]})");
    ASSERT_TRUE(kb);
    const Pipeline p(*kb);
    // "aa" occurs in "aaa" at 0 and at 1. A candidate reads {entry id, start, end, is canonical,
    // categories sharing the form}, so entry 1, which has "aa" only as an alternative, gets false.
    const auto candidates = p.buildCandidates(kb->automaton().search("aaa"));
    // The repeat at 1 overlaps the occurrence at 0 and is dropped; each owner gets a candidate,
    // instruments before general information; the form has three categories among its owners.
    EXPECT_EQ(candidates, (std::vector<Pipeline::Candidate>{
                              {0, 0, 2, true, 3}, {1, 0, 2, false, 3}, {2, 0, 2, true, 3}}));
}

TEST(Pipeline, CandidatesSortByKindEntryStartAndLongerFirst) {
    auto kb = KnowledgeBase::fromData(R"({"version": 1, "instruments": [
        {"category": "a", "keep": "ab", "alternatives": ["abc"]}, {"category": "b", "keep": "bc"}],
        "generalInfo": [{"category": "c", "keep": "c"}]})");
    ASSERT_TRUE(kb);
    const Pipeline p(*kb);
    // Overlap removes repeats of the same form only: "ab" at 0 stays beside "abc" at 0. "bc" and
    // "c" lie inside "abc" too and are kept, because choosing between different forms is left to
    // later steps.
    const auto candidates = p.buildCandidates(kb->automaton().search("abc ab"));
    EXPECT_EQ(candidates, (std::vector<Pipeline::Candidate>{{0, 0, 3, false, 1},
                                                            {0, 0, 2, true, 1},
                                                            {0, 4, 6, true, 1},
                                                            {1, 1, 3, true, 1},
                                                            {2, 2, 3, true, 1}}));
}

TEST(Pipeline, DedupLetsTheLaterLongerOrEqualMatchWin) {
    struct Case {
        const char* name;
        Strings instruments;
        Strings generalInfo;
    };
    // Instrument candidates are handled before general ones, so "later" here means general
    // information. An equal text is enough to replace an earlier hit, as "Boom" shows.
    const std::vector<Case> cases{
        // One form, an instrument and a general entry: the later one replaces the earlier.
        {"Boom", {}, {"Boom"}},
        // The instrument's text lies inside a later general match: the instrument goes.
        {"Bass Drum", {}, {"Bass Drum"}},
        // A general match inside an instrument's text is dropped.
        {"Snare", {"Snare"}, {}},
    };
    for (const Case& c : cases) {
        const auto out = runName(c.name);
        EXPECT_EQ(keywordsOf(out.instruments), c.instruments) << c.name;
        EXPECT_EQ(keywordsOf(out.generalInfo), c.generalInfo) << c.name;
        // Categorizable hits are held back only until the checks have run. By then each is either
        // promoted to an instrument or moved to general information.
        EXPECT_TRUE(out.leftoverCategorizable.empty());
    }
}

TEST(Pipeline, ProcessDedupRemovesAtMostOneHitAndTestsInOrder) {
    auto found = [](const char* text) {
        Hit h;
        h.stringFound = text;
        return h;
    };
    Hit a = found("Kick");
    Hit b = found("kick");
    Hit empty = found("");
    // The empty text comes first on purpose. It is contained in every string, so without special
    // treatment it would be the hit that gets removed.
    HitList list{&empty, &a, &b};
    bool skip = false;
    // Both "Kick" and "kick" lie inside "kick in", ignoring case, but only the first is removed.
    // skip stays false, so the new match is still to be added.
    Pipeline::processDedup("kick in", list, skip);
    EXPECT_EQ(list, (HitList{&empty, &b}));
    EXPECT_FALSE(skip);
    // Now the containment is the other way round: "ic" lies inside the "kick" already listed. The
    // list stays as it is and skip tells the caller to drop the new match.
    Pipeline::processDedup("ic", list, skip);
    EXPECT_EQ(list, (HitList{&empty, &b}));
    EXPECT_TRUE(skip);
}

TEST(Pipeline, NumbersFollowTheFirstOccurrenceAfterOneSpaceAtMost) {
    struct Case {
        const char* name;
        const char* found;
        std::optional<std::string> number;
    };
    // Digits are read whole, and a letter in between breaks the link, as in "Tom x 3". Two spaces
    // do not: "Tom  3" still gives 3. An empty found text, or one longer than the name, gives no
    // number.
    const std::vector<Case> cases{
        {"Tom 12 Close", "Tom", "12"},
        {"Tom12", "Tom", "12"},
        {"Tom  3", "Tom", "3"},
        {"Tom x 3", "Tom", {}},
        {"Tom 3 Tom 4", "Tom", "3"},
        {"Tom", "Tom", {}},
        {"Tom ", "Tom", {}},
        {"ab", "", {}},
        {"a", "abc", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pipeline::checkNumberPresence(c.name, c.found), c.number) << c.name;
}

TEST(Pipeline, NothingRecognisedGivesEmptyListsAndTheCollapsedName) {
    // name is built from hits and stays empty without any, whereas cleanedName falls back to the
    // whole text: trimmed, separators collapsed, upper-cased.
    const auto out = runName("  zz__yy 9 ");
    EXPECT_TRUE(out.instruments.empty());
    EXPECT_TRUE(out.generalInfo.empty());
    EXPECT_TRUE(out.collectedCategories.empty());
    EXPECT_EQ(out.name, "");
    EXPECT_FALSE(out.isOthersOnly);
    EXPECT_EQ(out.cleanedName, "ZZ YY 9");
}

// ---- hit checks ----

Hit makeHit(const char* category, std::optional<Option> option, std::int64_t start = 0,
            std::int64_t end = 1, const char* keyword = "k") {
    // The id 1 marks an ordinary entry, in contrast to the -1 of a merged hit. matchedLength
    // follows from the range, so tests that need an unmeasured hit reset it to 0.
    Hit h;
    h.entryId = 1;
    h.category = category;
    h.option = option;
    h.start = start;
    h.end = end;
    h.keyword = keyword;
    h.matchedLength = end - start;
    return h;
}

TEST(HitChecks, GeneralParticularKeepsTheParticularHitOfACategory) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::optional<Option>>> hits;
        // Positions in the hits above that must survive, in order.
        std::vector<std::size_t> kept;
    };
    const auto main = Option::main;
    // A main hit gives way when its category also has a hit that is not main; two mains alone both
    // stay. With main, main, none only the second main goes, leaving {0, 2}. PERCUSSION is
    // compared as DRUMS, which is why the DRUMS main hit falls away beside it.
    const std::vector<Case> cases{
        {"main then none", {{"A", main}, {"A", {}}}, {1}},
        {"none then main", {{"A", {}}, {"A", main}}, {0}},
        {"strong then main", {{"A", Option::strong}, {"A", main}}, {0}},
        {"main, main, not main", {{"A", main}, {"A", main}, {"A", {}}}, {0, 2}},
        {"two mains stay", {{"A", main}, {"A", main}}, {0, 1}},
        {"other categories apart", {{"A", main}, {"B", {}}}, {0, 1}},
        {"percussion counts as drums", {{"PERCUSSION", {}}, {"DRUMS", main}}, {0}},
    };
    for (const Case& c : cases) {
        // A deque keeps its elements in place when it grows at the end. In a vector, a later
        // emplace_back could move the hits and leave the lists with dangling pointers.
        std::deque<Hit> pool;
        HitList instruments;
        for (const auto& [category, option] : c.hits)
            instruments.push_back(&pool.emplace_back(makeHit(category, option)));
        // The check edits the list in place, so the original order is saved for looking up the
        // expected survivors.
        const HitList before = instruments;
        HitList categorizable;
        HitList general;
        Pipeline::checkGeneralParticular(instruments, categorizable, general, pool);
        HitList expected;
        for (std::size_t i : c.kept)
            expected.push_back(before[i]);
        // Pointers are compared, so a survivor must be the same Hit object and not an equal copy.
        EXPECT_EQ(instruments, expected) << c.what;
    }
}

TEST(HitChecks, PercussionIsReportedAsDrums) {
    std::deque<Hit> pool;
    // There is no DRUMS hit to compete with, so the category is rewritten even when nothing is
    // removed.
    HitList instruments{&pool.emplace_back(makeHit("PERCUSSION", {}))};
    HitList none;
    HitList general;
    Pipeline::checkGeneralParticular(instruments, none, general, pool);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0]->category, "DRUMS");
}

TEST(HitChecks, CategorizableHitsArePromotedWhenNoInstrumentRemains) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Option>> hits;
        std::vector<std::size_t> promoted;
        std::vector<std::size_t> toGeneral;
    };
    const auto info = Option::info;
    const auto weak = Option::weak;
    // With a single category every hit is promoted. With several, the first weak hit alone is
    // promoted and the others go to general information; if none is weak, all are promoted.
    const std::vector<Case> cases{
        {"one category: all", {{"A", info}, {"A", weak}}, {0, 1}, {}},
        {"two categories, one weak: the weak one",
         {{"A", info}, {"B", weak}, {"C", info}},
         {1},
         {0, 2}},
        {"two categories, first weak only", {{"A", weak}, {"B", weak}}, {0}, {1}},
        {"two categories, none weak: all", {{"A", info}, {"B", info}}, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        std::deque<Hit> pool;
        HitList categorizable;
        // Hit i covers i*3 to i*3+2, which gives each a distinct start and a length of 2. The
        // start then shows which original a promoted hit came from.
        for (std::size_t i = 0; i < c.hits.size(); ++i)
            categorizable.push_back(&pool.emplace_back(makeHit(
                c.hits[i].first, c.hits[i].second, std::int64_t(i) * 3, std::int64_t(i) * 3 + 2)));
        const HitList before = categorizable;
        HitList instruments;
        HitList general;
        Pipeline::checkGeneralParticular(instruments, categorizable, general, pool);
        EXPECT_TRUE(categorizable.empty()) << c.what;
        ASSERT_EQ(instruments.size(), c.promoted.size()) << c.what;
        for (std::size_t k = 0; k < c.promoted.size(); ++k) {
            // A promotion copies position and length into a new hit and clears the option. Hits
            // sent to general information keep their identity, as the pointer comparison below
            // requires.
            const Hit* original = before[c.promoted[k]];
            EXPECT_NE(instruments[k], original) << c.what << ": a promotion is a new hit";
            EXPECT_EQ(instruments[k]->start, original->start) << c.what;
            EXPECT_EQ(instruments[k]->option, std::nullopt) << c.what;
            EXPECT_EQ(instruments[k]->matchedLength, 2) << c.what;
        }
        HitList expectedGeneral;
        for (std::size_t i : c.toGeneral)
            expectedGeneral.push_back(before[i]);
        EXPECT_EQ(general, expectedGeneral) << c.what;
    }
}

TEST(HitChecks, CategorizableHitsGoToGeneralInformationBesideInstruments) {
    std::deque<Hit> pool;
    HitList instruments{&pool.emplace_back(makeHit("A", {}))};
    Hit* amp = &pool.emplace_back(makeHit("B", Option::info));
    HitList categorizable{amp};
    Hit* room = &pool.emplace_back(makeHit("C", {}));
    HitList general{room};
    // One instrument is enough to stop any promotion. The categorizable hit is appended after the
    // general hits already there, option and all.
    Pipeline::checkGeneralParticular(instruments, categorizable, general, pool);
    EXPECT_EQ(general, (HitList{room, amp}));
    EXPECT_TRUE(categorizable.empty());
}

TEST(HitChecks, IntersectionsJudgeNeighboursPairByPair) {
    struct Spec {
        bool instrument;
        std::int64_t start;
        std::int64_t end;
        const char* keyword;
    };
    struct Case {
        const char* what;
        std::vector<Spec> hits;
        std::vector<std::size_t> kept;
    };
    // Ranges are half-open, so 0-3 and 3-5 do not overlap. Between two general hits the length of
    // the keep text decides, not the range: both ranges span 3 in the "abcd" case. In the last
    // case "bbb" loses to "aaaaa", and the pair "bbb" and "cc" is still judged, so "cc" goes too
    // although its rival is already out.
    const std::vector<Case> cases{
        {"instrument beats a longer general hit",
         {{true, 0, 3, "abc"}, {false, 1, 9, "abcdefgh"}},
         {0}},
        {"general before the instrument still goes",
         {{true, 2, 4, "ab"}, {false, 0, 3, "abc"}},
         {0}},
        {"equal keyword lengths: the first goes",
         {{false, 0, 3, "abc"}, {false, 2, 5, "cde"}},
         {1}},
        {"the shorter keyword goes", {{false, 0, 3, "abcd"}, {false, 2, 5, "cd"}}, {0}},
        {"touching hits stay", {{false, 0, 3, "abc"}, {false, 3, 5, "de"}}, {0, 1}},
        {"a marked middle hit still removes the third",
         {{false, 0, 4, "aaaaa"}, {false, 3, 8, "bbb"}, {false, 7, 10, "cc"}},
         {0}},
    };
    for (const Case& c : cases) {
        std::deque<Hit> pool;
        HitList instruments;
        HitList general;
        std::vector<Hit*> all;
        for (const Spec& s : c.hits) {
            Hit* h = &pool.emplace_back(makeHit("A", {}, s.start, s.end, s.keyword));
            (s.instrument ? instruments : general).push_back(h);
            all.push_back(h);
        }
        Pipeline::checkIntersections(instruments, general);
        std::vector<Hit*> kept;
        for (std::size_t i : c.kept)
            kept.push_back(all[i]);
        // Both lists are merged and sorted because the case fixes only which hits survive, not
        // their order.
        std::vector<Hit*> left = instruments;
        left.insert(left.end(), general.begin(), general.end());
        std::sort(left.begin(), left.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(left, kept) << c.what;
    }
}

TEST(HitChecks, AStrongHitAloneStaysAnInstrumentAndIsNotRegrouped) {
    std::deque<Hit> pool;
    Hit* a = &pool.emplace_back(makeHit("A", Option::main));
    Hit* b = &pool.emplace_back(makeHit("A", Option::strong));
    Hit* c = &pool.emplace_back(makeHit("A", {}));
    Hit* g = &pool.emplace_back(makeHit("I", {}));
    HitList instruments{a, b, c};
    HitList general{g};
    // The strong hit pushes every other instrument, main or not, behind the existing general hits
    // in their original order: g, then a, then c.
    Pipeline::applyStrongOption(instruments, general);
    // A single remaining hit is not merged, so the pointer to b survives. Merging it would lose
    // its position, number and option.
    Pipeline::checkSameGroup(instruments, pool);
    EXPECT_EQ(instruments, HitList{b});
    EXPECT_EQ(general, (HitList{g, a, c}));
}

TEST(HitChecks, OneCategoryBecomesOneSyntheticHit) {
    std::deque<Hit> pool;
    // Listed against name order, and with a number set, so that the result shows both the order of
    // joining and the loss of the number.
    Hit* later = &pool.emplace_back(makeHit("KEYS", Option::main, 6, 12, "Rhodes"));
    Hit* earlier = &pool.emplace_back(makeHit("KEYS", {}, 0, 5, "Piano"));
    later->possibleNumber = "2";
    HitList instruments{later, earlier};
    Pipeline::checkSameGroup(instruments, pool);
    ASSERT_EQ(instruments.size(), 1u);
    const Hit& group = *instruments[0];
    // No single entry stands behind the merged hit, so it has no real id. Its range and matched
    // length are zero rather than the span of its parts, which the confidence score has to allow
    // for.
    EXPECT_EQ(group.entryId, -1);
    EXPECT_EQ(group.category, "KEYS");
    EXPECT_EQ(group.instrument, "KEYS");
    EXPECT_EQ(group.keyword, "Rhodes Piano"); // list order, not name order
    EXPECT_EQ(group.start, 0);
    EXPECT_EQ(group.end, 0);
    EXPECT_EQ(group.possibleNumber, std::nullopt);
    EXPECT_EQ(group.stringFound, std::nullopt);
    EXPECT_EQ(group.option, std::nullopt);
    EXPECT_FALSE(group.isCanonical);
    EXPECT_EQ(group.formCategoryCount, 1);
    EXPECT_EQ(group.matchedLength, 0);

    // Two categories prevent merging: the list must hold the same pointers as before.
    HitList mixed{&pool.emplace_back(makeHit("A", {})), &pool.emplace_back(makeHit("B", {}))};
    const HitList before = mixed;
    Pipeline::checkSameGroup(mixed, pool);
    EXPECT_EQ(mixed, before);
}

// ---- renaming and cleaned name ----

TEST(Renaming, JoinsKeepTextsInNameOrderWithTheirNumbers) {
    // start alone decides the place in the joined name, whichever list the hit is in. AMP at 6 is
    // listed before GTR at 0 in the first case but comes after it in the result.
    struct Spec {
        const char* keyword;
        const char* category;
        std::int64_t start;
        std::optional<std::string> number;
        bool general = false;
    };
    struct Case {
        const char* what;
        std::vector<Spec> hits;
        std::string cleaned;
        std::string name;
        bool othersOnly;
        Strings collected;
    };
    // A number is dropped when the next keep text begins with it: TOM with 2, then "2nd", gives
    // "TOM 2ND" and not "TOM 2 2ND". A lone OTHERS hit yields the cleaned form with its hyphen and
    // underscore intact. With two such hits the flag is false and the keep texts are joined as
    // usual.
    const std::vector<Case> cases{
        {"numbers follow their keep texts",
         {{"AMP", "GUITARS", 6, {}, true}, {"GTR", "GUITARS", 0, "1"}},
         "gtr1 amp",
         "GTR 1 AMP",
         false,
         {"GUITARS", "GUITARS"}},
        {"a number repeated by the next keep text is dropped",
         {{"TOM", "DRUMS", 0, "2"}, {"2nd", "DRUMS", 4, {}}},
         "tom 2nd",
         "TOM 2ND",
         false,
         {"DRUMS", "DRUMS"}},
        {"a lone OTHERS hit gives the cleaned form",
         {{"Click", "OTHERS", 0, {}}},
         "Click-Track_01",
         "CLICK-TRACK_01",
         true,
         {"OTHERS"}},
        {"two OTHERS hits give their keep texts",
         {{"Click", "OTHERS", 0, {}}, {"Count", "OTHERS", 6, "1"}},
         "click count1",
         "CLICK COUNT 1",
         false,
         {"OTHERS", "OTHERS"}},
        {"no hits", {}, "whatever", "", false, {}},
        {"non-ASCII keep texts are upper-cased fully",
         {{"straße", "X", 0, {}}},
         "s",
         "STRASSE",
         false,
         {"X"}},
    };
    for (const Case& c : cases) {
        std::deque<Hit> pool;
        HitList instruments;
        HitList general;
        for (const Spec& s : c.hits) {
            Hit h = makeHit(s.category, {}, s.start, s.start + 1, s.keyword);
            h.possibleNumber = s.number;
            (s.general ? general : instruments).push_back(&pool.emplace_back(h));
        }
        // Filled by the call with one category per hit, repeats included, so two GUITARS hits
        // appear twice.
        Strings collected;
        const auto renaming = Pipeline::makeRenaming(instruments, general, c.cleaned, collected);
        EXPECT_EQ(renaming.name, c.name) << c.what;
        EXPECT_EQ(renaming.othersOnly, c.othersOnly) << c.what;
        EXPECT_EQ(collected, c.collected) << c.what;
    }
}

TEST(CleanedName, TakesMatchedPiecesWithTheirNumbers) {
    struct Case {
        const char* normalized;
        std::vector<PatternMatch> matches;
        const char* cleaned;
    };
    // A match reads {pattern, start, end}. Once something is taken, unmatched text is left out:
    // "Kick 12 Room" keeps the piece 0-4 and the number behind it, giving "KICK 12". With no
    // matches at all the whole text is used.
    const std::vector<Case> cases{
        {"bg noise 02", {}, "BG NOISE 02"},
        {"Kick 12 Room", {{0, 0, 4}}, "KICK 12"},
        {"Kick12x", {{0, 0, 4}}, "KICK 12"},
        // The longer of two at one start; one starting inside a taken match is left out.
        {"bassdrum x", {{0, 0, 4}, {1, 0, 8}, {2, 4, 8}}, "BASSDRUM"},
        // Short forms touching letters are left out here too.
        {"bigtop gt", {{0, 2, 4}, {0, 7, 9}}, "GT"},
        {"  ", {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pipeline::makeCleanedName(c.matches, c.normalized), c.cleaned) << c.normalized;
}

TEST(CleanedName, TrailingNumberStepsOverOneSpaceAtMost) {
    // Position 3 is the end of "abc". Reading stops at the first non-digit, so "42x" gives 42. A
    // second space ends the search here, unlike in checkNumberPresence.
    EXPECT_EQ(Pipeline::trailingNumber(3, "abc 42x"), "42");
    EXPECT_EQ(Pipeline::trailingNumber(3, "abc  42"), std::nullopt);
    EXPECT_EQ(Pipeline::trailingNumber(3, "abc"), std::nullopt);
    EXPECT_EQ(Pipeline::trailingNumber(3, "abc7"), "7");
}

// ---- confidence ----

TEST(Confidence, MatchesTheWorkedExamples) {
    std::deque<Hit> pool;
    Hit tom = makeHit("DRUMS", Option::main, 0, 3, "TOM");
    tom.isCanonical = true;
    Hit* tomHit = &pool.emplace_back(tom);
    auto one = Confidence::score({tomHit}, {}, "tom");
    ASSERT_EQ(one.hitScores.size(), 1u);
    // The main option costs score: the same three-character canonical hit without an option gets
    // 0.5805 in the tie test below.
    EXPECT_NEAR(one.hitScores[0], 0.35475, 1e-12);
    EXPECT_NEAR(one.categoryScores.at("DRUMS"), 1.0, 1e-12);
    // With one category the share is 1, and "tom" is fully covered, so the result is 0.55 + 0.3 *
    // 0.35475 + 0.15 = 0.806425.
    EXPECT_NEAR(one.confidence, 0.806425, 1e-12);

    // A merged hit covers nothing, since its range is 0 to 0, and so loses the 0.15 for coverage.
    // Its own score is 0.9, which gives 0.55 + 0.3 * 0.9 = 0.82.
    Hit groupHit = makeHit("KEYS", {}, 0, 0, "Piano Rhodes");
    groupHit.entryId = -1;
    groupHit.matchedLength = 0;
    EXPECT_NEAR(Confidence::score({&pool.emplace_back(groupHit)}, {}, "piano rhodes").confidence,
                0.82, 1e-12);

    // Combines a strong option with a form that two categories share and that is not the canonical
    // one.
    Hit strong = makeHit("BASS", Option::strong, 0, 5, "bass");
    strong.formCategoryCount = 2;
    strong.isCanonical = false;
    EXPECT_NEAR(Confidence::score({&pool.emplace_back(strong)}, {}, "basss").hitScores[0], 0.4025,
                1e-12);

    // No matched length: the keep text's characters count instead.
    Hit unmeasured = makeHit("X", {}, 0, 0, "abcdef");
    unmeasured.matchedLength = 0;
    unmeasured.isCanonical = true;
    EXPECT_NEAR(Confidence::score({&pool.emplace_back(unmeasured)}, {}, "x").hitScores[0],
                0.9 * 0.99, 1e-12);
}

TEST(Confidence, GeneralHitsAloneGiveNothing) {
    std::deque<Hit> pool;
    // The general hit covers "room" completely, yet without an instrument there is no category to
    // be confident about, so coverage alone earns nothing.
    const auto score = Confidence::score({}, {&pool.emplace_back(makeHit("I", {}, 0, 4))}, "room");
    EXPECT_EQ(score.confidence, 0);
    EXPECT_TRUE(score.categoryScores.empty());
    EXPECT_TRUE(score.hitScores.empty());
}

TEST(Confidence, SharesSplitBetweenCategoriesAndTheFirstWinsATie) {
    std::deque<Hit> pool;
    Hit a = makeHit("B", {}, 0, 3, "abc");
    a.isCanonical = true;
    Hit b = makeHit("A", {}, 4, 7, "def");
    b.isCanonical = true;
    const auto score =
        Confidence::score({&pool.emplace_back(a), &pool.emplace_back(b)}, {}, "abc def");
    EXPECT_NEAR(score.categoryScores.at("A"), 0.5, 1e-12);
    EXPECT_NEAR(score.categoryScores.at("B"), 0.5, 1e-12);
    // Share times (0.55 + 0.3 * hit score + 0.15 * coverage). The bracket cannot exceed 1, so the
    // share is the ceiling: here 0.5 * 0.87415, about 0.437.
    EXPECT_NEAR(score.confidence, 0.5 * (0.55 + 0.3 * 0.5805 + 0.15), 1e-12);
    EXPECT_LE(score.confidence, 0.5);
}

TEST(Confidence, CoverageCountsNonSpaceCharactersOnce) {
    std::deque<Hit> pool;
    // The ranges 0-4 and 2-7 together cover positions 0 to 6, which hold a, b, c, d and e once the
    // two spaces are left out. That makes 5 of 8 characters; "c" lies in both ranges and counts
    // once.
    Hit* a = &pool.emplace_back(makeHit("A", {}, 0, 4));
    Hit* b = &pool.emplace_back(makeHit("A", {}, 2, 7));
    // Lies wholly behind the ten-character text, so it must add nothing and must not be used to
    // index it.
    Hit* beyond = &pool.emplace_back(makeHit("A", {}, 20, 30));
    EXPECT_NEAR(Confidence::coverage({a}, {b, beyond}, "ab cd efgh"), 5.0 / 8.0, 1e-12);
    // No character is left to count in a blank or empty text. The result is 0 instead of a
    // division by zero.
    EXPECT_EQ(Confidence::coverage({a}, {}, "   "), 0);
    EXPECT_EQ(Confidence::coverage({a}, {}, ""), 0);
}

} // namespace
} // namespace namewright
