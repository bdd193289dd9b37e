// Reading an audio file and converting it, as it streams, to 32 kHz mono 32-bit float.
#pragma once

#include "result.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ambro {

inline constexpr std::int64_t kReadChunkFrames = 131072;
// One read of file frames holds at most this many bytes of samples, whatever the channel count.
inline constexpr std::size_t kReadChunkBytes = 4u << 20;
// More channels than any audio file of a session has (third-order ambisonics has 16).
inline constexpr int kMaxChannels = 64;

// Frames [start, end) of the file.
struct FrameRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t size() const { return end - start; }
};

// The requested range in frames of a file of length frames at fileRate. Values are frames with
// useSamples, seconds otherwise; absent values mean the file's ends. An end past the file is
// cut to it; a negative start, an end before the start and a start at or past the end of the
// audio describe no audio and are errors, never a verdict of silence.
Result<FrameRange> frameRange(std::int64_t length, double fileRate,
                              std::optional<double> startValue, std::optional<double> endValue,
                              bool useSamples);

// Receives converted samples in bounded chunks.
using SampleSink = std::function<Result<void>(std::span<const float>)>;

class AudioFile {
public:
    // Refuses what is not a regular file (a FIFO would block for ever) and channel counts
    // beyond kMaxChannels.
    static Result<AudioFile> open(const std::filesystem::path& path);
    AudioFile(AudioFile&&) noexcept;
    AudioFile& operator=(AudioFile&&) noexcept;
    ~AudioFile();

    double sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    std::int64_t length() const { return length_; }

    // Streams the range, converted to 32 kHz mono, into sink. Multi-channel audio is averaged.
    // Samples that are not finite numbers fail the stream.
    Result<void> stream(FrameRange range, const SampleSink& sink);

private:
    struct Handle;
    AudioFile(std::unique_ptr<Handle> handle, double rate, int channels, std::int64_t length);

    std::unique_ptr<Handle> handle_;
    double rate_;
    int channels_;
    std::int64_t length_;
};

} // namespace ambro
