// The engine on real audio files written by the test, with a stand-in model.
#include "audio.hpp"
#include "engine.hpp"
#include "fixtures.hpp"
#include "windowing.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace ambro {
namespace {

using test::sine;
using test::TempDir;
using test::writeWav;

// A stand-in model: records the windows it sees and answers with fixed scores.
struct FakeModel final : Model {
    // Points at the vector in Harness rather than owning one, because the engine owns the model
    // and the test still has to read the windows afterwards.
    std::vector<std::vector<float>>* windows;
    std::optional<std::vector<double>> answer;
    bool fail = false;

    // Records the window before looking at the fail flag, so a failing call leaves its window in
    // the list too. An empty optional is a successful answer without scores, which differs from
    // the Error returned on failure.
    Result<std::optional<std::vector<double>>> predict(std::span<const float> w) override {
        // The span is only a view of the caller's samples, so they are copied to stay readable
        // after the call.
        windows->emplace_back(w.begin(), w.end());
        if (fail) {
            return Error("torch", 0, "forward failed");
        }
        return answer;
    }
};

// Holds the switches and counters of one test and builds an engine around them. The loader
// captures this, so the Harness must outlive the engine and must not be moved while the engine
// exists.
struct Harness {
    std::vector<std::vector<float>> windows;
    int loads = 0;
    // By default every label scores zero, which is still a readable answer: the engine gives a
    // Verdict for it, not NotFound.
    std::optional<std::vector<double>> answer = std::vector<double>(kLabelCount, 0.0);
    bool failLoad = false;
    bool failPredict = false;

