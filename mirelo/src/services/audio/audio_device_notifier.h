#pragma once

#include "core/support/print.h"
#include "io/settings/persisted_notifier.h"
#include "services/audio/tarvo_audio_player_service.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace mirelo {

// The name of the output device the user chose, kept in audio_device.txt in the support
// folder; none until one is chosen. The file is read on a later turn of the event loop, its
// text trimmed; a missing, unreadable or empty file leaves none.
class AudioDeviceNotifier : public PersistedNotifier<std::optional<QString>> {
public:
    static constexpr auto fileName = "audio_device.txt";

    explicit AudioDeviceNotifier(const QString& supportPath, PrintFn print = printToStdout);

    // The name becomes the state at once and is written unchanged. A failed write is printed
    // and leaves the file as it was; the state keeps the new name for the rest of the run.
    void setDeviceName(const QString& name);

private:
    PrintFn print_;
};

// Waits the given time and then resumes; the application waits on a timer, tests hand in
// their own.
using DelayFn = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// A timer on the UI thread.
QCoro::Task<void> waitOnTimer(std::chrono::milliseconds delay);

// How long after the player is built the saved device is applied.
inline constexpr std::chrono::milliseconds persistedDeviceDelay{300};

// Applies the saved output device once, 300 ms after the player was built: the first device
// whose name equals the saved one exactly gets chosen. Nothing saved, no such device or any
// failure changes nothing. The service may be destroyed during the wait (the step then ends);
// `device` must outlive the step.
QCoro::Task<void> applyPersistedDevice(TarvoAudioPlayerService& player,
                                       const AudioDeviceNotifier& device,
                                       DelayFn delay = waitOnTimer);

} // namespace mirelo
