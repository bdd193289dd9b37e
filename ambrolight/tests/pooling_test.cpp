/*
 * Checks how window scores become a verdict: softmax, pooling over windows, the silence and
 * duration rules, and the printed block. Most tests build their input with window(), where unset
 * classes weigh exactly nothing, so the expected probabilities can be worked out by hand. Others
 * fill every class and compare with softmax(), which has its own test. Some tests sit exactly on a
 * threshold and compare doubles for equality on purpose.
 */
#include "perform_request.hpp"
#include "pooling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace ambro {
namespace {

// A class the window gives no weight: exp of it underflows to exactly zero.
constexpr double kNone = -1000.0;

// Window scores with the given classes set and every other class at kNone.
std::vector<double> window(std::initializer_list<std::pair<std::size_t, double>> scores) {
    // Softmax then divides only among the classes that are set: scores 0 and -ln 4 weigh 1 and
    // 0.25, which gives 0.8 and 0.2.
    std::vector<double> w(kLabelCount, kNone);
    for (auto [k, v] : scores) {
        w[k] = v;
    }
    return w;
}

TEST(Softmax, EdgeCases) {
    EXPECT_TRUE(softmax({}).empty());
    const auto p = softmax({1.0, 2.0, 3.0});
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1.0, 1e-12);
    EXPECT_GT(p[2], p[1]);
    // Large scores must not overflow.
    const auto big = softmax({1000.0, 1000.0});
    // exp(1000) is infinite in a double, and infinity over infinity is not a number, so 0.5 comes
    // out only if the scores are shifted down first.
    EXPECT_DOUBLE_EQ(big[0], 0.5);
    // One NaN zeroes the whole result but keeps its length, so no class gets a probability from a
    // spoilt window.
    EXPECT_EQ(softmax({1.0, NAN}), (std::vector<double>{0.0, 0.0}));
}

TEST(DetermineVerdict, SingleWindowGivesItsOwnProbabilities) {
    // Zeros, not kNone, so every class keeps some probability and the stem's sum below has many
    // terms. With one window, log-mean-exp gives back the scores themselves, so plain softmax is
    // the expected result.
    std::vector<double> w(kLabelCount, 0.0);
    w[10] = 3.0; // hard_effects
    w[9] = 2.0;
    const auto v = determineVerdict({w}, 10.0);
    ASSERT_TRUE(v);
    const auto p = softmax(w);
    EXPECT_EQ(v->label, "hard_effects");
    EXPECT_EQ(v->stem, Stem::effects);
    EXPECT_NEAR(v->labelConfidence, p[10], 1e-12);
    double effects = 0.0;
    for (std::size_t k = 0; k < kLabelCount; ++k) {
        if (kStemForClass[k] == Stem::effects) {
            effects += p[k];
        }
    }
    EXPECT_NEAR(v->confidence, effects, 1e-12);
    // Masses add up to one minus the pooled silence probability; silence has no entry.
    double sum = 0.0;
    for (auto [stem, mass] : v->masses) {
        sum += mass;
    }
    EXPECT_NEAR(sum, 1.0 - p[kSilenceClass], 1e-12);
    EXPECT_FALSE(v->masses.contains(Stem::silence));
}

TEST(DetermineVerdict, NoWindowsOrTooFewScoresGiveNothing) {
    EXPECT_FALSE(determineVerdict({}, 10.0));
    // Ten scores are fewer than kLabelCount, and such a window on its own counts for as little as
    // no window at all.
    EXPECT_FALSE(determineVerdict({std::vector<double>(10, 0.0)}, 10.0));
}