    Engine engine() {
        return Engine([this]() -> Result<std::unique_ptr<Model>> {
            // Counted before the failure check, so loads is the number of attempts, not of models
            // delivered.
            ++loads;
            if (failLoad) {
                return Error::ambro(9, "Model not found at path: /nowhere");
            }
            auto m = std::make_unique<FakeModel>();
            m->windows = &windows;
            // The answer and the fail flag are copied when the loader runs. Changing them in the
            // Harness later does not reach a model that is already loaded, so tests set them
            // before the first classify.
            m->answer = answer;
            m->fail = failPredict;
            return std::unique_ptr<Model>(std::move(m));
        });
    }
};

TEST(FrameRange, SecondsAndFramesWithTheEndCutToTheFile) {
    struct Case {
        const char* name;
        std::optional<double> start, end;
        bool samples;
        std::int64_t s, e;
    };
    // Times are multiplied by the rate and truncated: 0.99999 s * 48000 = 47999.52 gives frame
    // 47999. The end is exclusive, so 95999 to 96000 is a range of one frame. An end of 100 s
    // would be frame 4800000 and is cut to 96000.
    const Case cases[] = {
        {"whole file", std::nullopt, std::nullopt, false, 0, 96000},
        {"seconds", 1.0, 2.0, false, 48000, 96000},
        {"frames", 48000.0, 96000.0, true, 48000, 96000},
        {"fractions truncate", 0.99999, 1.5, false, 47999, 72000},
        {"end beyond the file", 1.0, 100.0, false, 48000, 96000},
        {"last frame", 95999.0, std::nullopt, true, 95999, 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = frameRange(96000, 48000.0, c.start, c.end, c.samples);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->start, c.s);
        EXPECT_EQ(r->end, c.e);
    }
    // 1e300 is finite but far beyond what a 64-bit frame number can hold. As an end it must be
    // refused, not cut to the file length like 100 s above. The bad value is tried as a start in
    // seconds and as an end in frames.
    for (double bad : {double(INFINITY), double(NAN), 1e300}) {
        EXPECT_FALSE(frameRange(96000, 48000.0, bad, std::nullopt, false));
        EXPECT_FALSE(frameRange(96000, 48000.0, std::nullopt, bad, true));
    }
}

// A range that holds no audio of the file is a mistake of the caller, not a silent clip.
TEST(FrameRange, EmptyReversedNegativeAndPastTheEndRangesAreErrors) {
    struct Case {
        const char* name;
        std::optional<double> start, end;
        bool samples;
        std::string message;
    };
    // The messages fix the order of the checks as well. With 10 s to 11 s both bounds lie outside
    // the file, and the start is the one reported. A missing start counts as 0 in the message for
    // end -1. A start of 2 s is frame 96000, equal to the length, and so already past the last
    // frame.
    const Case cases[] = {
        {"negative start", -5.0, std::nullopt, false, "Range start -240000 is negative"},
        {"negative end", std::nullopt, -1.0, true, "Range end -1 is not after its start 0"},
        {"start at the end", 2.0, std::nullopt, false,
         "Range start 96000 is past the end of the audio (96000 frames)"},
        {"start beyond the end", 10.0, 11.0, false,
         "Range start 480000 is past the end of the audio (96000 frames)"},
        {"end before start", 1.5, 1.0, false, "Range end 48000 is not after its start 72000"},
        {"empty", 100.0, 100.0, true, "Range end 100 is not after its start 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = frameRange(96000, 48000.0, c.start, c.end, c.samples);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code(), 6);
        EXPECT_EQ(r.error().description(), c.message);
    }
}

TEST(Engine, ConvertedSampleCountDecidesTheWindows) {
    TempDir dir;
    // The file is written at 32 kHz, the rate the engine works at, so its sample count is also the
    // count that is split into windows. One sample over a full window must produce a second window
    // instead of being dropped.
    for (std::size_t n : {kWindowSize, kWindowSize + 1}) {
        SCOPED_TRACE(n);
        const auto file = dir / ("n" + std::to_string(n) + ".wav");
        writeWav(file, sine(n, 440.0, 0.5, 32000.0), 32000);
        Harness h;
        auto engine = h.engine();
        auto outcome = engine.classify(file, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_TRUE(std::holds_alternative<Verdict>(*outcome));
        EXPECT_EQ(h.windows.size(), n == kWindowSize ? 1u : 2u);
        // One load even when two windows are scored: the model is fetched per engine, not per
        // window.
        EXPECT_EQ(h.loads, 1);
    }
}

TEST(Engine, RangesInSecondsAndFramesSelectTheSameAudio) {
    TempDir dir;
    // Second 0 quiet, second 1 loud, second 2 quiet again, stereo at 48 kHz.
    std::vector<float> stereo;
    for (int second = 0; second < 3; ++second) {
        const auto s = sine(48000, 440.0, second == 1 ? 0.8 : 0.01, 48000.0);
        for (float v : s) {
            // Both channels get the same value, so averaging them to mono leaves the signal as it
            // was.
            stereo.push_back(v);
            stereo.push_back(v);
        }
    }
    const auto file = dir / "three.wav";
    writeWav(file, stereo, 48000, 2);

    Harness bySeconds;
    auto e1 = bySeconds.engine();
    ASSERT_TRUE(e1.classify(file, 1.0, 2.0, false));
    Harness bySamples;
    auto e2 = bySamples.engine();
    ASSERT_TRUE(e2.classify(file, 48000.0, 96000.0, true));

    ASSERT_EQ(bySeconds.windows.size(), 1u);
    ASSERT_EQ(bySamples.windows.size(), 1u);
    // Exact equality of floats is fair here, since 1 s to 2 s and 48000 to 96000 name the same
    // frames and go through the same conversion.
    EXPECT_EQ(bySeconds.windows[0], bySamples.windows[0]);
    // One loud second repeated: the window's level is that of the loud part.
    EXPECT_NEAR(rootMeanSquare(bySeconds.windows[0]), 0.8 / std::sqrt(2.0), 0.02);
}

TEST(Engine, EmptyRangesAreErrorsWithoutTheModel) {
    TempDir dir;
    const auto file = dir / "one.wav";
    writeWav(file, sine(48000, 440.0, 0.5, 48000.0), 48000);
    struct Case {
        const char* name;
        std::optional<double> start, end;
    };
    // At 48 kHz the file has 48000 frames. The starts are frames 240000 and 48000, both outside
    // it, and the last case runs backwards from 24000 to 9600.
    for (const Case c :
         {Case{"start beyond the end", 5.0, std::nullopt},
          Case{"start at the end", 1.0, std::nullopt}, Case{"end before start", 0.5, 0.2}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto engine = h.engine();
        auto outcome = engine.classify(file, c.start, c.end, false);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code(), 6);
        // The range has to be checked before the loader is called, so a bad request never pays for
        // loading a model.
        EXPECT_EQ(h.loads, 0);
    }
}

TEST(Engine, AllZeroAudioIsSilence) {
    TempDir dir;
    const auto file = dir / "zero.wav";
    writeWav(file, std::vector<float>(96000, 0.0f), 48000);
    Harness h;
    auto engine = h.engine();
    auto outcome = engine.classify(file, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<DigitalSilence>(*outcome));
    // Silence is decided from the samples alone, without the model being loaded.
    EXPECT_EQ(h.loads, 0);
}

TEST(Engine, UnreadableModelOutputGivesNotFound) {
    TempDir dir;
    const auto file = dir / "tone.wav";
    writeWav(file, sine(64000, 440.0, 0.5, 32000.0), 32000);
    // No scores, or scores that are not numbers: such a window says nothing.
    std::vector<std::optional<std::vector<double>>> answers = {std::nullopt};
    for (double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // One bad score among otherwise valid zeros is enough to make the whole window unreadable.
        answers.emplace_back(std::vector<double>(kLabelCount, 0.0));
        (*answers.back())[3] = bad;
    }
    for (const auto& answer : answers) {
        Harness h;
        h.answer = answer;
        auto engine = h.engine();
        auto outcome = engine.classify(file, std::nullopt, std::nullopt, false);
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<NotFound>(*outcome));
    }
}

TEST(AudioFile, RefusesWhatItCannotReadSafely) {
    TempDir dir;
    const auto fifo = dir / "fifo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto wide = dir / "wide.wav";
    // 24 frames of 65 interleaved channels, one channel more than the limit.
    writeWav(wide, std::vector<float>(24 * 65, 0.1f), 48000, 65);
    struct Case {
        std::filesystem::path path;
        int code;
        std::string message;
    };
    const Case cases[] = {
        // Opening a FIFO for reading would wait for a writer for ever.
        {fifo, 11, "Not a regular file: " + fifo.string()},
        {dir.path(), 11, "Not a regular file: " + dir.path().string()},
        {"/dev/null", 11, "Not a regular file: /dev/null"},
        {wide, 12, "Audio file has 65 channels; at most 64 are supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto file = AudioFile::open(c.path);
        ASSERT_FALSE(file);
        // These refusals carry the project's own domain, unlike a file that the sound library
        // fails to parse, which reports "sndfile".
        EXPECT_EQ(file.error().domain(), "Ambro");
        EXPECT_EQ(file.error().code(), c.code);
        EXPECT_EQ(file.error().description(), c.message);
    }
}

TEST(AudioFile, ManyChannelsAreAveragedInBoundedChunks) {
    TempDir dir;
    // 64 channels, each a constant of its own; a second long, so several chunks are read.
    constexpr int kChannels = kMaxChannels;
    const std::size_t frames = 96000;
    std::vector<float> samples(frames * kChannels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Samples are interleaved, so i % kChannels is the channel number and channel c holds c /
        // 100 throughout. The mean is (0 + 63) / 2 / 100 = 0.315.
        samples[i] = static_cast<float>(i % kChannels) / 100.0f;
    }
    const auto file = dir / "many.wav";
    writeWav(file, samples, 96000, kChannels);
    auto audio = AudioFile::open(file);
    ASSERT_TRUE(audio);
    std::size_t total = 0;
    double middle = 0.0;
    ASSERT_TRUE(audio->stream({0, audio->length()}, [&](std::span<const float> s) {
        // Looks at the sample halfway through the output, away from both ends, where the
        // conversion filter has audio on one side only. Subtracting total turns the position in
        // the stream into an index in this chunk.
        if (total < 16000 && total + s.size() > 16000) {
            middle = s[16000 - total];
        }
        total += s.size();
        return Result<void>{};
    }));
    // One second at 96 kHz becomes 32000 samples; the filter may add or lose a couple at the ends.
    EXPECT_NEAR(static_cast<double>(total), 32000.0, 2.0);
    EXPECT_NEAR(middle, 0.315, 1e-4); // the mean of 0.00 .. 0.63
}

TEST(AudioFile, SamplesThatAreNotNumbersFailTheRequest) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        auto samples = sine(kWindowSize + 5000, 440.0, 0.5, 32000.0);
        // The bad sample lies in the second window, so the request must fail as a whole instead of
        // answering from the first window alone.
        samples[kWindowSize + 10] = bad; // after a first window was scored
        const auto file = dir / "bad.wav";
        writeWav(file, samples, 32000);
        Harness h;
        auto engine = h.engine();
        auto outcome = engine.classify(file, std::nullopt, std::nullopt, false);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().code(), 10);
        EXPECT_EQ(outcome.error().description(), "Audio holds samples that are not finite numbers");
    }
}

