/*
 * Feeds synthetic audio to WindowState and checks how the clip ends and which windows the model
 * was asked about. Samples go in through repeated push calls, and one finish call then deals with
 * the remainder and gives the outcome. A recording scorer mostly takes the model's place, so the
 * tests see the exact samples of the windows that passed the level gate. A clip ends as a verdict,
 * silence or not found, while a scorer error comes back as an error. The signals come from
 * formulas and fixed seeds, so runs repeat.
 */
#include "windowing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>

namespace ambro {
namespace {

// Records every window the model is asked about and answers with fixed scores.
struct RecordingScorer {
    std::vector<std::vector<float>> windows;
    std::optional<std::vector<double>> answer = std::vector<double>(kLabelCount, 0.0);

    WindowState::Scorer scorer() {
        // The lambda holds a pointer to this recorder, so the recorder must outlive the
        // WindowState and stay where it is; the tests declare it first. The samples are copied
        // because a span doesn't own them.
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
        // Chunks grow as 7, 22, 67, 202 and so on. The eleventh would be 442867, more than a whole
        // window, so long clips also try a push that completes a window with samples left over.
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
    // The step of 9973 shares no factor with 32000, so the checks land on changing offsets: i =
    // 39892 must equal sample 7892.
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
    // Two full windows and a rest of 5000 try the gate on full windows and on the last one.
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

// Samples at decibels relative to full scale.
float dbfs(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

// Noise with a fixed seed, scaled to an RMS of rmsDb dBFS; smoothing > 0 low-passes it into a
// rumble, whose peaks stand further above its RMS.
std::vector<float> roomTone(std::size_t n, double rmsDb, double smoothing) {
    std::mt19937 gen(54);
    std::vector<float> v(n);
    double low = 0.0;
    for (auto& s : v) {
        double white = -2.0;
        for (int k = 0; k < 4; ++k) {
            // Dividing by 2^32 puts each draw in [0, 1). Four of them minus 2 average zero and
            // come close to a normal distribution. The generator's raw output is fixed by the C++
            // standard, so the noise doesn't depend on the library.
            white += static_cast<double>(gen()) / 4294967296.0;
        }
        low = smoothing * low + (1.0 - smoothing) * white;
        s = static_cast<float>(low);
    }
    // Smoothing lowers the level, so the RMS is measured after it and the whole clip is scaled to
    // the target.
    const double scale = dbfs(rmsDb) / rootMeanSquare(v);
    for (auto& s : v) {
        s = static_cast<float>(s * scale);
    }
    return v;
}

// Adds a 1 kHz tone burst with the given peak at a sample position.
void addBeep(std::vector<float>& v, std::size_t at, double seconds, double peakDb) {
    const auto n = static_cast<std::size_t>(seconds * kSampleRate);
    for (std::size_t i = 0; i < n && at + i < v.size(); ++i) {
        v[at + i] +=
            dbfs(peakDb) * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                       static_cast<double>(i) / kSampleRate));
    }
}

// Keystrokes: short decaying clicks five times a second, the loudest sample at peakDb.
std::vector<float> typing(std::size_t n, double peakDb) {
    std::vector<float> v(n, 0.0f);
    std::mt19937 gen(7);
    for (std::size_t at = 1000; at + 200 < n; at += 6400) {
        for (std::size_t i = 0; i < 200; ++i) {
            const double noise = static_cast<double>(gen()) / 4294967296.0 - 0.5;
            v[at + i] = static_cast<float>(noise * std::exp(-static_cast<double>(i) / 40.0));
        }
    }
    float peak = 0.0f;
    for (float s : v) {
        peak = std::max(peak, std::fabs(s));
    }
    for (auto& s : v) {
        // The peak of random clicks isn't known beforehand, so it is measured and then scaled to
        // peakDb. This needs n above 1200, or no click is placed and the peak stays 0.
        s *= dbfs(peakDb) / peak;
    }
    return v;
}

TEST(WindowState, LevelGateHearsShortAndQuietEventsAndNotRoomTone) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool heard; // reaches the model; otherwise the clip is silence
    };
    const std::size_t n = kWindowSize;
    std::vector<float> beepInSilence(n, 0.0f);
    // The beep covers 1600 of 320000 samples, so over the whole window it averages about -56 dBFS,
    // hardly above the -57 of the quiet tone below. The gate must hear one and not the other,
    // which an average over the window barely separates.
    addBeep(beepInSilence, 150000, 0.05, -30.0);
    auto beepInRoomTone = roomTone(n, -60.0, 0.0);
    addBeep(beepInRoomTone, 150000, 0.05, -30.0);
    std::vector<float> quietTone(n, 0.0f); // a steady tone at -50 dBFS peaks for 4 seconds
    addBeep(quietTone, 0, 4.0, -50.0);
    for (const auto& c : {
             Case{"digital silence", std::vector<float>(n, 0.0f), false},
             Case{"room tone at -60 dBFS", roomTone(n, -60.0, 0.0), false},
             Case{"rumbling room tone at -60 dBFS", roomTone(n, -60.0, 0.99), false},
             Case{"a tone at -50 dBFS peaks", quietTone, false},
             Case{"a 50 ms beep at -30 dBFS in silence", beepInSilence, true},
             Case{"a 50 ms beep at -30 dBFS in room tone", beepInRoomTone, true},
             Case{"typing at -40 dBFS peaks", typing(n, -40.0), true},
             Case{"a 50 ms clip of a beep at -30 dBFS, filled",
                  [] {
                      std::vector<float> v(1600, 0.0f);
                      addBeep(v, 0, 0.05, -30.0);
                      return v;
                  }(),
                  true},
         }) {
        SCOPED_TRACE(c.name);
        RecordingScorer model;
        WindowState state(model.scorer());
        auto outcome = feed(state, c.samples);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(model.windows.size(), c.heard ? 1u : 0u);
        EXPECT_EQ(std::holds_alternative<Verdict>(*outcome), c.heard);
        EXPECT_EQ(std::holds_alternative<DigitalSilence>(*outcome), !c.heard);
    }
}

TEST(WindowState, ShortEventInALongSilentClipIsHeard) {
    // One minute of silence with a 50 ms beep near its end: its average level is under -60 dBFS,
    // but the window that holds the beep reaches the model and the verdict stands.
    std::vector<float> samples(static_cast<std::size_t>(60 * kSampleRate), 0.0f);
    // 60 s are exactly six windows, and the beep starts at sample 1880000, in the sixth, which
    // begins at 1600000. Nothing remains for a last window, so the model is asked once.
    addBeep(samples, samples.size() - 40000, 0.05, -30.0);
    ASSERT_LT(rootMeanSquare(samples), 0.001); // -60 dBFS on average
    RecordingScorer model;
    WindowState state(model.scorer());
    auto outcome = feed(state, samples);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(model.windows.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Verdict>(*outcome));
}

TEST(WindowState, UnreadableScoresGiveNotFound) {
    RecordingScorer model;
    model.answer = std::nullopt; // for example a model with only 10 outputs
    WindowState state(model.scorer());
    auto outcome = feed(state, ramp(kWindowSize * 2));
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<NotFound>(*outcome));
    // An unreadable answer doesn't end the request: the second window is still scored.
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
    // One silent window is enough here to turn not found into silence. With readable scores the
    // verdict wins, as the long silent clip with a beep shows.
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
    // The push that completes the first window holds enough samples to complete the second as
    // well, so a single call shows that scoring stops in the middle of a push.
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace ambro