TEST(DetermineVerdict, SilentWindowThresholdIsInclusive) {
    // silence 0.6 exactly (the exponent is chosen so that the division gives 0.6 to the last
    // bit), hard_effects 0.4: the window is silent.
    const auto atThreshold = window({{kSilenceClass, 0.0}, {10, -0.40546510810816433}});
    // An exact check of the input: one bit below 0.6 and the window would no longer be silent, and
    // the checks after it would fail for a misleading reason.
    ASSERT_EQ(softmax(atThreshold)[kSilenceClass], 0.6);
    const auto silent = determineVerdict({atThreshold}, 10.0);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->label, "silence");
    EXPECT_EQ(silent->stem, Stem::silence);
    EXPECT_EQ(silent->confidence, 0.6);
    EXPECT_EQ(silent->labelConfidence, 0.6);
    // A silent verdict holds a single mass; formatOutcome prints the absent stems as 0.0000.
    EXPECT_EQ(silent->masses, (std::map<Stem, double>{{Stem::silence, 0.6}}));
    EXPECT_EQ(formatOutcome(*silent),
              "{\n"
              "Key: MAIN_INSTRUMENT, Value:silence\n"
              "Key: CONFIDENCE, Value:0.6000\n"
              "Key: LABEL_CONFIDENCE, Value:0.6000\n"
              "Key: STEM, Value:silence\n"
              "Key: STEM_MASSES, Value:dialogue=0.0000;music=0.0000;effects=0.0000;silence=0.6000\n"
              "}\n");

    // silence 0.59 and still the top class: the window takes part in the pooling.
    const auto below = window({{kSilenceClass, std::log(0.59)}, {10, std::log(0.41)}});
    ASSERT_LT(softmax(below)[kSilenceClass], 0.6);
    const auto pooled = determineVerdict({below}, 10.0);
    ASSERT_TRUE(pooled);
    // Silence leads with 0.59 but cannot win once the window is pooled. The 0.41 is not scaled up
    // to make up for the silence left out.
    EXPECT_EQ(pooled->label, "hard_effects");
    EXPECT_NEAR(pooled->confidence, 0.41, 1e-12);
}

TEST(DetermineVerdict, OnlySilentWindowsAverageTheirSilence) {
    const auto a = window({{kSilenceClass, 0.0}});                   // silence 1.0
    const auto b = window({{kSilenceClass, std::log(1.5)}, {0, 0}}); // silence 0.6
    const auto v = determineVerdict({a, b}, 20.0);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->stem, Stem::silence);
    // The mean of the probabilities: (1.0 + 0.6) / 2 = 0.8. Pooling the raw scores instead would
    // give 1.25 / 1.75, about 0.71.
    EXPECT_NEAR(v->confidence, 0.8, 1e-12);
    EXPECT_EQ(v->confidence, v->labelConfidence);
}

TEST(DetermineVerdict, SilentWindowsAmongOthersChangeNothing) {
    std::vector<double> speech(kLabelCount, 0.0);
    speech[0] = 4.0;
    speech[10] = 2.0;
    const auto silent = window({{kSilenceClass, 0.0}});
    const auto alone = determineVerdict({speech}, 20.0);
    // Silent windows stand on both sides, so their position is tested too. The results must be
    // equal to the last bit, which holds only if these windows stay out of the arithmetic
    // altogether.
    const auto mixed = determineVerdict({silent, speech, silent}, 20.0);
    ASSERT_TRUE(alone && mixed);
    EXPECT_EQ(mixed->label, alone->label);
    EXPECT_EQ(mixed->confidence, alone->confidence);
    EXPECT_EQ(mixed->labelConfidence, alone->labelConfidence);
    EXPECT_EQ(mixed->masses, alone->masses);
}

TEST(DetermineVerdict, ShortClipsNeverGetMusic) {
    // Music clearly first, effects second.
    const auto w = window({{5, 3.0}, {10, 1.0}, {0, 0.0}});
    struct Case {
        double duration;
        Stem stem;
        bool hasMusic;
    };
    // Music has about 0.84 of the probability and effects 0.11, yet at 2.99 s effects wins because
    // music is no candidate. At exactly 3.0 s music is allowed again.
    for (const Case c : {Case{2.99, Stem::effects, false}, Case{3.0, Stem::music, true}}) {
        SCOPED_TRACE(c.duration);
        const auto v = determineVerdict({w}, c.duration);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->stem, c.stem);
        EXPECT_EQ(v->masses.contains(Stem::music), c.hasMusic);
    }
    const auto shortOne = determineVerdict({w}, 2.99);
    // The printed block shows 0.0000 for a stem that is absent, so only the contains() check above
    // can tell absent from zero.
    EXPECT_NE(formatOutcome(*shortOne).find("music=0.0000;"), std::string::npos);
}

