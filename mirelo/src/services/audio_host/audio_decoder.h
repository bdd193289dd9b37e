#pragma once

#include "core/support/result.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct sf_private_tag;
struct soxr;

namespace mirelo::audiohost {

// Reads one audio file at the output rate: libsndfile decodes any format it opens, libsoxr
// resamples when the file's rate differs. Mono files give one channel, all others their first
// two. Opening and positioning allocate and run on the UI thread; read() allocates nothing and
// takes no lock, so the audio thread calls it.
class AudioDecoder {
public:
    // Frames decoded per file read.
    static constexpr std::int64_t chunkFrames = 4096;
    // Frames the mixer asks for at a time.
    static constexpr std::int64_t readFrames = 256;
    // Resampled audio made ahead when a file is started: libsoxr grows its buffers during its
    // first calls, so those happen here on the UI thread, never in the audio callback.
    static constexpr std::int64_t preRollFrames = 19'200;

    static Result<std::unique_ptr<AudioDecoder>> open(const QString& path, int outputRate);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Starts the file again at a time, in microseconds from its start; a time past the end
    // gives an empty read.
    Result<void> start(std::int64_t offsetMicros);

    // Up to `frames` frames at the output rate, channels() samples each, into `out`; fewer
    // only at the end of the file.
    std::int64_t read(float* out, std::int64_t frames) noexcept;

    const QString& path() const { return path_; }
    int channels() const { return channels_; }
    int fileRate() const { return fileRate_; }
    int outputRate() const { return outputRate_; }
    bool resamples() const { return resampler_ != nullptr; }
    // Whether the file on disk is still the one opened (same size and modification time).
    bool isCurrent() const;

private:
    AudioDecoder() = default;
    // Fills the decoded buffer from the file; false at its end.
    bool fill() noexcept;
    // The next frames from the file, through the resampler when there is one.
    std::int64_t produce(float* out, std::int64_t frames) noexcept;

    QString path_;
    sf_private_tag* file_ = nullptr;
    soxr* resampler_ = nullptr;
    int fileChannels_ = 0;
    int channels_ = 0;
    int fileRate_ = 0;
    int outputRate_ = 0;
    std::int64_t fileFrames_ = 0;
    qint64 fileSize_ = 0;
    QDateTime modified_;
    // The file's frames as read, then reduced to channels_; both chunkFrames long.
    std::vector<float> raw_;
    std::vector<float> decoded_;
    std::int64_t decodedAt_ = 0;
    std::int64_t decodedLeft_ = 0;
    std::vector<float> preRoll_;
    std::int64_t preRollAt_ = 0;
    std::int64_t preRollLeft_ = 0;
    bool fileEnded_ = false;
    bool drained_ = false;
};

} // namespace mirelo::audiohost
