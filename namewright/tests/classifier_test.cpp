// The classifier facade and its result records.
#include "classifier.hpp"
#include "recognition_kb.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <thread>

namespace namewright {
namespace {

using Strings = std::vector<std::string>;

using testing::testKb;

// The classifier is built on first use and then shared by the tests here. C++ runs the
// construction of a function's static once, even when several threads arrive together, and the
// parallel tests below do call it from many threads.
const TarvoClassifier& classifier() {
    static const TarvoClassifier c(testKb());
    return c;
}

// Whole recognitions worked out by hand from the rules, one per kind of outcome.
TEST(Classifier, RecognisesNamesEndToEnd) {
    struct Case {
        const char* name;
        Strings categories;
        Strings instruments;
        Strings keywords;
        // Where a row spells the sum out, it is 0.55, plus 0.3 times the score of the hit, plus
        // 0.15 times the covered share of the name. In the bass row BASS, GTR and ROOM cover 11 of
        // the 12 characters that are not spaces, which gives 0.778 + 0.1375 = 0.9155.
        double confidence;
        const char* cleanedName;
        const char* renamed;
        bool uncertain;
    };
    const std::vector<Case> cases{
        // One main hit with a general one covering the rest of the name.
        {"Kick In.wav",
         {"DRUMS"},
         {"kick"},
         {"Kick"},
         0.55 + 0.3 * 0.418 + 0.15,
         "KICK IN",
         "KICK IN",
         false},
        // Two drums (conga counts as drums) become one group hit; "are" inside "snare" is dropped.
        {"Snare Conga",
         {"DRUMS"},
         {"DRUMS"},
         {"Snare Conga"},
         0.82,
         "SNARE CONGA",
         "SNARE CONGA",
         false},
        // The strong bass sends the guitar to general information.
        {"Bass Gtr 2 Room",
         {"BASS"},
         {"bass"},
         {"Bass"},
         0.778 + 0.15 * 11.0 / 12.0,
         "BASS GTR 2 ROOM",
         "BASS GTR 2 ROOM",
         false},
        // No instrument: the weak one of two categorizable categories is promoted.
        {"Amp Vox",
         {"VOCALS"},
         {"vocal"},
         {"Vox"},
         0.55 + 0.3 * 0.5805 + 0.15,
         "AMP VOX",
         "AMP VOX",
         false},
        // An entry without instrument reports its category as the instrument.
        {"Rhodes",
         {"KEYS"},
         {"KEYS"},
         {"Rhodes"},
         0.55 + 0.3 * 0.55 * 0.99 + 0.15,
         "RHODES",
         "RHODES",
         false},
        // A lone OTHERS hit: the renaming is the cleaned name with its punctuation.
        {"Click-Track_01.wav",
         {"OTHERS"},
         {"click"},
         {"Click"},
         0.55 + 0.3 * 0.9 * 0.875 + 0.15 * 5.0 / 12.0,
         "CLICK",
         "CLICK-TRACK_01",
         false},
        // Two categories with equal scores: half the confidence each, uncertain.
        {"Gtr Tom",
         {"DRUMS", "GUITARS"},
         {"tom", "guitar"},
         {"TOM", "GTR"},
         0.5 * (0.55 + 0.3 * 0.5805 + 0.15),
         "GTR TOM",
         "GTR TOM",
         true},
        // Nothing at all.
        {"zz_top 120bpm", {}, {}, {}, 0, "ZZ TOP", "", true},
    };
    for (const Case& c : cases) {
        // The rename level fills both optional texts, so the cleaned name and the new name can be
        // compared with plain strings.
        const RenameResult r = classifier().classify(c.name, ProcessingLevel::rename);
        EXPECT_EQ(r.input, c.name);
        EXPECT_EQ(r.categories, c.categories) << c.name;
        EXPECT_EQ(r.instruments, c.instruments) << c.name;
        EXPECT_EQ(r.keywords, c.keywords) << c.name;
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9) << c.name;
        EXPECT_EQ(r.cleanedName, c.cleanedName) << c.name;
        // An empty string in the table demands a name that is present but empty, as for "zz_top
        // 120bpm"; an absent name would not compare equal to it.
        EXPECT_EQ(r.name, c.renamed) << c.name;
        EXPECT_EQ(r.isUncertain, c.uncertain) << c.name;
        EXPECT_EQ(r.matches.size(), r.keywords.size()) << c.name;
        // The top category is the first of the list even on a tie: "Gtr Tom" answers DRUMS
        // although GUITARS scores the same.
        EXPECT_EQ(r.topCategory(),
                  c.categories.empty() ? std::nullopt : std::optional(c.categories.front()));
    }
}

TEST(Classifier, MatchesCarryTheHitAndKeepHitOrderOnEqualScores) {
    const RenameResult r = classifier().classify("Gtr Tom", ProcessingLevel::rename);
    ASSERT_EQ(r.matches.size(), 2u);
    // Hits are in entry order (TOM before GTR), and equal scores keep that order.
    EXPECT_EQ(r.matches[0].category, "DRUMS");
    EXPECT_EQ(r.matches[0].instrument, "tom");
    EXPECT_EQ(r.matches[0].keyword, "TOM");
    EXPECT_EQ(r.matches[0].matchedText, "Tom");
    // Offsets into the input, with the end excluded: in "Gtr Tom" the T stands at 4 and the last m
    // at 6, so the range is 4 to 7.
    EXPECT_EQ(r.matches[0].range, (std::vector<std::int64_t>{4, 7}));
    EXPECT_NEAR(r.matches[0].confidence, 0.9 * 0.645, 1e-12);
    // The scores must be exactly equal here, without a tolerance, because only a true tie shows
    // that the order of the hits decides.
    EXPECT_EQ(r.matches[0].confidence, r.matches[1].confidence);
    EXPECT_EQ(r.matches[1].keyword, "GTR");
    EXPECT_EQ(r.matches[1].range, (std::vector<std::int64_t>{0, 3}));
    // Category scores are shares of the whole, so two equal hits of 0.5805 get 0.5 each.
    EXPECT_NEAR(r.categoryScores.at("DRUMS"), 0.5, 1e-12);

    const RenameResult group = classifier().classify("Snare Conga", ProcessingLevel::rename);
    ASSERT_EQ(group.matches.size(), 1u);
    EXPECT_EQ(group.matches[0].matchedText, "Snare Conga"); // no text found: the keyword
    // An empty range marks a match without a place in the name, and so differs from a hit at its
    // very start, such as GTR with 0 to 3.
    EXPECT_EQ(group.matches[0].range, (std::vector<std::int64_t>{0, 0}));

    const RenameResult rhodes = classifier().classify("Rhodes", ProcessingLevel::rename);
    ASSERT_EQ(rhodes.matches.size(), 1u);
    // The match keeps the instrument absent. Only the result's instrument list puts the category
    // KEYS in its place.
    EXPECT_EQ(rhodes.matches[0].instrument, std::nullopt);
}

TEST(Classifier, LevelDecidesOnlyWhichTextsAreKept) {
    const auto full = classifier().classify("Bass Gtr 2 Room", ProcessingLevel::rename);
    const auto clean = classifier().classify("Bass Gtr 2 Room", ProcessingLevel::clean);
    const auto bare = classifier().classify("Bass Gtr 2 Room", ProcessingLevel::classify);
    EXPECT_EQ(clean.cleanedName, full.cleanedName);
    EXPECT_EQ(clean.name, std::nullopt);
    EXPECT_EQ(bare.cleanedName, std::nullopt);
    EXPECT_EQ(bare.name, std::nullopt);
    // Comparing with a stripped copy of the full result covers every field that takes part in
    // equality, so a score or match that changed with the level would fail here too. The level
    // itself must be set, as it is also compared.
    RenameResult stripped = full;
    stripped.level = ProcessingLevel::classify;
    stripped.cleanedName.reset();
    stripped.name.reset();
    EXPECT_EQ(bare, stripped);
}

// Makes a repeatable list that cycles through 15 names, so larger batches also hold duplicates:
// "Snare Conga" comes at 1, 16, 31 and so on.
Strings batchNames(std::size_t count) {
    // Besides ordinary names the pool holds an empty one, one with a two-byte UTF-8 letter and one
    // that is not valid UTF-8, so a batch must get past such input without shifting or losing its
    // neighbours.
    const Strings pool{"Kick In.wav",     "Snare Conga", "Bass Gtr 2 Room",
                       "Amp Vox",         "Rhodes",      "Click-Track_01",
                       "Gtr Tom",         "zz top",      "Boom",
                       "Piano 3",         "Str 1",       "",
                       "Caf\xC3\xA9 Vox", "\xFF\xFE",    "kick 1 kick 2"};
    Strings names;
    // The pool size is a multiple of 3, so the same five pool places get a number each time round:
    // index 15 gives "Kick In.wav 15", while the empty name at 11 stays empty.
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(pool[i % pool.size()] + (i % 3 == 0 ? " " + std::to_string(i) : ""));
    return names;
}

// 63 names run on the calling thread, 64 on worker threads; both must equal one-by-one.
TEST(Classifier, BatchesAroundTheParallelThresholdEqualSingleNames) {
    for (std::size_t count : {std::size_t{0}, std::size_t{63}, std::size_t{64}, std::size_t{500}}) {
        const Strings names = batchNames(count);
        const auto batch = classifier().classifyBatch(names, ProcessingLevel::clean);
        // The sizes must agree before the loop, which indexes the batch by the positions of the
        // names.
        ASSERT_EQ(batch.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(batch[i], classifier().classify(names[i], ProcessingLevel::clean))
                << count << " names, #" << i;
    }
}

// Batches from several threads at once take turns on the shared workers.
TEST(Classifier, ParallelBatchesFromSeveralThreadsAgree) {
    const Strings names = batchNames(300);
    std::vector<RenameResult> expected;
    for (const auto& name : names)
        expected.push_back(classifier().classify(name, ProcessingLevel::rename));
    // All four slots exist before a thread starts, so the references that the threads hold stay
    // valid, and each thread writes to its own slot only.
    std::vector<std::vector<RenameResult>> got(4);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all callers.
        // Reading the slots before that would be a data race.
        std::vector<std::jthread> callers;
        for (auto& slot : got)
            callers.emplace_back([&slot, &names] {
                // Repeating the batch makes the callers overlap for longer. Each round overwrites
                // the slot, so the comparison below sees the last one.
                for (int round = 0; round < 3; ++round)
                    slot = classifier().classifyBatch(names, ProcessingLevel::rename);
            });
    }
    for (const auto& batch : got)
        EXPECT_EQ(batch, expected);
}

TEST(Classifier, ResolverAnswersOnlyForNamesWithoutInstrumentHits) {
    // The counter and the saved context are captured by reference, so they are declared before the
    // classifier that holds the callback and outlive it.
    std::atomic<int> calls{0};
    ResolutionContext seen;
    const TarvoClassifier withModel(testKb(), [&](const ResolutionContext& context) {
        // The old value of the counter is 0 only for the first call, so later calls cannot
        // overwrite the context that is checked below.
        if (calls.fetch_add(1) == 0)
            seen = context;
        return std::optional<ModelGuess>(ModelGuess("sfx", "Whoosh Big", 1.7));
    });
    const auto guessed = withModel.classify("room boom 4", ProcessingLevel::rename);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen.cleanedName, "ROOM BOOM 4");
    EXPECT_TRUE(seen.candidateCategories.empty()); // the first check empties that list
    EXPECT_EQ(seen.generalInfoKeywords, (Strings{"Room", "Boom"}));
    // The guessed category is put in upper case, "sfx" to "SFX", while the guessed instrument
    // keeps its spelling.
    EXPECT_EQ(guessed.categories, Strings{"SFX"});
    EXPECT_EQ(guessed.instruments, Strings{"Whoosh Big"});
    // A guess rests on no text in the name, so it brings neither keywords nor matches, not even
    // the general hits Room and Boom.
    EXPECT_TRUE(guessed.keywords.empty());
    EXPECT_TRUE(guessed.matches.empty());
    EXPECT_EQ(guessed.categoryScores, (std::map<std::string, double>{{"SFX", 1.0}}));
    // The callback answered 1.7, which the guess cuts to 1.0 when it is built.
    EXPECT_EQ(guessed.confidence, 1.0);
    EXPECT_FALSE(guessed.isUncertain);

