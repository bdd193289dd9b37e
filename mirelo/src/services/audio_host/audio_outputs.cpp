/*
 * Carries the mixer's sound to where it goes: dropped, into a WAV file or to an audio device. All
 * three outputs pull through MixerDevice, whose readData() calls Mixer::render() and converts the
 * float stereo to the target format. SilentOutput and FileOutput pull in blocks through
 * renderInto(); DeviceOutput leaves the pulling to a QAudioSink on its own thread. Each pull moves
 * the mixer forward, so two outputs reading one mixer would split the sound between them. A file
 * output is created, rendered in steps and then finished; dropped before that, it removes its
 * partial file.
 */
#include "services/audio_host/audio_outputs.h"

#include <QAudioSink>
#include <QFile>
#include <QMetaObject>

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace mirelo::audiohost {

namespace {

// Frames rendered per pass of the pull path.
constexpr std::int64_t pullFrames = 4096;

// How much audio a device holds ahead of what it plays.
constexpr qint64 deviceBufferMicros = 100'000;

// Copies bytes because `to` is a plain char pointer that need not be aligned for T.
template <class T> void store(char* to, T value) {
    std::memcpy(to, &value, sizeof value);
}

// One sample in the device's format; the float mix is clipped to -1..1 for the integer ones.
void writeSample(char* to, float value, QAudioFormat::SampleFormat format) {
    const float clipped = std::clamp(value, -1.0f, 1.0f);
    switch (format) {
    case QAudioFormat::Float:
        store(to, value);
        return;
    case QAudioFormat::Int16:
        // The cast drops the fraction and the scale is symmetric: 0.5 gives 16383, -1 gives
        // -32767, and -32768 does not occur.
        store(to, static_cast<qint16>(clipped * 32767.0f));
        return;
    case QAudioFormat::Int32:
        // Scaled in double: a float would round 2147483647 up to 2147483648, and full level would
        // then overflow the integer.
        store(to, static_cast<qint32>(static_cast<double>(clipped) * 2147483647.0));
        return;
    case QAudioFormat::UInt8:
        // Unsigned samples are silent at 128: -1 gives 1, 0 gives 128 and 1 gives 255.
        store(to, static_cast<quint8>(clipped * 127.0f + 128.0f));
        return;
    case QAudioFormat::Unknown:
    case QAudioFormat::NSampleFormats:
        return;
    }
}

// Pulls `frames` stereo floats into `block` and returns the whole frames received. The resize
// allocates only when the block has never been this large. The device must have the mixFormat()
// layout, since the bytes are taken as floats.
sf_count_t renderInto(MixerDevice& device, std::vector<float>& block, std::int64_t frames) {
    const qint64 bytes = frames * mixChannels * static_cast<qint64>(sizeof(float));
    block.resize(static_cast<std::size_t>(frames * mixChannels));
    const qint64 got = device.read(reinterpret_cast<char*>(block.data()), bytes);
    // A failed read gives -1; it is raised to 0 before the division, which is unsigned where
    // size_t has 64 bits and would turn it into a huge count.
    return static_cast<sf_count_t>(std::max<qint64>(got, 0) / (mixChannels * sizeof(float)));
}

} // namespace

QAudioFormat mixFormat(const Mixer& mixer) {
    QAudioFormat format;
    format.setSampleRate(mixer.sampleRate());
    format.setChannelCount(mixChannels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

MixerDevice::MixerDevice(Mixer& mixer, const QAudioFormat& format)
    : mixer_(mixer), format_(format),
      mixed_(static_cast<std::size_t>(pullFrames * mixChannels), 0.0f) {
    // Unbuffered, so that QIODevice does not read ahead: the mixer advances only by what a caller
    // asks for.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 MixerDevice::bytesAvailable() const {
    // A mixer never runs dry: silence when nothing plays.
    return QIODevice::bytesAvailable() + format_.bytesForFrames(pullFrames);
}

// Renders whole frames only, in passes that fit mixed_. With 8-byte frames, a request for 20 bytes
// gives 2 frames and returns 16; the last 4 bytes stay unwritten.
qint64 MixerDevice::readData(char* data, qint64 maxSize) {
    const int frameBytes = format_.bytesPerFrame();
    if (frameBytes <= 0)
        return -1;
    const int channels = format_.channelCount();
    const int sampleBytes = format_.bytesPerSample();
    const QAudioFormat::SampleFormat sampleFormat = format_.sampleFormat();
    const qint64 frames = maxSize / frameBytes;
    for (qint64 done = 0; done < frames;) {
        const qint64 n = std::min<qint64>(pullFrames, frames - done);
        mixer_.render(mixed_.data(), n);
        char* to = data + done * frameBytes;
        // The layout is already the mixer's own, so the samples are copied as they are, unclipped.
        if (sampleFormat == QAudioFormat::Float && channels == mixChannels) {
            std::memcpy(to, mixed_.data(), static_cast<std::size_t>(n * frameBytes));
        } else {
            for (qint64 i = 0; i < n; ++i) {
                const float left = mixed_[static_cast<std::size_t>(2 * i)];
                const float right = mixed_[static_cast<std::size_t>(2 * i + 1)];
                for (int c = 0; c < channels; ++c, to += sampleBytes) {
                    // A single channel gets the mean, not the sum, so two full-level sides stay
                    // within full level.
                    const float value = channels == 1 ? (left + right) * 0.5f
                                        : c == 0      ? left
                                        : c == 1      ? right
                                                      : 0.0f;
                    writeSample(to, value, sampleFormat);
                }
            }
        }
        done += n;
    }
    return frames * frameBytes;
}

SilentOutput::SilentOutput(Mixer& mixer)
    : mixer_(mixer), device_(mixer, mixFormat(mixer)),
      // Sized once: advancing allocates nothing.
      block_(static_cast<std::size_t>(mixer.sampleRate() / 100 * mixChannels)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const std::int64_t due = clock_.nsecsElapsed() * mixer_.sampleRate() / 1'000'000'000;
        if (due > renderedFrames_) {
            // Both conversions round down: 481 frames due at 48 kHz become 10020 microseconds,
            // then 480 frames. renderedFrames_ counts what was rendered, so the frame left over is
            // still due at the next tick.
            advance(std::chrono::microseconds((due - renderedFrames_) * 1'000'000 /
                                              mixer_.sampleRate()));
        }
    });
}

std::vector<float> SilentOutput::render(std::int64_t frames) {
    std::vector<float> out;
    const sf_count_t got = renderInto(device_, out, frames);
    // Counted here too, so the timer does not render this stretch again when the wall clock is
    // followed.
    renderedFrames_ += got;
    out.resize(static_cast<std::size_t>(got * mixChannels));
    return out;
}

// The fraction of a frame is dropped at each call: at 44.1 kHz, ten calls of 1 ms render 440
// frames, one call of 10 ms renders 441.
void SilentOutput::advance(std::chrono::microseconds time) {
    std::int64_t frames = time.count() * mixer_.sampleRate() / 1'000'000;
    const std::int64_t step = mixer_.sampleRate() / 100;
    while (frames > 0) {
        const std::int64_t n = std::min(step, frames);
        renderedFrames_ += renderInto(device_, block_, n);
        frames -= n;
    }
}

void SilentOutput::followWallClock() {
    // Clock and count start from zero together; frames rendered earlier by hand would otherwise
    // hold the timer back until the clock caught up.
    clock_.start();
    renderedFrames_ = 0;
    timer_.start();
}

FileOutput::FileOutput(Mixer& mixer, QString path)
    : mixer_(mixer), device_(mixer, mixFormat(mixer)), path_(std::move(path)),
      partPath_(path_ + QStringLiteral(".part")),
      block_(static_cast<std::size_t>(pullFrames * mixChannels)) {}

Result<std::unique_ptr<FileOutput>> FileOutput::create(Mixer& mixer, const QString& path) {
    std::unique_ptr<FileOutput> output(new FileOutput(mixer, path));
    SF_INFO info{};
    info.samplerate = mixer.sampleRate();
    info.channels = mixChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(output->partPath_).constData(), SFM_WRITE, &info);
    // file_ is still null here, so the destructor run by this return neither closes nor removes
    // anything.
    if (!file)
        return Error{QStringLiteral("%1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr)))};
    output->file_ = file;
    return output;
}

// An open handle means that finish() was not called, so the partial file is discarded.
FileOutput::~FileOutput() {
    if (file_) {
        sf_close(static_cast<SNDFILE*>(file_));
        QFile::remove(partPath_);
    }
}

Result<void> FileOutput::render(std::chrono::microseconds time) {
    if (!file_)
        return Error{path_ + QStringLiteral(": already finished")};
    std::int64_t frames = time.count() * mixer_.sampleRate() / 1'000'000;
    while (frames > 0) {
        const std::int64_t n = std::min(pullFrames, frames);
        const sf_count_t got = renderInto(device_, block_, n);
        // Fewer frames written than handed over counts as a failure. The handle stays open, so
        // destroying the output still cleans up.
        if (sf_writef_float(static_cast<SNDFILE*>(file_), block_.data(), got) != got)
            return Error{QStringLiteral("%1: %2").arg(
                path_, QString::fromUtf8(sf_strerror(static_cast<SNDFILE*>(file_))))};
        frames -= n;
    }
    return {};
}

Result<void> FileOutput::finish() {
    if (!file_)
        return Error{path_ + QStringLiteral(": already finished")};
    const int closed = sf_close(static_cast<SNDFILE*>(file_));
    // Cleared whatever sf_close() returned: the handle is gone, and the destructor must not close
    // it again.
    file_ = nullptr;
    if (closed != 0) {
        QFile::remove(partPath_);
        return Error{path_ + QStringLiteral(": cannot finish the file")};
    }
    // QFile::rename() does not overwrite, so a file already under the name has to go first.
    QFile::remove(path_);
    if (!QFile::rename(partPath_, path_)) {
        // With file_ null the destructor no longer removes the partial file, so it is done here.
        QFile::remove(partPath_);
        return Error{path_ + QStringLiteral(": cannot put the file in place")};
    }
    return {};
}

Result<std::unique_ptr<DeviceOutput>> DeviceOutput::start(Mixer& mixer,
                                                          const QAudioDevice& device) {
    std::unique_ptr<DeviceOutput> output(new DeviceOutput);
    output->thread_.setObjectName(QStringLiteral("audio output"));
    output->thread_.start(QThread::TimeCriticalPriority);
    output->context_ = new QObject;
    // Calls queued to an object run on the thread it lives on; moving this one makes it the way
    // into the output thread.
    output->context_->moveToThread(&output->thread_);
    QString failure;
    DeviceOutput* o = output.get();
    // The sink and the pull device are made, started and later destroyed on the output's
    // thread, where the sink's timer reads from the mixer.
    QMetaObject::invokeMethod(
        o->context_,
        [o, &mixer, &device, &failure] {
            // Tries float stereo, then 16-bit stereo, then 16-bit with the device's own channel
            // count. The rate stays the mixer's throughout, because MixerDevice does not resample.
            QAudioFormat format = mixFormat(mixer);
            if (!device.isFormatSupported(format)) {
                format.setSampleFormat(QAudioFormat::Int16);
                if (!device.isFormatSupported(format))
                    format.setChannelCount(device.preferredFormat().channelCount());
            }
            o->source_ = new MixerDevice(mixer, format);
            o->sink_ = new QAudioSink(device, format);
            // A short buffer: the playhead follows what is heard, and a server that would
            // otherwise wait for seconds of audio before it starts begins at once.
            o->sink_->setBufferSize(format.bytesForDuration(deviceBufferMicros));
            o->sink_->start(o->source_);
            if (o->sink_->error() != QAudio::NoError)
                failure = QStringLiteral("%1: the device does not play (error %2)")
                              .arg(device.description(),
                                   QString::number(static_cast<int>(o->sink_->error())));
        },
        Qt::BlockingQueuedConnection);
    // The blocking call has returned, so `failure` is no longer shared with the other thread.
    // Returning the error destroys the output, which takes down the sink and the thread.
    if (!failure.isEmpty())
        return Error{failure};
    return output;
}

DeviceOutput::~DeviceOutput() {
    if (context_) {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                if (sink_)
                    sink_->stop();
                // The sink goes before the source it pulls from.
                delete sink_;
                delete source_;
                delete context_;
            },
            Qt::BlockingQueuedConnection);
    }
    // The event loop has to end before the QThread member is destroyed, since destroying a running
    // QThread aborts the program.
    thread_.quit();
    thread_.wait();
}

} // namespace mirelo::audiohost
