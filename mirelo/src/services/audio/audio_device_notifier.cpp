/*
 * Persists the chosen output device by name and later hands it to the player. The codec maps the
 * file's text to an optional name, the notifier saves through it, and the coroutine waits, lists
 * the devices and looks up the id for the stored name.
 */
#include "services/audio/audio_device_notifier.h"

#include "io/app_support_path.h"

#include <QCoroTimer>
#include <QPointer>

namespace mirelo {

namespace {

// None and empty text share one form: none is written as zero bytes, and a file of only whitespace
// reads as none.
SettingsCodec<std::optional<QString>> deviceNameCodec() {
    return {[](const QByteArray& content) -> Result<std::optional<QString>> {
                const QString name = QString::fromUtf8(content).trimmed();
                if (name.isEmpty())
                    return std::optional<QString>();
                return std::optional<QString>(name);
            },
            // Written as given; only reading trims.
            [](const std::optional<QString>& name) { return name.value_or(QString()).toUtf8(); }};
}

} // namespace

// The base gets a copy of the print function; bases are initialised before members, so the move
// into print_ comes last.
AudioDeviceNotifier::AudioDeviceNotifier(const QString& supportPath, PrintFn print)
    : PersistedNotifier(supportFilePath(supportPath, QString::fromLatin1(fileName)), std::nullopt,
                        deviceNameCodec(), print),
      print_(std::move(print)) {}

void AudioDeviceNotifier::setDeviceName(const QString& name) {
    if (Result<void> saved = save(name); !saved)
        print_(QStringLiteral("[Settings] cannot keep the output device: ") + saved.error());
}

QCoro::Task<void> waitOnTimer(std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
}

QCoro::Task<void> applyPersistedDevice(TarvoAudioPlayerService& player,
                                       const AudioDeviceNotifier& device, DelayFn delay) {
    // Becomes null when the service is destroyed, so it is tested after each wait before the
    // service is used again.
    QPointer<TarvoAudioPlayerService> guard(&player);
    co_await delay(persistedDeviceDelay);
    // Read after the delay, so a name loaded or chosen during the wait counts.
    const std::optional<QString> name = device.value();
    if (!guard || !name)
        co_return;
    const Result<QList<AudioOutputDevice>> devices = co_await guard->getOutputDevices();
    if (!guard || !devices)
        co_return;
    for (const AudioOutputDevice& candidate : devices.value()) {
        if (candidate.name == *name) {
            (void)co_await guard->setOutputDevice(candidate.id);
            co_return;
        }
    }
}

} // namespace mirelo
