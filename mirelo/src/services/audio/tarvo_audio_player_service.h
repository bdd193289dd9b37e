#pragma once

#include "core/support/print.h"
#include "core/support/result.h"
#include "services/host/channel_registry.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>

namespace mirelo {

// Where the primary player stands: idle after a stop, ready after a load, completed after it
// reported the end of its span.
enum class TarvoProcessingState { idle, ready, completed };

// "TarvoProcessingState." and the value's name.
QString processingStateText(TarvoProcessingState state);

// What the player-state stream carries; the service only ever sends the completed one.
struct TarvoPlayerState {
    TarvoProcessingState processingState = TarvoProcessingState::idle;

    bool operator==(const TarvoPlayerState&) const = default;
};

// One output device as the native player lists it.
struct AudioOutputDevice {
    int id = 0;
    QString name;

    bool operator==(const AudioOutputDevice&) const = default;
};

// One slot of a "loadSlots" call: a file span played beside the primary under its own id.
struct SlotLoad {
    QString slot;
    QString path;
    std::int64_t offsetMicros = 0;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t durationMicros = 0;
};

// The application's client of the host shell's native player: commands on
// "tarvo.audio/player", reports from "tarvo.audio/player/events" turned into three broadcast
// signals. Everything runs on the UI thread. A failed channel call fails the method that made
// it; the caller decides what that means for playback.
class TarvoAudioPlayerService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* methodChannelName = "tarvo.audio/player";
    static constexpr const char* eventChannelName = "tarvo.audio/player/events";

    // `channels` must outlive the service. Subscribes to the event channel at once.
    explicit TarvoAudioPlayerService(host::ChannelRegistry& channels = host::hostChannels(),
                                     PrintFn print = printToStdout, QObject* parent = nullptr);
    ~TarvoAudioPlayerService() override;

    QCoro::Task<Result<void>> loadAndPlay(QString path, std::int64_t durationMicros,
                                          std::chrono::microseconds offset, double pan);
    QCoro::Task<Result<void>> loadSlot(QString slot, QString path, std::int64_t durationMicros,
                                       std::chrono::microseconds offset, double pan, double volume);
    QCoro::Task<Result<void>> loadSlots(QList<SlotLoad> slots);
    QCoro::Task<Result<void>> stopSlot(QString slot);
    QCoro::Task<Result<void>> setSlotVolume(QString slot, double volume);
    QCoro::Task<Result<void>> setPrimaryVolume(double volume);
    QCoro::Task<Result<void>> pause();
    QCoro::Task<Result<void>> stop();
    QCoro::Task<Result<void>> stopAllSlots();
    // The devices; a null reply is an empty list, an element of the wrong shape fails the call.
    QCoro::Task<Result<QList<AudioOutputDevice>>> getOutputDevices();
    QCoro::Task<Result<void>> setOutputDevice(int deviceId);

    // Stops listening and closes the streams, then tells the player to stop the primary and
    // every slot without waiting for either. Called by the destructor when not called before.
    void dispose();

    bool isPlaying() const { return isPlaying_; }
    TarvoProcessingState processingState() const { return processingState_; }

Q_SIGNALS:
    // The primary's position in its file, source offset included.
    void position(std::chrono::microseconds position);
    // The primary played its span to the end.
    void playerState(mirelo::TarvoPlayerState state);
    // The slot of that id played its span to the end.
    void slotCompleted(const QString& slot);

private:
    QCoro::Task<Result<channel::Value>> invoke(const char* method, channel::Value arguments = {});
    void onEvent(const channel::Value& event);

    host::ChannelRegistry& channels_;
    PrintFn print_;
    host::Subscription events_;
    bool closed_ = false;
    bool isPlaying_ = false;
    TarvoProcessingState processingState_ = TarvoProcessingState::idle;
};

} // namespace mirelo
