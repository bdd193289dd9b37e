/*
 * Translates player calls into channel messages and channel events into Qt signals. Each command
 * builds a map of arguments and passes through invoke(), which turns any reply other than a
 * success into an error. Events arrive in onEvent(), which checks their shape before it emits. The
 * playing flag and processing state are kept locally: commands set them before sending, and a
 * completed event sets them again. They describe the primary player only, so slot commands leave
 * them alone.
 */
#include "services/audio/tarvo_audio_player_service.h"

#include "services/host/waveform_service.h"

#include <utility>

namespace mirelo {

namespace {

// The part of a path after its last "/".
QString fileName(const QString& path) {
    // Without a "/" lastIndexOf gives -1, so the mid starts at 0 and the whole path is returned.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Microseconds as whole milliseconds, truncated.
QString wholeMs(std::int64_t micros) {
    return QString::number(micros / 1000) + QStringLiteral("ms");
}

// Shared by loadSlot and loadSlots, so a slot is described with the same keys whether it is sent
// alone or in a list.
channel::Value slotArguments(const SlotLoad& slot) {
    return channel::Map{{"slot", slot.slot.toStdString()},
                        {"path", slot.path.toStdString()},
                        {"offsetMicros", slot.offsetMicros},
                        {"volume", slot.volume},
                        {"pan", slot.pan},
                        {"durationMicros", slot.durationMicros}};
}

// Presence and type are both tested before a field is read. The id must be an integer and the name
// text; the error says which of them failed.
Result<AudioOutputDevice> readDevice(const channel::Value& element) {
    const channel::Value* id = element.find("id");
    const channel::Value* name = element.find("name");
    if (!id || !id->isInt())
        return Error{QStringLiteral("an output device has no whole-number id")};
    if (!name || !name->isText())
        return Error{QStringLiteral("an output device has no name")};
    return AudioOutputDevice{static_cast<int>(id->asInt()), QString::fromStdString(name->asText())};
}

} // namespace

QString processingStateText(TarvoProcessingState state) {
    switch (state) {
    case TarvoProcessingState::idle:
        return QStringLiteral("TarvoProcessingState.idle");
    case TarvoProcessingState::ready:
        return QStringLiteral("TarvoProcessingState.ready");
    case TarvoProcessingState::completed:
        return QStringLiteral("TarvoProcessingState.completed");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

TarvoAudioPlayerService::TarvoAudioPlayerService(host::ChannelRegistry& channels, PrintFn print,
                                                 QObject* parent)
    : QObject(parent), channels_(channels), print_(std::move(print)) {
    // The handler captures this, so the subscription must be cancelled before the object is gone;
    // dispose() does that.
    events_ = channels_.listen(QString::fromLatin1(eventChannelName),
                               {[this](const channel::Value& event) { onEvent(event); },
                                // The stream's errors mean nothing to playback.
                                {},
                                {}});
}

TarvoAudioPlayerService::~TarvoAudioPlayerService() {
    dispose();
}

// Only the first call has an effect, so an explicit call followed by the destructor sends the stop
// commands once. isPlaying() and processingState() keep their last values.
void TarvoAudioPlayerService::dispose() {
    if (closed_)
        return;
    // Set before the cancel, so a report that still gets through is dropped by onEvent().
    closed_ = true;
    events_.cancel();
    // Neither reply is awaited; the registry outlives the service, the calls do not need it.
    const QString channel = QString::fromLatin1(methodChannelName);
    (void)channels_.invokeMethod(channel, QStringLiteral("stop"));
    (void)channels_.invokeMethod(channel, QStringLiteral("stopAllSlots"));
}

// The method name is read again after the wait to build the error text, so the pointer must stay
// valid until the reply arrives. The callers here pass string literals, which do.
QCoro::Task<Result<channel::Value>> TarvoAudioPlayerService::invoke(const char* method,
                                                                    channel::Value arguments) {
    const channel::Reply reply = co_await channels_.invokeMethod(
        QString::fromLatin1(methodChannelName), QString::fromLatin1(method), std::move(arguments));
    if (const auto* success = std::get_if<channel::Success>(&reply))
        co_return success->value;
    co_return Error{QStringLiteral("[AudioService] %1 failed: %2")
                        .arg(QString::fromLatin1(method), host::describeFailure(reply))};
}

namespace {

// Keeps only success or failure, for commands whose reply value has no use to the caller.
Result<void> done(const Result<channel::Value>& reply) {
    if (!reply)
        return Error{reply.error()};
    return {};
}

} // namespace

QCoro::Task<Result<void>> TarvoAudioPlayerService::loadAndPlay(QString path,
                                                               std::int64_t durationMicros,
                                                               std::chrono::microseconds offset,
                                                               double pan) {
    // A QCoro task starts running when it is called, so both values change at once, before any
    // reply. A failed command does not set them back; the caller gets the error and decides.
    isPlaying_ = true;
    processingState_ = TarvoProcessingState::ready;
    const std::int64_t offsetMicros = offset.count();
    print_(QStringLiteral("[AudioService] loadAndPlay path=") + fileName(path) +
           QStringLiteral(" offset=") + wholeMs(offsetMicros) + QStringLiteral(" pan=") +
           doubleKeyText(pan) + QStringLiteral(" dur=") + wholeMs(durationMicros));
    channel::Value arguments = channel::Map{{"path", path.toStdString()},
                                            {"offsetMicros", offsetMicros},
                                            {"pan", pan},
                                            {"durationMicros", durationMicros}};
    co_return done(co_await invoke("loadAndPlay", std::move(arguments)));
}

QCoro::Task<Result<void>> TarvoAudioPlayerService::loadSlot(QString slot, QString path,
                                                            std::int64_t durationMicros,
                                                            std::chrono::microseconds offset,
                                                            double pan, double volume) {
    // SlotLoad declares volume before pan, while this method takes pan before volume. Both are
    // doubles, so a swap here would compile and go unnoticed.
    const SlotLoad load{slot, path, offset.count(), volume, pan, durationMicros};
    print_(QStringLiteral("[AudioService] loadSlot slot=\"") + slot + QStringLiteral("\" path=") +
           fileName(path) + QStringLiteral(" offset=") + wholeMs(load.offsetMicros) +
           QStringLiteral(" vol=") + doubleKeyText(volume) + QStringLiteral(" pan=") +
           doubleKeyText(pan) + QStringLiteral(" dur=") + wholeMs(durationMicros));
    channel::Value arguments = slotArguments(load);
    co_return done(co_await invoke("loadSlot", std::move(arguments)));
}

// All slots travel in one message and share one reply, so an error does not tell which slot it
// concerns. An empty list is still sent.
QCoro::Task<Result<void>> TarvoAudioPlayerService::loadSlots(QList<SlotLoad> slots) {
    print_(QStringLiteral("[AudioService] loadSlots: %1 slots").arg(slots.size()));
    channel::List maps;
    maps.reserve(static_cast<std::size_t>(slots.size()));
    for (const SlotLoad& slot : slots)
        maps.push_back(slotArguments(slot));
    channel::Value arguments = channel::Map{{"slots", std::move(maps)}};
    co_return done(co_await invoke("loadSlots", std::move(arguments)));
}

QCoro::Task<Result<void>> TarvoAudioPlayerService::stopSlot(QString slot) {
    channel::Value arguments = channel::Map{{"slot", slot.toStdString()}};
    co_return done(co_await invoke("stopSlot", std::move(arguments)));
}

QCoro::Task<Result<void>> TarvoAudioPlayerService::setSlotVolume(QString slot, double volume) {
    channel::Value arguments = channel::Map{{"slot", slot.toStdString()}, {"volume", volume}};
    co_return done(co_await invoke("setSlotVolume", std::move(arguments)));
}

// The primary has no slot id, so its volume has a command of its own without one.
QCoro::Task<Result<void>> TarvoAudioPlayerService::setPrimaryVolume(double volume) {
    channel::Value arguments = channel::Map{{"volume", volume}};
    co_return done(co_await invoke("setPrimaryVolume", std::move(arguments)));
}

// The processing state is left as it is: after loadAndPlay() and pause() it is still ready while
// isPlaying() is false. This sets pause apart from stop(), which goes back to idle.
QCoro::Task<Result<void>> TarvoAudioPlayerService::pause() {
    isPlaying_ = false;
    co_return done(co_await invoke("pause"));
}

// No playerState signal goes out for a stop; callers read the change from processingState().
QCoro::Task<Result<void>> TarvoAudioPlayerService::stop() {
    isPlaying_ = false;
    processingState_ = TarvoProcessingState::idle;
    print_(QStringLiteral("[AudioService] stop() called"));
    co_return done(co_await invoke("stop"));
}

// The primary goes on playing, so isPlaying_ is not touched. Silencing everything takes stop() as
// well.
QCoro::Task<Result<void>> TarvoAudioPlayerService::stopAllSlots() {
    print_(QStringLiteral("[AudioService] stopAllSlots()"));
    co_return done(co_await invoke("stopAllSlots"));
}

QCoro::Task<Result<QList<AudioOutputDevice>>> TarvoAudioPlayerService::getOutputDevices() {
    const Result<channel::Value> reply = co_await invoke("getOutputDevices");
    if (!reply)
        co_return Error{reply.error()};
    QList<AudioOutputDevice> devices;
    // Tested before the list check, which a null reply would fail.
    if (reply.value().isNull())
        co_return devices;
    if (!reply.value().isList())
        co_return Error{QStringLiteral("[AudioService] getOutputDevices: the reply is no list")};
    for (const channel::Value& element : reply.value().asList()) {
        Result<AudioOutputDevice> device = readDevice(element);
        // No partial list is returned: with three devices and a bad second one, the call fails and
        // the first is discarded.
        if (!device)
            co_return Error{QStringLiteral("[AudioService] getOutputDevices: ") + device.error()};
        devices.append(std::move(device).value());
    }
    co_return devices;
}

// Expects an id from getOutputDevices(), not a position in its list.
QCoro::Task<Result<void>> TarvoAudioPlayerService::setOutputDevice(int deviceId) {
    channel::Value arguments = channel::Map{{"deviceId", deviceId}};
    co_return done(co_await invoke("setOutputDevice", std::move(arguments)));
}

// Of the three kinds handled here, only "completed" changes stored state; the others are passed on
// as signals. A kind not listed is ignored.
void TarvoAudioPlayerService::onEvent(const channel::Value& event) {
    if (closed_)
        return;
    // A report of the wrong shape is dropped.
    const channel::Value* type = event.find("type");
    if (!type || !type->isText())
        return;
    const std::string& kind = type->asText();
    if (kind == "position") {
        // An absent field counts as 0, but one of another type drops the event. A value of 1500000
        // is emitted as 1.5 seconds.
        const channel::Value* micros = event.find("microseconds");
        if (micros && !micros->isInt())
            return;
        Q_EMIT position(std::chrono::microseconds(micros ? micros->asInt() : 0));
    } else if (kind == "completed") {
        print_(QStringLiteral("[AudioService] ▶ completed event (primary slot done)"));
        // State first, signal second: a directly connected receiver then sees the finished state.
        // It may also call loadAndPlay() from its handler, and setting the values after the signal
        // would overwrite what that call had set.
        isPlaying_ = false;
        processingState_ = TarvoProcessingState::completed;
        Q_EMIT playerState(TarvoPlayerState{TarvoProcessingState::completed});
    } else if (kind == "slotCompleted") {
        // As with the position, an absent field is accepted and gives an empty id, while one that
        // is not text drops the event.
        const channel::Value* slot = event.find("slot");
        if (slot && !slot->isText())
            return;
        const QString id = slot ? QString::fromStdString(slot->asText()) : QString();
        print_(QStringLiteral("[AudioService] ▶ slotCompleted event: slot=\"") + id +
               QLatin1Char('"'));
        Q_EMIT slotCompleted(id);
    }
}

} // namespace mirelo