    (void)withModel.classify("Kick", ProcessingLevel::rename);
    // "Kick" has an instrument hit, so the callback is not asked again and the count stays at 1.
    EXPECT_EQ(calls.load(), 1);

    // A callback that returns nothing must leave the same result as a classifier that has no
    // callback.
    const TarvoClassifier silent(
        testKb(), [](const ResolutionContext&) { return std::optional<ModelGuess>(); });
    EXPECT_EQ(silent.classify("room", ProcessingLevel::rename),
              classifier().classify("room", ProcessingLevel::rename));
}

TEST(Classifier, ConcurrentForRunsEveryIndexOnceAndPassesFailuresOn) {
    // Atomics cannot be copied or moved, so the vector gets its full size at once, with every
    // counter starting at zero.
    std::vector<std::atomic<int>> runs(1000);
    // The counters are read straight after this call, so it must not return before the last index
    // has run.
    concurrentFor(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
    for (const auto& r : runs)
        EXPECT_EQ(r.load(), 1);
    // An exception that leaves a thread's own function ends the program, so a failure at one index
    // has to be carried back to the caller, with its type kept.
    EXPECT_THROW(concurrentFor(100,
                               [](std::size_t i) {
                                   if (i == 50)
                                       throw std::bad_alloc();
                               }),
                 std::bad_alloc);
}

// ---- records ----

TEST(Records, GuessConfidenceIsClamped) {
    EXPECT_EQ(ModelGuess("a", "b", 1.7).confidence, 1.0);
    EXPECT_EQ(ModelGuess("a", "b", -0.2).confidence, 0.0);
    // NaN is unequal even to itself, so a stored one would make a record differ from its own copy.
    // It becomes 1.0 instead.
    EXPECT_EQ(ModelGuess("a", "b", std::nan("")).confidence, 1.0);
    EXPECT_EQ(ModelGuess("a", "b", 0.25).confidence, 0.25);
}

TEST(Records, LevelsComeFromTheirValuesOnly) {
    EXPECT_EQ(processingLevelFrom(0), ProcessingLevel::classify);
    EXPECT_EQ(processingLevelFrom(2), ProcessingLevel::rename);
    EXPECT_EQ(processingLevelFrom(3), std::nullopt);
    EXPECT_EQ(processingLevelFrom(-1), std::nullopt);
}

TEST(Records, JsonFormLeavesAbsentFieldsOutAndReadsBack) {
    // The names cover the shapes of a result: a match without instrument, two tied matches, no
    // match, and a group match with an empty range.
    for (const char* name : {"Rhodes", "Gtr Tom", "zz", "Snare Conga"}) {
        for (ProcessingLevel level : allProcessingLevels) {
            const RenameResult r = classifier().classify(name, level);
            const nlohmann::json json = toJson(r);
            EXPECT_EQ(json.contains("cleanedName"), level != ProcessingLevel::classify);
            EXPECT_EQ(json.contains("name"), level == ProcessingLevel::rename);
            // The top category follows from the category list, so writing it too would allow the
            // two to disagree.
            EXPECT_FALSE(json.contains("topCategory"));
            // Going through text, not just the JSON object, also proves that the numbers survive
            // printing and parsing: the comparison below is exact.
            const auto back = renameResultFromJson(nlohmann::json::parse(json.dump()));
            ASSERT_TRUE(back) << back.error().description();
            EXPECT_EQ(*back, r) << name;
            EXPECT_EQ(std::hash<RenameResult>{}(*back), std::hash<RenameResult>{}(r));
        }
    }
    const auto rhodes = toJson(classifier().classify("Rhodes", ProcessingLevel::rename));
    EXPECT_FALSE(rhodes["matches"][0].contains("instrument"));
}

// The channel writes an absent instrument as null: readers take null for absent, and one such
// match must not fail a whole list of results.
TEST(Records, NullInstrumentReadsAsAbsent) {
    nlohmann::json batch = nlohmann::json::array();
    for (const char* name : {"Kick", "Rhodes", "Gtr Tom"})
        batch.push_back(toJson(classifier().classify(name, ProcessingLevel::rename)));
    // The damaged result stands between two ordinary ones, as it would in a list from the channel.
    batch[1]["matches"][0]["instrument"] = nullptr;
    batch[1]["name"] = nullptr;
    for (const auto& item : batch) {
        const auto r = renameResultFromJson(item);
        ASSERT_TRUE(r) << r.error().description();
    }
    // The loop has already stopped the test if this item could not be read, so its value can be
    // used without another check.
    const auto rhodes = renameResultFromJson(batch[1]);
    EXPECT_EQ(rhodes->matches[0].instrument, std::nullopt);
    EXPECT_EQ(rhodes->name, std::nullopt);
}

TEST(Records, MalformedJsonIsAnError) {
    // "Kick" has a match, which the damages to the range and the keyword need as their target.
    const nlohmann::json good = toJson(classifier().classify("Kick", ProcessingLevel::rename));
    const std::vector<std::pair<const char*, std::function<void(nlohmann::json&)>>> damages{
        {"level out of range", [](nlohmann::json& j) { j["level"] = 3; }},
        {"missing input", [](nlohmann::json& j) { j.erase("input"); }},
        {"confidence as text", [](nlohmann::json& j) { j["confidence"] = "high"; }},
        {"range of one", [](nlohmann::json& j) { j["matches"][0]["range"] = {1}; }},
        {"matches not a list", [](nlohmann::json& j) { j["matches"] = 4; }},
        {"match without keyword", [](nlohmann::json& j) { j["matches"][0].erase("keyword"); }},
    };
    for (const auto& [what, damage] : damages) {
        // Each damage works on a fresh copy, so one case cannot hide behind the error of the one
        // before.
        nlohmann::json j = good;
        damage(j);
        EXPECT_FALSE(renameResultFromJson(j)) << what;
    }
    EXPECT_FALSE(renameResultFromJson(nlohmann::json::array()));
}

} // namespace
} // namespace namewright
