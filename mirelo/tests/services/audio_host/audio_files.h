// Generated audio files for the native player's tests and benchmark.
#pragma once

#include <QString>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace mirelo::audiohost::testing {

// Interleaved float frames of a file.
struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;

    std::int64_t frames() const {
        return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0;
    }
    float at(std::int64_t frame, int channel) const {
        return samples[static_cast<std::size_t>(frame * channels + channel)];
    }
};

// Sample value of (frame, channel).
using Generator = std::function<float(std::int64_t frame, int channel)>;

inline Audio generate(int rate, int channels, std::int64_t frames, const Generator& fn) {
    Audio audio{rate, channels, {}};
    audio.samples.reserve(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            audio.samples.push_back(fn(f, c));
    return audio;
}

// A sine of `hz` at `amplitude`, the same in every channel.
inline Generator sine(int rate, double hz, double amplitude) {
    return [=](std::int64_t f, int) {
        return static_cast<float>(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
    };
}

// A repeatable noise in -amplitude..amplitude, different per channel and seed.
inline Generator noise(std::uint32_t seed, double amplitude) {
    return [=](std::int64_t f, int c) {
        std::uint32_t x = seed * 2654435761u ^ static_cast<std::uint32_t>(f * 2 + c) * 40503u;
        x ^= x >> 13;
        x *= 0x5bd1e995u;
        x ^= x >> 15;
        return static_cast<float>(amplitude * (static_cast<double>(x) / 4294967295.0 * 2.0 - 1.0));
    };
}

// Writes 32-bit float WAV, so what is read back is exactly what was generated.
inline void writeWav(const QString& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error("cannot write " + path.toStdString());
    sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
}

inline Audio readWav(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("cannot read " + path.toStdString());
    Audio audio{info.samplerate, info.channels, {}};
    audio.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

} // namespace mirelo::audiohost::testing
