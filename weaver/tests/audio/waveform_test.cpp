// Waveforms of WAV files: the mono mix and its scale, the window, the picking of samples and
// peaks, raw audio through ffmpeg, and files that are damaged or not files at all.
#include "audio/process.hpp"
#include "audio/support.hpp"
#include "audio/waveform.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <numeric>

namespace weaver::audio {
namespace {

using test::wav16;
using test::write_file;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct AudioWaveforms : ::testing::Test {
    common::TempDir dir{"weaver-waveform"};
};

TEST_F(AudioWaveforms, StereoIsMixedToMonoAndScaledToOne) {
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 100; ++i)
        frames.insert(frames.end(), {16384, 0});
    write_file(dir / "st.wav", wav16(2, 48000, frames));
    auto mono = read_mono(dir / "st.wav");
    ASSERT_TRUE(mono) << mono.error().chain();
    EXPECT_EQ(mono->sample_rate, 48000u);
    ASSERT_EQ(mono->samples.size(), 100u);
    EXPECT_THAT(mono->samples, Each(0.25f));

    auto wave = compute_waveform({dir / "st.wav", 10, {}, {}});
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->values.size(), 10u);
    EXPECT_THAT(wave->values, Each(1.0f));
    auto peaks = read_wav_window({dir / "st.wav", 10, {}, {}});
    ASSERT_TRUE(peaks);
    ASSERT_EQ(peaks->peaks.size(), 10u);
    EXPECT_EQ(peaks->peaks[3].min, 1.0f);
    EXPECT_EQ(peaks->peaks[3].max, 1.0f);
}

TEST_F(AudioWaveforms, SilenceStaysZero) {
    write_file(dir / "quiet.wav", wav16(1, 8000, std::vector<std::int16_t>(50, 0)));
    auto wave = compute_waveform({dir / "quiet.wav", 500, {}, {}});
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->values.size(), 50u);
    EXPECT_THAT(wave->values, Each(0.0f));
}

TEST_F(AudioWaveforms, SampleFormatsAreScaledByTheirWidth) {
    // 24-bit: 2^22 is one half; 32-bit float is taken as it is.
    std::string data24;
    for (std::int32_t v : {1 << 22, -(1 << 22), 0}) {
        const auto u = static_cast<std::uint32_t>(v);
        data24 += std::string{static_cast<char>(u), static_cast<char>(u >> 8),
                              static_cast<char>(u >> 16)};
    }
    write_file(dir / "24.wav",
               test::riff(test::fmt_chunk(1, 44100, 24) + test::chunk("data", data24)));
    auto m24 = read_mono(dir / "24.wav");
    ASSERT_TRUE(m24) << m24.error().chain();
    EXPECT_THAT(m24->samples, ElementsAre(0.5f, -0.5f, 0.0f));
    EXPECT_EQ(m24->sample_rate, 44100u);

    write_file(dir / "f.wav", test::wav_float(96000, {0.125f, -2.0f, 0.5f}));
    auto mf = read_mono(dir / "f.wav");
    ASSERT_TRUE(mf) << mf.error().chain();
    EXPECT_THAT(mf->samples, ElementsAre(0.125f, -2.0f, 0.5f));
    // Scaled by the largest magnitude, so a louder-than-full float file still fits.
    auto peaks = read_wav_window({dir / "f.wav", 3, {}, {}});
    ASSERT_TRUE(peaks);
    EXPECT_EQ(peaks->peaks[1].min, -1.0f);
    EXPECT_EQ(peaks->peaks[0].max, 0.0625f);
}

TEST(AudioWaveformWindow, TimesBecomeSampleRanges) {
    struct Case {
        std::optional<double> start, end;
        std::size_t first, last;
    };
    const std::size_t length = 48000 * 3;
    for (const Case& c : std::vector<Case>{{1.5, 2.0, 72000, 96000},
                                           {std::nullopt, std::nullopt, 0, length},
                                           {-4.0, 0.5, 0, 24000},
                                           {10.0, std::nullopt, length, length},
                                           {2.0, 1.0, 96000, 96000},
                                           {std::nan(""), 1e300, 0, length}}) {
        const auto w = window_of(length, 48000, c.start, c.end);
        EXPECT_EQ(w.first, c.first);
        EXPECT_EQ(w.end, c.last);
    }
}