TEST(DetermineVerdict, DialogueOverrideOfShortEffectsClips) {
    // Window 1: dialogue 0.8 exactly (sync_dialogue), effects 0.2. Window 2: plainly effects.
    const auto spoken = window({{0, 0.0}, {10, -std::log(4.0)}});
    // The override starts at 0.8 inclusive, so the window must hit it exactly.
    ASSERT_EQ(softmax(spoken)[0], 0.8);
    const auto effects = window({{10, 10.0}, {1, 0.0}});
    // The spoken window comes second and hardly counts in the pool, so a dialogue verdict can only
    // come from looking at windows one by one.
    const std::vector<std::vector<double>> windows = {effects, spoken};

    struct Case {
        double duration;
        Stem stem;
        const char* label;
    };
    for (const Case c : {Case{179.9, Stem::dialogue, "sync_dialogue"},
                         Case{180.0, Stem::effects, "hard_effects"}}) {
        SCOPED_TRACE(c.duration);
        const auto v = determineVerdict(windows, c.duration);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->stem, c.stem);
        EXPECT_EQ(v->label, c.label);
        // The confidence is the winning stem's mass, far below effects after an override.
        EXPECT_EQ(v->confidence, v->masses.at(c.stem));
    }
    // Pooled, dialogue weighs 1 against about 11013 for effects, so its mass is near 0.0001. The
    // override changes the winner but not the masses.
    EXPECT_LT(determineVerdict(windows, 179.9)->confidence, 0.5);

    // Just under 0.8 in every window: no override.
    const auto weaker = window({{0, 0.0}, {10, -std::log(3.99)}});
    // 3.99 / 4.99 is about 0.7996, just short of the limit.
    EXPECT_EQ(determineVerdict({effects, weaker}, 60.0)->stem, Stem::effects);
}

TEST(DetermineVerdict, MusicAndDialogueClipsAreNeverOverridden) {
    const auto spoken = window({{0, 5.0}, {5, 0.0}});
    const auto music = window({{5, 10.0}, {0, 0.0}});
    // The spoken window has dialogue at about 0.993 and the clip is well under 180 s, so the
    // override is held back only because the pooled winner is music, not effects.
    EXPECT_EQ(determineVerdict({music, spoken}, 30.0)->stem, Stem::music);
    const auto dialogue = window({{0, 6.0}, {10, 0.0}});
    EXPECT_EQ(determineVerdict({dialogue}, 30.0)->stem, Stem::dialogue);
}

TEST(DetermineVerdict, EqualProbabilitiesPickTheLowerIndex) {
    const auto w = window({{0, 2.0}, {1, 2.0}});
    EXPECT_EQ(determineVerdict({w}, 10.0)->label, "sync_dialogue");
}

TEST(DetermineVerdict, PoolsByLogMeanExp) {
    std::vector<double> a(kLabelCount, 0.0);
    std::vector<double> b(kLabelCount, 0.0);
    a[10] = 4.0;
    b[10] = 0.0;
    b[0] = 3.0;
    const auto v = determineVerdict({a, b}, 20.0);
    ASSERT_TRUE(v);
    std::vector<double> pooled(kLabelCount, 0.0);
    // The log of the mean of exp, with the larger score taken out: scores 4 and 0 give about
    // 3.325, where a plain mean would give 2. Classes scored 0 in both windows stay at 0.
    pooled[10] = 4.0 + std::log((1.0 + std::exp(-4.0)) / 2.0);
    pooled[0] = 3.0 + std::log((std::exp(-3.0) + 1.0) / 2.0);
    const auto P = softmax(pooled);
    EXPECT_EQ(v->label, "hard_effects");
    EXPECT_NEAR(v->labelConfidence, P[10], 1e-12);
    // Dialogue is the sum of classes 0, 1 and 3; the last two still count with their score of 0.
    EXPECT_NEAR(v->masses.at(Stem::dialogue), P[0] + P[1] + P[3], 1e-12);
}

TEST(DetermineVerdict, ClassScoredMinusInfinityEverywhereDoesNotSpoilThePool) {
    auto w = window({{10, 2.0}, {0, 0.0}});
    // When the largest score of a class is itself minus infinity, taking it out gives infinity
    // minus infinity, a NaN that softmax would spread to every class.
    w[5] = -INFINITY;
    const auto v = determineVerdict({w, w}, 20.0);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->label, "hard_effects");
    // Two equal windows pool to the same scores, so softmax of one of them is the expected value.
    EXPECT_NEAR(v->labelConfidence, softmax(w)[10], 1e-12);
}

} // namespace
} // namespace ambro
