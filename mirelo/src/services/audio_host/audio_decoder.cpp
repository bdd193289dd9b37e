/*
 * Decodes an audio file into interleaved mono or stereo floats at a requested rate. open() checks
 * the file, sets up the buffers and, if the rates differ, a resampler, then calls start(). start()
 * seeks and fills the pre-roll; read() hands that out first and continues with produce(), which
 * takes chunks from fill(). fileEnded_ means no more input and drained_ no more output; between
 * the two the resampler may still hold frames.
 */
#include "services/audio_host/audio_decoder.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace mirelo::audiohost {

namespace {

Error failure(const QString& path, const QString& why) {
    return Error{QStringLiteral("%1: %2").arg(path, why)};
}

} // namespace

Result<std::unique_ptr<AudioDecoder>> AudioDecoder::open(const QString& path, int outputRate) {
    // A FIFO or a device would block the reader, a folder is no audio.
    std::error_code ec;
    const auto native = std::filesystem::path(QFile::encodeName(path).toStdString());
    if (!std::filesystem::is_regular_file(native, ec))
        return failure(path, ec ? QString::fromStdString(ec.message())
                                : QStringLiteral("not an existing regular file"));
    const QFileInfo info(path);

    // Owned from here on, so each early return below releases the file and the resampler through
    // the destructor.
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder);
    decoder->path_ = path;
    decoder->fileSize_ = info.size();
    decoder->modified_ = info.lastModified();
    decoder->outputRate_ = outputRate;
    SF_INFO format{};
    decoder->file_ = sf_open(native.c_str(), SFM_READ, &format);
    if (!decoder->file_)
        return failure(path, QString::fromUtf8(sf_strerror(nullptr)));
    // The later code divides by the rate and sizes buffers by the channel count, so neither may be
    // zero.
    if (format.channels < 1 || format.samplerate < 1 || format.frames < 0)
        return failure(path, QStringLiteral("no audio in the file"));
    decoder->fileChannels_ = format.channels;
    // raw_ holds the file's channels and decoded_ at most two: a six-channel file needs
    // chunkFrames * 6 and chunkFrames * 2 floats.
    decoder->channels_ = std::min(format.channels, 2);
    decoder->fileRate_ = format.samplerate;
    decoder->fileFrames_ = format.frames;
    decoder->raw_.resize(static_cast<std::size_t>(chunkFrames * format.channels));
    decoder->decoded_.resize(static_cast<std::size_t>(chunkFrames * decoder->channels_));

    // With equal rates resampler_ stays null, which start() and produce() take as the sign to copy
    // samples straight through without a pre-roll.
    if (format.samplerate != outputRate) {
        soxr_error_t error = nullptr;
        // One thread: the resampler runs inside the audio callback.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        decoder->resampler_ =
            soxr_create(format.samplerate, outputRate, static_cast<unsigned>(decoder->channels_),
                        &error, nullptr, &quality, &runtime);
        decoder->preRoll_.resize(static_cast<std::size_t>(preRollFrames * decoder->channels_));
        if (!decoder->resampler_ || error)
            return failure(path, QStringLiteral("cannot resample from %1 Hz: %2")
                                     .arg(format.samplerate)
                                     .arg(QString::fromUtf8(error ? error : "unknown error")));
    }
    if (auto started = decoder->start(0); !started)
        return Error{started.error()};
    return decoder;
}

// Either handle may be null: open() can fail before it has both, and equal rates need no
// resampler.
AudioDecoder::~AudioDecoder() {
    if (resampler_)
        soxr_delete(resampler_);
    if (file_)
        sf_close(file_);
}

// Compares size and modification time with those noted in open(); the content itself is not read.
bool AudioDecoder::isCurrent() const {
    const QFileInfo info(path_);
    return info.exists() && info.size() == fileSize_ && info.lastModified() == modified_;
}

// May be called again to move to another offset. It resets both buffers, the end flags and the
// resampler, so nothing from the old position is heard at the new one.
Result<void> AudioDecoder::start(std::int64_t offsetMicros) {
    if (offsetMicros < 0)
        return failure(path_, QStringLiteral("a negative offset"));
    // The frame the offset falls on, rounded: 1 000 000 µs at 48 kHz is frame 48 000.
    const long double exact = static_cast<long double>(offsetMicros) * fileRate_ / 1'000'000.0L;
    // Past the end (however far: the file's rate comes from outside) nothing is read.
    fileEnded_ = exact + 0.5L >= static_cast<long double>(fileFrames_);
    // The end test above rounds the same way: in a file of 100 frames, 99.5 already counts as the
    // end. llround therefore runs only on values inside the file.
    const std::int64_t frame = fileEnded_ ? fileFrames_ : std::llround(exact);
    decodedAt_ = 0;
    decodedLeft_ = 0;
    drained_ = false;
    if (!fileEnded_ && sf_seek(file_, frame, SEEK_SET) != frame)
        return failure(path_, QStringLiteral("cannot seek to %1 µs").arg(offsetMicros));
    // Clearing may allocate: it happens here, never in the audio callback.
    preRollAt_ = 0;
    preRollLeft_ = 0;
    if (!resampler_)
        return {};
    if (soxr_clear(resampler_) != nullptr)
        return failure(path_, QStringLiteral("cannot reset the resampler"));
    // In the mixer's steps, so the resampler's buffers reach the size the mixer's calls need.
    while (preRollLeft_ < preRollFrames) {
        const std::int64_t n = produce(preRoll_.data() + preRollLeft_ * channels_,
                                       std::min(readFrames, preRollFrames - preRollLeft_));
        // The file gave out before the pre-roll was full. What was made is kept, and read()
        // delivers just that.
        if (n == 0)
            break;
        preRollLeft_ += n;
    }
    return {};
}

