#pragma once

#include "core/support/result.h"
#include "services/audio_host/mixer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class QAudioSink;

namespace mirelo::audiohost {

// The pull path every output reads through: each read renders the mixer into the device's
// sample format and channel count. Reading allocates nothing and takes no lock.
class MixerDevice : public QIODevice {
public:
    // `format` must have the mixer's rate; its sample format is one of UInt8, Int16, Int32,
    // Float, with any number of channels (one gets the mean of left and right, more than two
    // get silence beyond the first two).
    MixerDevice(Mixer& mixer, const QAudioFormat& format);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Mixer& mixer_;
    QAudioFormat format_;
    std::vector<float> mixed_;
};

// The float stereo format at the mixer's rate.
QAudioFormat mixFormat(const Mixer& mixer);

// Where the mixer's sound goes. One output renders at a time; destroying it stops it.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
};

// Renders and drops the sound, on a clock of its own: tests advance it by hand and read what
// was rendered; the application runs it on the wall clock when the machine has no device.
class SilentOutput : public AudioOutput {
public:
    explicit SilentOutput(Mixer& mixer);

    // Renders the next `frames` frames and gives them (interleaved stereo).
    std::vector<float> render(std::int64_t frames);
    // Renders that much time, in blocks of 10 ms, and drops it.
    void advance(std::chrono::microseconds time);
    // Renders on a 10 ms timer as much as the wall clock says has passed.
    void followWallClock();

private:
    Mixer& mixer_;
    MixerDevice device_;
    std::vector<float> block_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t renderedFrames_ = 0;
};

// Writes what the mixer renders into a 32-bit float WAV file, through the same pull path as a
// device. The file appears under its name only when finished.
class FileOutput : public AudioOutput {
public:
    static Result<std::unique_ptr<FileOutput>> create(Mixer& mixer, const QString& path);
    ~FileOutput() override;

    Result<void> render(std::chrono::microseconds time);
    // Closes the file and puts it in place.
    Result<void> finish();

private:
    FileOutput(Mixer& mixer, QString path);

    Mixer& mixer_;
    MixerDevice device_;
    QString path_;
    QString partPath_;
    void* file_ = nullptr;
    std::vector<float> block_;
};

// Plays through a Qt Multimedia device: a QAudioSink on a thread of its own pulls from the
// mixer, so the UI thread never blocks the sound and the sound never waits for the UI thread.
class DeviceOutput : public AudioOutput {
public:
    static Result<std::unique_ptr<DeviceOutput>> start(Mixer& mixer, const QAudioDevice& device);
    ~DeviceOutput() override;

private:
    DeviceOutput() = default;

    QThread thread_;
    QObject* context_ = nullptr; // lives on thread_
    QAudioSink* sink_ = nullptr;
    MixerDevice* source_ = nullptr;
};

} // namespace mirelo::audiohost
