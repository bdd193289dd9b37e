/*
 * Turns a span of a sound file into 32 kHz mono float chunks for a caller's sink. frameRange
 * converts requested bounds into frames, using the length and rate that AudioFile::open reads from
 * the file. stream then loops: it reads interleaved frames, averages their channels, pushes the
 * result through a soxr converter made for that call, and passes on what comes out. Failures,
 * including one the sink returns, come back as Error values.
 */
#include "audio.hpp"

#include "constants.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

namespace ambro {

namespace {

// Frame positions must fit a signed 64-bit integer after truncation toward zero.
std::optional<std::int64_t> toFrame(double value) {
    // 2^63 is exact as a double but one past the largest int64, so the upper test is >=, while
    // -2^63 itself still fits. The cast would be undefined for a value outside these bounds.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

struct SoxrDeleter {
    void operator()(soxr_t s) const { soxr_delete(s); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

Error conversionFailed() {
    return Error::ambro(5, "Audio conversion failed");
}

Error notFinite() {
    return Error::ambro(10, "Audio holds samples that are not finite numbers");
}

bool allFinite(std::span<const float> samples) {
    for (float v : samples) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<FrameRange> frameRange(std::int64_t length, double fileRate,
                              std::optional<double> startValue, std::optional<double> endValue,
                              bool useSamples) {
    // Seconds become frames by multiplying with the file's own rate: 1.5 at 48000 gives frame
    // 72000. Truncation turns -0.5 samples into frame 0, which passes the negative test below.
    const double scale = useSamples ? 1.0 : fileRate;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = length;
    if (startValue) {
        auto f = toFrame(*startValue * scale);
        if (!f) {
            return Error::ambro(6, "Range start is not a valid frame position");
        }
        startFrame = *f;
    }
    if (endValue) {
        auto f = toFrame(*endValue * scale);
        if (!f) {
            return Error::ambro(6, "Range end is not a valid frame position");
        }
        endFrame = *f;
    }
    if (startFrame < 0) {
        return Error::ambro(6, "Range start " + std::to_string(startFrame) + " is negative");
    }
    // Tested only for a start that was given, so an empty file with no bounds yields the range 0
    // to 0 instead of an error.
    if (startValue && startFrame >= length) {
        return Error::ambro(6, "Range start " + std::to_string(startFrame) +
                                   " is past the end of the audio (" + std::to_string(length) +
                                   " frames)");
    }
    // Compared before the cut to length: with 48000 frames, start 40000 and end 60000 pass and
    // give 40000 to 48000, while an end equal to the start is refused.
    if (endValue && endFrame <= startFrame) {
        return Error::ambro(6, "Range end " + std::to_string(endFrame) +
                                   " is not after its start " + std::to_string(startFrame));
    }
    FrameRange r;
    r.start = startFrame;
    r.end = std::min(endFrame, length);
    return r;
}

// Owns both the descriptor and the libsndfile handle reading from it. The handle is closed first
// because it still uses the descriptor, which sf_close leaves open since AudioFile::open passes
// SF_FALSE.
struct AudioFile::Handle {
    int fd = -1;
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) {
            sf_close(file);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

AudioFile::AudioFile(std::unique_ptr<Handle> handle, double rate, int channels, std::int64_t length)
    : handle_(std::move(handle)), rate_(rate), channels_(channels), length_(length) {}
// Defaulted here, where Handle is complete: the header only declares it, and destroying a
// unique_ptr needs the full type.
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

Result<AudioFile> AudioFile::open(const std::filesystem::path& path) {
    auto handle = std::make_unique<Handle>();
    // Opening a FIFO without O_NONBLOCK waits for a writer; with it, the type test comes first.
    handle->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle->fd < 0) {
        return Error("system", errno,
                     std::string("Could not open the audio file: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(handle->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return Error::ambro(11, "Not a regular file: " + path.string());
    }
    // Non-blocking mode was wanted only for the open call, so that one flag is cleared and the
    // other status flags stay.
    const int flags = ::fcntl(handle->fd, F_GETFL);
    if (flags < 0 || ::fcntl(handle->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return Error("system", errno,
                     std::string("Could not open the audio file: ") + std::strerror(errno));
    }
    SF_INFO info{};
    handle->file = sf_open_fd(handle->fd, SFM_READ, &info, SF_FALSE);
    if (!handle->file) {
        return Error("sndfile", sf_error(nullptr), sf_strerror(nullptr));
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        return Error("sndfile", 0, "File has no usable audio stream");
    }
    if (info.channels > kMaxChannels) {
        return Error::ambro(12, "Audio file has " + std::to_string(info.channels) +
                                    " channels; at most " + std::to_string(kMaxChannels) +
                                    " are supported");
    }
    return AudioFile(std::move(handle), static_cast<double>(info.samplerate), info.channels,
                     static_cast<std::int64_t>(info.frames));
}

Result<void> AudioFile::stream(FrameRange range, const SampleSink& sink) {
    if (range.start > 0 && sf_seek(handle_->file, range.start, SEEK_SET) < 0) {
        return Error("sndfile", sf_error(handle_->file), sf_strerror(handle_->file));
    }

    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    SoxrPtr converter(soxr_create(rate_, kSampleRate, 1, &err, &io, nullptr, nullptr));
    if (err || !converter) {
        return Error::ambro(2, "Could not create audio converter");
    }

    // One chunk of file frames in, at most this many converted samples per converter call;
    // larger outputs take several calls, so memory stays bounded at any rate.
    const auto ch = static_cast<std::size_t>(channels_);
    // The byte limit takes over above eight channels: 8 channels allow 4194304 / 32 = 131072
    // frames, 64 channels only 16384.
    const std::int64_t chunkFrames = std::min<std::int64_t>(
        kReadChunkFrames, static_cast<std::int64_t>(kReadChunkBytes / (ch * sizeof(float))));
    // Room for one chunk's output plus slack: 48 kHz gives 87381 + 4096 = 91477. The cap of
    // 1048576 is applied while the value is still a double, so a very low rate cannot ask for a
    // huge buffer.
    const double wanted = std::floor(kSampleRate / rate_ * double(chunkFrames)) + 4096.0;
    const auto outFrames = static_cast<std::size_t>(std::min(wanted, double(1 << 20)));
    std::vector<float> input;
    std::vector<float> mono;
    std::vector<float> output;
    try {
        input.resize(static_cast<std::size_t>(chunkFrames) * ch);
        mono.resize(static_cast<std::size_t>(chunkFrames));
        output.resize(outFrames);
    } catch (const std::bad_alloc&) {
        return Error::ambro(3, "Could not allocate audio buffers");
    }

    auto deliver = [&](std::size_t n) -> Result<void> {
        if (n == 0) {
            return {};
        }
        // Huge finite input can still overflow in the converter.
        if (!allFinite(std::span<const float>(output.data(), n))) {
            return notFinite();
        }
        return sink(std::span<const float>(output.data(), n));
    };

    std::int64_t remaining = range.size();
    while (remaining > 0) {
        const sf_count_t want = std::min<std::int64_t>(remaining, chunkFrames);
        const sf_count_t got = sf_readf_float(handle_->file, input.data(), want);
        if (got < want && sf_error(handle_->file) != SF_ERR_NO_ERROR) {
            return Error("sndfile", sf_error(handle_->file), sf_strerror(handle_->file));
        }
        if (got <= 0) {
            break; // the file holds fewer frames than it claimed
        }
        remaining -= got;

        const auto frames = static_cast<std::size_t>(got);
        // Checked before averaging, since a NaN entering the resampling filter would spread to
        // neighbouring output samples.
        if (!allFinite(std::span<const float>(input.data(), frames * ch))) {
            return notFinite();
        }
        for (std::size_t f = 0; f < frames; ++f) {
            const float* frame = input.data() + f * ch;
            // Summed in double so that up to 64 large floats cannot overflow; a stereo frame of
            // 0.5 and -0.25 gives 0.125.
            double sum = 0.0;
            for (std::size_t c = 0; c < ch; ++c) {
                sum += frame[c];
            }
            mono[f] = static_cast<float>(sum / static_cast<double>(ch));
        }

        std::size_t offset = 0;
        // soxr may take only part of the input or fill the output buffer, so calls repeat from
        // offset. A full buffer can mean more is waiting, so the loop goes on even once the input
        // is used up; that call passes zero frames but a non-null pointer, which does not signal
        // the end.
        for (;;) {
            std::size_t used = 0;
            std::size_t made = 0;
            err = soxr_process(converter.get(), mono.data() + offset, frames - offset, &used,
                               output.data(), output.size(), &made);
            if (err) {
                return conversionFailed();
            }
            offset += used;
            if (auto r = deliver(made); !r) {
                return r;
            }
            if (offset >= frames && made < output.size()) {
                break;
            }
            if (used == 0 && made == 0) {
                return conversionFailed(); // no progress: never loop forever
            }
        }
    }

    // End of input: drain what the converter still holds.
    for (;;) {
        // A null input tells soxr that no more will come, so this may run only after the last
        // chunk. It releases the delayed tail, over several calls if needed, until one makes
        // nothing.
        std::size_t made = 0;
        err =
            soxr_process(converter.get(), nullptr, 0, nullptr, output.data(), output.size(), &made);
        if (err) {
            return conversionFailed();
        }
        if (made == 0) {
            break;
        }
        if (auto r = deliver(made); !r) {
            return r;
        }
    }
    return {};
}

} // namespace ambro
