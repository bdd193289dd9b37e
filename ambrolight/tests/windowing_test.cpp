#include "windowing.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace ambro {
namespace {

// Records every window the model is asked about and answers with fixed scores.
struct RecordingScorer {
    std::vector<std::vector<float>> windows;
    std::optional<std::vector<double>> answer = std::vector<double>(kLabelCount, 0.0);

    WindowState::Scorer scorer() {
        return [this](std::span<const float> w) -> Result<std::optional<std::vector<double>>> {
            windows.emplace_back(w.begin(), w.end());
            return answer;
        };
    }
};

// Distinct, clearly audible samples: a ramp between 0.1 and 0.9 in steps.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = 0.1f + 0.8f * static_cast<float>(i % 1000) / 1000.0f;
    }
    return v;
}

// Pushes the samples in uneven chunks, as a converter delivers them.
Result<Outcome> feed(WindowState& state, const std::vector<float>& samples) {
    std::span<const float> rest(samples);
    std::size_t chunk = 7;
    while (!rest.empty()) {
        const std::size_t n = std::min(chunk, rest.size());
        if (auto r = state.push(rest.first(n)); !r) {
            return std::move(r).error();
        }
        rest = rest.subspan(n);
        chunk = chunk * 3 + 1;
    }
    return state.finish();
}

TEST(FillWindow, RepeatsOrPads) {
    EXPECT_EQ(fillWindow({}, 3), (std::vector<float>{0, 0, 0}));
    const std::vector<float> abc = {1, 2, 3};
    EXPECT_EQ(fillWindow(abc, 3), abc);
    EXPECT_EQ(fillWindow(abc, 7), (std::vector<float>{1, 2, 3, 1, 2, 3, 1}));
}

TEST(WindowState, ExactlyOneWindowHasNoLastWindow) {
    RecordingScorer model;
    WindowState state(model.scorer());
    const auto samples = ramp(kWindowSize);
    auto outcome = feed(state, samples);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(model.windows.size(), 1u);
    EXPECT_EQ(model.windows[0], samples);
    EXPECT_TRUE(std::holds_alternative<Verdict>(*outcome));
}

TEST(WindowState, OneSampleMoreAddsAnOverlappingLastWindow) {
    RecordingScorer model;
    WindowState state(model.scorer());
    const auto samples = ramp(kWindowSize + 1);
    ASSERT_TRUE(feed(state, samples));
    ASSERT_EQ(model.windows.size(), 2u);
    // Samples 2 to 320000 of the first window, then the one remaining sample.
    std::vector<float> expected(samples.begin() + 1, samples.end());
    EXPECT_EQ(model.windows[1], expected);
}

TEST(WindowState, OneSecondIsRepeatedTenTimes) {
    RecordingScorer model;
    WindowState state(model.scorer());
    const auto second = ramp(32000);
    ASSERT_TRUE(feed(state, second));
    ASSERT_EQ(model.windows.size(), 1u);
    for (std::size_t i = 0; i < kWindowSize; i += 9973) {
        ASSERT_EQ(model.windows[0][i], second[i % 32000]) << i;
    }
    EXPECT_EQ(state.total(), 32000);
}

TEST(WindowState, SilentAudioNeverReachesTheModel) {
    struct Case {
        const char* name;
        std::vector<float> samples;
    };
    std::vector<float> quiet(kWindowSize * 2 + 5000);
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        quiet[i] = i % 2 ? 0.0005f : -0.0005f; // RMS 0.0005 throughout
    }
    for (const auto& c : {Case{"rms 0.0005", quiet}, Case{"all zero", std::vector<float>(1000)},
                          Case{"nothing", {}}}) {
        SCOPED_TRACE(c.name);
        RecordingScorer model;
        WindowState state(model.scorer());
        auto outcome = feed(state, c.samples);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<DigitalSilence>(*outcome));
        EXPECT_TRUE(model.windows.empty());
    }
}

TEST(WindowState, EveryWindowSilentButNotTheWholeRange) {
    // A quiet burst at the start of the first window and another in the tail: each window stays
    // under the threshold, the whole range does not, because the last window overlaps.
    std::vector<float> samples(kWindowSize + 100000, 0.0f);
    for (std::size_t i = 0; i < 31990; ++i) {
        samples[i] = 0.00316f; // sum of squares just under 0.32
    }
    for (std::size_t i = kWindowSize; i < kWindowSize + 31990; ++i) {
        samples[i] = 0.00316f;
    }
    ASSERT_GE(rootMeanSquare(samples), kDigitalSilenceRMS);
    RecordingScorer model;
    WindowState state(model.scorer());
    auto outcome = feed(state, samples);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<DigitalSilence>(*outcome));
    EXPECT_TRUE(model.windows.empty());
}

TEST(WindowState, QuietRangeIsSilenceEvenAfterTheModelWasAsked) {
    // The last window holds the only signal and passes the test; the whole range does not.
    std::vector<float> samples(kWindowSize + 300000, 0.0f);
    for (std::size_t i = samples.size() - 40000; i < samples.size(); ++i) {
        samples[i] = i % 2 ? 0.0032f : -0.0032f;
    }
    RecordingScorer model;
    WindowState state(model.scorer());
    auto outcome = feed(state, samples);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(model.windows.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DigitalSilence>(*outcome));
}

TEST(WindowState, UnreadableScoresGiveNotFound) {
    RecordingScorer model;
    model.answer = std::nullopt; // for example a model with only 10 outputs
    WindowState state(model.scorer());
    auto outcome = feed(state, ramp(kWindowSize * 2));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<NotFound>(*outcome));
    EXPECT_EQ(model.windows.size(), 2u);
}

TEST(WindowState, UnreadableScoresWithSilentWindowsGiveSilence) {
    RecordingScorer model;
    model.answer = std::nullopt;
    WindowState state(model.scorer());
    std::vector<float> samples(kWindowSize, 0.0f);
    const auto loud = ramp(kWindowSize);
    samples.insert(samples.end(), loud.begin(), loud.end());
    auto outcome = feed(state, samples);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<DigitalSilence>(*outcome));
}

TEST(WindowState, ModelErrorEndsTheRequest) {
    int calls = 0;
    WindowState state([&](std::span<const float>) -> Result<std::optional<std::vector<double>>> {
        ++calls;
        return Error("torch", 0, "forward failed");
    });
    auto outcome = feed(state, ramp(kWindowSize * 3));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().description(), "forward failed");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace ambro