TEST(AudioWaveformPicking, SamplesAtEvenStepsAndPeaksOverEqualStretches) {
    std::vector<float> ramp(1000);
    std::iota(ramp.begin(), ramp.end(), 1.0f);
    const auto values = pick_samples(ramp, 500);
    ASSERT_EQ(values.size(), 500u);
    const float largest = 1 + 499 * 999 / 500; // the value at the last picked index
    for (std::size_t i : {0u, 1u, 2u, 3u, 250u, 499u}) {
        const auto index = static_cast<std::size_t>(static_cast<double>(i) / 500 * 999);
        EXPECT_FLOAT_EQ(values[i], (1.0f + static_cast<float>(index)) / largest) << i;
    }
    EXPECT_EQ(static_cast<std::size_t>(1.0 / 500 * 999), 1u);
    EXPECT_EQ(pick_peaks(ramp, 500).size(), 500u);

    // 10 samples, 4 points: stretches of 2 over samples 0 to 7; 8 and 9 are left out.
    const std::vector<float> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, -10};
    const auto peaks = pick_peaks(ten, 4);
    ASSERT_EQ(peaks.size(), 4u);
    EXPECT_FLOAT_EQ(peaks[3].min, 6.0f / 7);
    EXPECT_FLOAT_EQ(peaks[3].max, 1.0f);
    // Fewer samples than points: one pair per sample.
    EXPECT_EQ(pick_peaks(std::vector<float>{0.5f, -0.25f}, 500).size(), 2u);
    // A single sample is picked even though the step would reach past it.
    EXPECT_THAT(pick_samples(std::vector<float>{-0.5f}, 500), ElementsAre(-1.0f));
    // Nothing to pick from, or nothing asked for: no division, an empty answer.
    EXPECT_TRUE(pick_samples({}, 500).empty());
    EXPECT_TRUE(pick_peaks({}, 500).empty());
    EXPECT_TRUE(pick_samples(ten, 0).empty());
    EXPECT_TRUE(pick_peaks(ten, 0).empty());
    // Not-a-number samples are passed over when the scale is found.
    const auto with_nan = pick_samples(std::vector<float>{NAN, 0.5f, 0.0f, 0.0f}, 2);
    EXPECT_TRUE(std::isnan(with_nan[0]));
    EXPECT_EQ(with_nan[1], 1.0f);
}

TEST_F(AudioWaveforms, FilesAreReadAsTheyStreamWithTheSameResultAsWhole) {
    // The waveforms read only the window, a block at a time; the answer must be the one the
    // whole file in memory gives.
    std::vector<std::int16_t> frames;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 2 * 10007; ++i) {
        seed = seed * 1103515245u + 12345u;
        frames.push_back(static_cast<std::int16_t>(seed >> 16));
    }
    write_file(dir / "noise.wav", wav16(2, 1000, frames));
    auto mono = read_mono(dir / "noise.wav");
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->samples.size(), 10007u);
    struct Case {
        std::uint64_t points;
        std::optional<double> start, end;
    };
    for (const Case& c : std::vector<Case>{{500, {}, {}},
                                           {1, {}, {}},
                                           {10007, {}, {}},
                                           {20000, {}, {}},
                                           {9999, {}, {}},
                                           {7, 2.5, 2.5125},
                                           {64, 0.0005, 9.0},
                                           {3, 9.5, {}},
                                           {500, {}, 0.0}}) {
        const auto w = window_of(mono->samples.size(), 1000, c.start, c.end);
        const std::span<const float> window(mono->samples.data() + w.first, w.end - w.first);
        auto wave = compute_waveform({dir / "noise.wav", c.points, c.start, c.end});
        ASSERT_TRUE(wave);
        EXPECT_EQ(wave->values, pick_samples(window, c.points)) << c.points;
        EXPECT_EQ(wave->sample_rate, 1000u);
        auto peaks = read_wav_window({dir / "noise.wav", c.points, c.start, c.end});
        ASSERT_TRUE(peaks);
        const auto expected = pick_peaks(window, c.points);
        ASSERT_EQ(peaks->peaks.size(), expected.size()) << c.points;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(peaks->peaks[i].min, expected[i].min);
            EXPECT_EQ(peaks->peaks[i].max, expected[i].max);
        }
    }
}

