// Waveforms of WAV files for drawing: single samples picked at even steps ("samples"), or the
// smallest and largest sample of equal stretches ("peaks"), over the whole file or a time window
// of it, from a mono mix of its channels, scaled so that the largest magnitude is 1.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace weaver::audio {

struct SamplesWaveform {
    std::vector<float> values;
    std::uint32_t sample_rate = 0;
};

struct Peak {
    float min = 0;
    float max = 0;
};

struct PeaksWaveform {
    std::vector<Peak> peaks;
    std::uint32_t sample_rate = 0;
};

struct WaveformRequest {
    std::filesystem::path path;
    std::uint64_t num_points = 500;
    std::optional<double> start_seconds;
    std::optional<double> end_seconds;
};

// A WAV file's samples mixed to mono (each frame's channels added and divided by their number),
// integers scaled by 2^(bits - 1). Fails with "Failed to open audio file: {path}", the reader's
// own text as the cause, when the path is not a readable WAV file.
struct MonoAudio {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
};
Result<MonoAudio> read_mono(const std::filesystem::path& path);

// The sample range [first, end) of `length` mono samples that the times select: each time
// times the rate, cut toward zero, at least 0 and at most `length`. A start after the end gives
// an empty range at the start.
struct Window {
    std::size_t first = 0;
    std::size_t end = 0;
};
Window window_of(std::size_t length, std::uint32_t sample_rate, std::optional<double> start_seconds,
                 std::optional<double> end_seconds);

// min(W, P) values of the window at indexes (i / n) * (W - 1), scaled.
std::vector<float> pick_samples(std::span<const float> window, std::uint64_t num_points);
// Pairs over stretches of max(W / P, 1) samples, at most P of them, scaled; none when P is 0.
std::vector<Peak> pick_peaks(std::span<const float> window, std::uint64_t num_points);

// The "samples" waveform. A path whose extension is "raw" (any case) is first converted by
// ffmpeg from headerless signed 24-bit mono 48 kHz samples.
Result<SamplesWaveform> compute_waveform(const WaveformRequest& request);
// The "peaks" waveform; no raw conversion.
Result<PeaksWaveform> read_wav_window(const WaveformRequest& request);

} // namespace weaver::audio