TEST(Engine, FailedLoadIsTriedAgainOnTheNextRequest) {
    TempDir dir;
    const auto file = dir / "tone.wav";
    writeWav(file, sine(32000, 440.0, 0.5, 32000.0), 32000);
    Harness h;
    h.failLoad = true;
    auto engine = h.engine();
    auto first = engine.classify(file, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().description(), "Model not found at path: /nowhere");
    EXPECT_FALSE(engine.isLoaded());
    // The loader reads this flag through the captured pointer on each attempt, so the existing
    // engine sees the change.
    h.failLoad = false;
    EXPECT_TRUE(engine.classify(file, std::nullopt, std::nullopt, false));
    EXPECT_TRUE(engine.classify(file, std::nullopt, std::nullopt, false));
    // The first request made the failed attempt and the second the successful one. The third
    // reused that model; a third load would mean it was not kept.
    EXPECT_EQ(h.loads, 2); // loaded once, then kept
}

TEST(Engine, ErrorsOfReaderAndModelArePassedOn) {
    TempDir dir;
    const auto text = dir / "notes.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine opens it.
    std::ofstream(text) << "not audio at all, just some words in a text file\n";
    Harness h;
    auto engine = h.engine();
    auto notAudio = engine.classify(text, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(notAudio);
    EXPECT_EQ(notAudio.error().domain(), "sndfile");
    EXPECT_FALSE(notAudio.error().description().empty());

    const auto file = dir / "tone.wav";
    writeWav(file, sine(kWindowSize * 2, 440.0, 0.5, 32000.0), 32000);
    Harness failing;
    // Must be set before the first classify, because the loader copies it into the model.
    failing.failPredict = true;
    auto engine2 = failing.engine();
    auto failed = engine2.classify(file, std::nullopt, std::nullopt, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "forward failed");

    // The same engine still answers after a failed prediction, and a NaN start gives the same code
    // as an empty or reversed range.
    auto badRange = engine2.classify(file, NAN, std::nullopt, false);
    ASSERT_FALSE(badRange);
    EXPECT_EQ(badRange.error().code(), 6);
}

TEST(Engine, ConversionKeepsTheLengthAtEveryRate) {
    TempDir dir;
    // 2.5 s at each rate must come out as 80000 samples at 32 kHz, give or take the filter.
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const auto file = dir / ("r" + std::to_string(rate) + ".wav");
        // Multiplying before dividing keeps the count exact: 22050 * 5 / 2 = 55125 frames, where 5
        // / 2 on its own would be 2.
        writeWav(file, sine(static_cast<std::size_t>(rate) * 5 / 2, 440.0, 0.5, rate), rate);
        auto audio = AudioFile::open(file);
        ASSERT_TRUE(audio);
        std::size_t total = 0;
        double sumSquares = 0.0;
        auto streamed = audio->stream({0, audio->length()}, [&](std::span<const float> s) {
            total += s.size();
            for (float v : s) {
                sumSquares += double(v) * v;
            }
            return Result<void>{};
        });
        ASSERT_TRUE(streamed);
        EXPECT_NEAR(static_cast<double>(total), 80000.0, 2.0);
        // The length alone would not reveal a change of gain or a stretch of zeros. The level of a
        // sine of amplitude 0.5 must stay near 0.354 at each rate.
        EXPECT_NEAR(std::sqrt(sumSquares / double(total)), 0.5 / std::sqrt(2.0), 0.01);
    }
}

} // namespace
} // namespace ambro