TEST_F(AudioWaveforms, AStartPastTheEndGivesAnEmptyWaveformWithTheRate) {
    write_file(dir / "short.wav", wav16(1, 22050, std::vector<std::int16_t>(100, 300)));
    auto wave = compute_waveform({dir / "short.wav", 500, 60.0, {}});
    ASSERT_TRUE(wave);
    EXPECT_TRUE(wave->values.empty());
    EXPECT_EQ(wave->sample_rate, 22050u);
    auto peaks = read_wav_window({dir / "short.wav", 500, 60.0, {}});
    ASSERT_TRUE(peaks);
    EXPECT_TRUE(peaks->peaks.empty());
}

TEST_F(AudioWaveforms, PathsThatAreNotWavFilesFailWithTheOpenMessage) {
    write_file(dir / "text.wav", "not audio at all");
    write_file(dir / "empty.wav", "");
    ::mkfifo((dir / "fifo.wav").c_str(), 0600);
    std::filesystem::create_directory(dir / "folder.wav");
    // An AIFF file is audio, but not WAV.
    write_file(dir / "a.aiff", "FORM" + std::string(4, '\0') + "AIFF");
    const auto open_descriptors = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    const std::size_t before = open_descriptors();
    for (const char* name :
         {"text.wav", "empty.wav", "fifo.wav", "folder.wav", "missing.wav", "a.aiff"}) {
        auto wave = compute_waveform({dir / name, 500, {}, {}});
        ASSERT_FALSE(wave) << name;
        EXPECT_EQ(wave.error().message(), "Failed to open audio file: " + (dir / name).string());
        EXPECT_FALSE(read_wav_window({dir / name, 500, {}, {}})) << name;
    }
    // No failure keeps its file open.
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(AudioWaveforms, ADataSizeBeyondTheFileReadsWhatIsThere) {
    // A header claiming 4 GiB of samples in a file of a few bytes: the samples that are there,
    // and no allocation sized by the claim.
    std::string data;
    for (int v : {1000, -2000, 3000})
        data += test::le16(static_cast<std::uint16_t>(v));
    write_file(dir / "liar.wav",
               test::riff(test::fmt_chunk(1, 48000, 16) + test::chunk("data", data, 0xFFFFFFF0u)));
    auto mono = read_mono(dir / "liar.wav");
    ASSERT_TRUE(mono) << mono.error().chain();
    EXPECT_EQ(mono->samples.size(), 3u);
    EXPECT_LT(mono->samples.capacity(), 1u << 20);
}

TEST_F(AudioWaveforms, RawFilesAreConvertedByFfmpegInAnyCase) {
    if (!test::have_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // Headerless signed 24-bit mono: a quarter of full scale, then its negative.
    std::string raw;
    for (int i = 0; i < 4800; ++i) {
        const auto v = static_cast<std::uint32_t>(i % 2 == 0 ? (1 << 21) : -(1 << 21));
        raw += std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16)};
    }
    write_file(dir / "take.RAW", raw);
    test::ScopedEnv tmp("TMPDIR", dir.path().string());
    auto wave = compute_waveform({dir / "take.RAW", 100, {}, {}});
    ASSERT_TRUE(wave) << wave.error().chain();
    EXPECT_EQ(wave->sample_rate, 48000u);
    EXPECT_EQ(wave->values.size(), 100u);
    for (float v : wave->values)
        EXPECT_EQ(std::fabs(v), 1.0f);
    // Nothing of the conversion stays behind.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);

    // The peaks waveform reads WAV only.
    EXPECT_FALSE(read_wav_window({dir / "take.RAW", 100, {}, {}}));
}

TEST_F(AudioWaveforms, RawInputFfmpegCannotReadFailsAtOpeningTheOutput) {
    if (!test::have_program("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    test::ScopedEnv tmp("TMPDIR", dir.path().string());
    auto wave = compute_waveform({dir / "absent.raw", 100, {}, {}});
    ASSERT_FALSE(wave);
    EXPECT_THAT(wave.error().message(), HasSubstr("Failed to open audio file: "));
}

} // namespace
} // namespace weaver::audio