// Called only when decoded_ is used up, since it overwrites the buffer from the start. False means
// that nothing was added.
bool AudioDecoder::fill() noexcept {
    if (fileEnded_)
        return false;
    const sf_count_t got = sf_readf_float(file_, raw_.data(), chunkFrames);
    // A read error is treated like the end of the file.
    if (got <= 0) {
        fileEnded_ = true;
        return false;
    }
    if (fileChannels_ == channels_) {
        std::copy_n(raw_.data(), got * channels_, decoded_.data());
    } else {
        // Three or more channels: the first two.
        for (sf_count_t i = 0; i < got; ++i) {
            // Frame i starts at i * fileChannels_: with six channels, frame 2 takes raw samples 12
            // and 13 and puts them at 4 and 5.
            decoded_[static_cast<std::size_t>(2 * i)] =
                raw_[static_cast<std::size_t>(i * fileChannels_)];
            decoded_[static_cast<std::size_t>(2 * i + 1)] =
                raw_[static_cast<std::size_t>(i * fileChannels_ + 1)];
        }
    }
    decodedAt_ = 0;
    decodedLeft_ = got;
    // A short chunk is the last one; its frames are still used, and the next call returns false
    // without reading.
    if (got < chunkFrames)
        fileEnded_ = true;
    return true;
}

// Asked for 512 frames with 200 left in the pre-roll, it copies 200 and has produce() make 312.
// Fewer frames than asked for means that the stream has ended.
std::int64_t AudioDecoder::read(float* out, std::int64_t frames) noexcept {
    const std::int64_t early = std::min(frames, preRollLeft_);
    std::copy_n(preRoll_.data() + preRollAt_ * channels_, early * channels_, out);
    preRollAt_ += early;
    preRollLeft_ -= early;
    if (early == frames)
        return early;
    return early + produce(out + early * channels_, frames - early);
}

std::int64_t AudioDecoder::produce(float* out, std::int64_t frames) noexcept {
    std::int64_t written = 0;
    while (written < frames && !drained_) {
        // fill() runs only when no decoded frames are left. If it fails without a resampler, the
        // output is over; with one, the loop goes on to flush it.
        if (decodedLeft_ == 0 && !fill() && !resampler_) {
            drained_ = true;
            break;
        }
        const float* in = decoded_.data() + decodedAt_ * channels_;
        float* to = out + written * channels_;
        if (!resampler_) {
            const std::int64_t n = std::min(frames - written, decodedLeft_);
            std::copy_n(in, n * channels_, to);
            decodedAt_ += n;
            decodedLeft_ -= n;
            written += n;
            continue;
        }
        // At the end of the file a null input makes the resampler give out what it holds.
        const bool flushing = decodedLeft_ == 0;
        // No more input than this output needs: the resampler's buffers then stay at the size
        // they reach in the first calls.
        const std::int64_t needed = (frames - written) * fileRate_ / outputRate_ + 8;
        std::size_t used = 0;
        std::size_t made = 0;
        // From 44 100 to 48 000 Hz, 512 missing frames give 512 * 44100 / 48000 + 8 = 478 frames
        // of input at most. The call reports in used and made how much it really took and gave.
        const soxr_error_t error =
            soxr_process(resampler_, flushing ? nullptr : in,
                         static_cast<std::size_t>(std::min(decodedLeft_, needed)), &used, to,
                         static_cast<std::size_t>(frames - written), &made);
        // Ends the stream for later calls too, until start() resets it; frames already written
        // still count.
        if (error) {
            drained_ = true;
            break;
        }
        // Moves on by what was consumed, not by what was offered; the rest stays in decoded_ for
        // the next round or the next call.
        decodedAt_ += static_cast<std::int64_t>(used);
        decodedLeft_ -= static_cast<std::int64_t>(used);
        written += static_cast<std::int64_t>(made);
        // One flush may not empty the resampler, so only a flush that gives nothing ends the
        // stream.
        if (flushing && made == 0)
            drained_ = true;
    }
    return written;
}

} // namespace mirelo::audiohost
