/*
 * Answers player calls from a method channel by opening decoders, wrapping each requested span in
 * a Voice and posting it to the mixer as a command. The mixer gets raw Voice pointers, while
 * voices_ keeps the decoder and the bookkeeping under the voice's serial until the mixer hands the
 * voice back. A timer runs deliverEvents while voices are alive; it turns mixer reports into
 * channel events, frees returned voices and puts their decoders on the idle list. Stopping a voice
 * only marks its entry as cancelled, since the mixer may still be using it.
 */
#include "services/audio_host/native_audio_player.h"

#include <QMediaDevices>

#include <cmath>
#include <utility>

namespace mirelo::audiohost {

namespace {

// loadSlots compares error codes with "bad_args" to tell a malformed request from a failed load,
// so the two strings must stay the same.
channel::Error badArguments(const std::string& why) {
    return channel::Error{"bad_args", why, {}};
}

// A text, whole number or number under a key; none when absent or of another kind.
const channel::Value* text(const channel::Value& map, std::string_view key) {
    const channel::Value* v = map.find(key);
    return v && v->isText() ? v : nullptr;
}

// Only integers count: a double such as 3.0 gives none, and the callers then reply bad_args.
std::optional<std::int64_t> whole(const channel::Value& map, std::string_view key) {
    const channel::Value* v = map.find(key);
    if (!v || !v->isInt())
        return std::nullopt;
    return v->asInt();
}

// Integers are widened, so 1 and 1.0 give the same volume. Infinities and NaN give none; the
// std::clamp calls on volumes would not catch a NaN.
std::optional<double> number(const channel::Value& map, std::string_view key) {
    const channel::Value* v = map.find(key);
    if (!v)
        return std::nullopt;
    if (v->isDouble() && std::isfinite(v->asDouble()))
        return v->asDouble();
    if (v->isInt())
        return static_cast<double>(v->asInt());
    return std::nullopt;
}

// The mixer's command queue is full: the audio thread has not run for a while.
channel::Error busy() {
    return channel::Error{"busy", "the mixer is busy", {}};
}

} // namespace

NativeAudioPlayer::NativeAudioPlayer(host::ChannelRegistry& registry, int sampleRate)
    : registry_(registry), mixer_(std::make_unique<Mixer>(sampleRate)) {
    // Both handlers capture this, so the destructor has to unregister them before the members go.
    registry_.setMethodHandler(QString::fromLatin1(methodChannelName),
                               [this](const channel::MethodCall& call) { return handle(call); });
    registry_.setStreamHandler(
        QString::fromLatin1(eventChannelName),
        {[this](const channel::Value&, std::shared_ptr<host::EventSink> sink) {
             sinks_.push_back(std::move(sink));
         },
         {}});
    // The timer is only set up here; loadAndPlay and loadSlots start it, and deliverEvents stops
    // it.
    pump_.setInterval(10);
    QObject::connect(&pump_, &QTimer::timeout, [this] { deliverEvents(); });
}

NativeAudioPlayer::~NativeAudioPlayer() {
    registry_.setMethodHandler(QString::fromLatin1(methodChannelName), {});
    registry_.setStreamHandler(QString::fromLatin1(eventChannelName), {});
    pump_.stop();
    // Nothing renders from here on; the mixer frees the voices it still holds.
    output_.reset();
    // Voices point at decoders that voices_ owns. The mixer therefore goes while voices_ is still
    // whole; the decoders are destroyed after this body ends.
    mixer_.reset();
}

void NativeAudioPlayer::useDefaultOutput() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!device.isNull()) {
        auto output = DeviceOutput::start(*mixer_, device);
        if (output) {
            setOutput(std::move(output).value());
            return;
        }
    }
    // Reached both when there is no device and when the device fails to start, so the mixer has an
    // output in either case.
    auto silent = std::make_unique<SilentOutput>(*mixer_);
    silent->followWallClock();
    setOutput(std::move(silent));
}

void NativeAudioPlayer::setOutput(std::unique_ptr<AudioOutput> output) {
    // Destroying the old output is a step of its own, because a plain move assignment would store
    // the new pointer first and delete the old output after it.
    output_.reset();
    output_ = std::move(output);
}

QCoro::Task<channel::Reply> NativeAudioPlayer::handle(const channel::MethodCall& call) {
    // dispatch runs to its end without suspending, so the reference to call is not used across a
    // suspension point.
    co_return dispatch(call);
}

channel::Reply NativeAudioPlayer::dispatch(const channel::MethodCall& call) {
    const std::string& m = call.method;
    const channel::Value& a = call.arguments;
    if (m == "loadAndPlay")
        return loadAndPlay(a);
    // A single slot takes the list path with one element, so it is held and released in the same
    // way as a group.
    if (m == "loadSlot")
        return loadSlots({&a});
    if (m == "loadSlots") {
        const channel::Value* list = a.find("slots");
        if (!list || !list->isList())
            return badArguments("loadSlots expects {\"slots\": [...]}");
        std::vector<const channel::Value*> slots;
        for (const channel::Value& slot : list->asList())
            slots.push_back(&slot);
        return loadSlots(slots);
    }
    if (m == "stopSlot")
        return stopSlot(a);
    if (m == "setSlotVolume")
        return setSlotVolume(a);
    if (m == "setPrimaryVolume")
        return setPrimaryVolume(a);
    // Nothing here resumes a voice: after a pause, playing goes on only through a new loadAndPlay,
    // loadSlot or loadSlots call with its own offset.
    if (m == "pause") {
        forget(Stopped::everything);
        return command({MixerCommand::Kind::clearAll});
    }
    if (m == "stop") {
        forget(Stopped::primary);
        return command({MixerCommand::Kind::clearPrimary});
    }
    if (m == "stopAllSlots") {
        forget(Stopped::slots);
        return command({MixerCommand::Kind::clearSlots});
    }
    if (m == "getOutputDevices")
        return getOutputDevices();
    if (m == "setOutputDevice")
        return setOutputDevice(a);
    return channel::NotImplemented{};
}

// Hands over ownership, so a decoder serving a voice is no longer in idle_ and cannot be given to
// a second one. Two overlapping spans of one file thus use two decoders.
std::unique_ptr<AudioDecoder> NativeAudioPlayer::takeDecoder(const QString& path) {
    for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((*it)->path() != path)
            continue;
        std::unique_ptr<AudioDecoder> decoder = std::move(*it);
        idle_.erase(it);
        // A file replaced on disk is opened again.
        if (decoder->isCurrent())
            return decoder;
        // The outdated decoder is destroyed on leaving the loop body, and the null result makes
        // makeVoice open the file again.
        break;
    }
    return nullptr;
}

void NativeAudioPlayer::keepDecoder(std::unique_ptr<AudioDecoder> decoder) {
    if (!decoder)
        return;
    // With 32 decoders idle, adding another makes 33, and the one at the back, unused for longest,
    // is closed.
    idle_.push_front(std::move(decoder));
    if (idle_.size() > idleDecoders)
        idle_.pop_back();
}

// Registers and posts nothing itself, so an error return leaves voices_ and slots_ as they were.
// The decoder is returned beside the voice because the voice only points at it and the caller must
// keep it alive.
std::variant<NativeAudioPlayer::Made, channel::Error>
NativeAudioPlayer::makeVoice(const SpanRequest& span, bool primary) {
    if (span.offsetMicros < 0 || span.durationMicros < 0)
        return badArguments("offsetMicros and durationMicros must not be negative");
    // Cancelled voices count too until deliverEvents has taken them back, so a quick run of stops
    // and loads can still meet this limit.
    if (voices_.size() >= Mixer::maxVoices)
        return channel::Error{"busy", "too many voices play at once", {}};
    std::unique_ptr<AudioDecoder> decoder = takeDecoder(span.path);
    if (!decoder) {
        auto opened = AudioDecoder::open(span.path, mixer_->sampleRate());
        if (!opened)
            return channel::Error{"load_failed", opened.error().toStdString(), {}};
        decoder = std::move(opened).value();
    }
    // A decoder that fails to start is destroyed with this scope and does not go back to idle_.
    if (auto started = decoder->start(span.offsetMicros); !started) {
        return channel::Error{"load_failed", started.error().toStdString(), {}};
    }
    auto voice = std::make_unique<Voice>();
    // Serials are not reused, so a late report from a replaced voice cannot be taken for one from
    // its successor in the same slot.
    voice->serial = nextSerial_++;
    voice->decoder = decoder.get();
    voice->primary = primary;
    voice->offsetMicros = span.offsetMicros;
    // Microseconds become frames, rounded to the nearest: at 48,000 Hz, 1,500,000 microseconds
    // give 72,000 frames, and 10 microseconds give 0.48, so 0 frames.
    voice->spanFrames = static_cast<std::int64_t>(std::llround(
        static_cast<long double>(span.durationMicros) * mixer_->sampleRate() / 1'000'000.0L));
    voice->volume = static_cast<float>(std::clamp(span.volume, 0.0, 1.0));
    voice->pan = panGains(span.pan, decoder->channels());
    return Made{std::move(voice), std::move(decoder)};
}

bool NativeAudioPlayer::post(const MixerCommand& command) {
    return mixer_->post(command);
}

channel::Reply NativeAudioPlayer::command(const MixerCommand& command) {
    if (!post(command))
        return busy();
    return channel::Success{};
}

// Entries are marked and not erased, because the mixer may still read the voice and its decoder;
// deliverEvents erases them once the voice is back. Slot ids are dropped at once, so a later call
// with that id finds nothing playing.
void NativeAudioPlayer::forget(Stopped which, const QString& slot) {
    const bool primary = which != Stopped::slots;
    const bool slots = which != Stopped::primary;
    for (auto& [serial, entry] : voices_) {
        // The condition reads as primary for a primary entry, and otherwise as slots together with
        // an empty or matching id.
        if (entry.primary ? primary : slots && (slot.isEmpty() || entry.slot == slot))
            entry.cancelled = true;
    }
    if (slots && slot.isEmpty())
        slots_.clear();
    else if (slots)
        slots_.remove(slot);
}

channel::Reply NativeAudioPlayer::loadAndPlay(const channel::Value& arguments) {
    const channel::Value* path = text(arguments, "path");
    const auto offset = whole(arguments, "offsetMicros");
    const auto duration = whole(arguments, "durationMicros");
    const auto pan = number(arguments, "pan");
    if (!path || !offset || !duration || !pan)
        return badArguments("loadAndPlay expects path, offsetMicros, pan and durationMicros");
    auto made = makeVoice(
        {QString::fromStdString(path->asText()), *offset, *duration, *pan, primaryVolume_}, true);
    if (auto* error = std::get_if<channel::Error>(&made))
        return *error;
    Made& m = std::get<Made>(made);
    const std::uint64_t serial = m.voice->serial;
    Voice* voice = m.voice.get();
    // Ownership passes only if the post succeeds. When the queue is full, the unique_ptr still
    // frees the voice and the decoder goes back for reuse.
    if (!post({MixerCommand::Kind::addVoice, voice})) {
        keepDecoder(std::move(m.decoder));
        return busy();
    }
    // What the primary before it still reports is dropped: it was replaced, not completed.
    forget(Stopped::primary);
    // From here the mixer holds the only pointer to the voice, and deliverEvents deletes it when
    // it returns. The new entry is added after forget, which would otherwise cancel it along with
    // the old primary.
    m.voice.release();
    voices_.emplace(serial, VoiceEntry{{}, true, false, std::move(m.decoder)});
    if (!pump_.isActive())
        pump_.start();
    return channel::Success{};
}

// Slots fail one by one: a bad one adds to the message and the rest still play, so an error reply
// does not mean that nothing started.
channel::Reply NativeAudioPlayer::loadSlots(const std::vector<const channel::Value*>& slots) {
    // Every slot of one call is held until all are handed over, then they start together.
    std::string failures;
    bool any = false;
    bool loadFailed = false;
    for (const channel::Value* arguments : slots) {
        const channel::Value* slot = text(*arguments, "slot");
        const channel::Value* path = text(*arguments, "path");
        const auto offset = whole(*arguments, "offsetMicros");
        const auto duration = whole(*arguments, "durationMicros");
        const auto volume = number(*arguments, "volume");
        const auto pan = number(*arguments, "pan");
        if (!slot || !path || !offset || !duration || !volume || !pan) {
            failures += "a slot lacks slot, path, offsetMicros, volume, pan or durationMicros; ";
            continue;
        }
        auto made = makeVoice(
            {QString::fromStdString(path->asText()), *offset, *duration, *pan, *volume}, false);
        if (auto* error = std::get_if<channel::Error>(&made)) {
            // One failure other than bad arguments makes the whole reply load_failed; bad_args is
            // left for calls where the arguments alone were at fault.
            loadFailed = loadFailed || error->code != "bad_args";
            failures += slot->asText() + ": " + error->message.value_or(error->code) + "; ";
            continue;
        }
        Made& m = std::get<Made>(made);
        // Must be set before the post, after which the audio thread may already be reading the
        // voice.
        m.voice->held = true;
        const QString id = QString::fromStdString(slot->asText());
        const std::uint64_t serial = m.voice->serial;
        if (!post({MixerCommand::Kind::addVoice, m.voice.get()})) {
            keepDecoder(std::move(m.decoder));
            loadFailed = true;
            failures += slot->asText() + ": the mixer is busy; ";
            continue;
        }
        // A slot id in use names the new span; the old one stops without completing.
        if (auto old = slots_.find(id); old != slots_.end()) {
            // The old span is given up only now that its successor is queued, so a failed load
            // leaves it playing. The same id twice in one call works alike: if the first got
            // serial 5 and the second 6, 5 is cancelled and the id names 6.
            voices_[*old].cancelled = true;
            (void)post({MixerCommand::Kind::removeVoice, nullptr, *old});
        }
        m.voice.release();
        voices_.emplace(serial, VoiceEntry{id, false, false, std::move(m.decoder)});
        slots_.insert(id, serial);
        any = true;
        if (!pump_.isActive())
            pump_.start();
    }
    if (any && !post({MixerCommand::Kind::releaseHeld})) {
        // Released with the next call that gets through; the held slots wait until then.
        loadFailed = true;
        failures += "the mixer is busy; ";
    }
    if (!failures.empty()) {
        // Each failure ends in "; ", so the last two characters are cut off.
        failures.resize(failures.size() - 2);
        return channel::Error{loadFailed ? "load_failed" : "bad_args", failures, {}};
    }
    return channel::Success{};
}

channel::Reply NativeAudioPlayer::stopSlot(const channel::Value& arguments) {
    const channel::Value* slot = text(arguments, "slot");
    if (!slot)
        return badArguments("stopSlot expects slot");
    const QString id = QString::fromStdString(slot->asText());
    const auto it = slots_.constFind(id);
    if (it == slots_.constEnd())
        return channel::Success{};
    // Copied before forget, which removes the id from slots_ and so invalidates the iterator.
    const std::uint64_t serial = *it;
    forget(Stopped::slots, id);
    return command({MixerCommand::Kind::removeVoice, nullptr, serial});
}

channel::Reply NativeAudioPlayer::setSlotVolume(const channel::Value& arguments) {
    const channel::Value* slot = text(arguments, "slot");
    const auto volume = number(arguments, "volume");
    if (!slot || !volume)
        return badArguments("setSlotVolume expects slot and volume");
    // A slot that has completed or was stopped is no longer in slots_; setting its volume then
    // succeeds without effect.
    const auto it = slots_.constFind(QString::fromStdString(slot->asText()));
    if (it == slots_.constEnd())
        return channel::Success{};
    return command({MixerCommand::Kind::setVolume, nullptr, *it,
                    static_cast<float>(std::clamp(*volume, 0.0, 1.0))});
}

channel::Reply NativeAudioPlayer::setPrimaryVolume(const channel::Value& arguments) {
    const auto volume = number(arguments, "volume");
    if (!volume)
        return badArguments("setPrimaryVolume expects volume");
    // Kept here as well as sent, because loadAndPlay gives it to each later primary voice. A
    // request of 1.7 is stored as 1.0.
    primaryVolume_ = static_cast<float>(std::clamp(*volume, 0.0, 1.0));
    return command({MixerCommand::Kind::setPrimaryVolume, nullptr, 0, primaryVolume_});
}

channel::Reply NativeAudioPlayer::getOutputDevices() {
    channel::List devices;
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    // The id is the position in Qt's current list, which setOutputDevice reads again and indexes
    // with the same number.
    for (qsizetype i = 0; i < outputs.size(); ++i)
        devices.emplace_back(channel::Map{{"id", static_cast<std::int64_t>(i)},
                                          {"name", outputs[i].description().toStdString()}});
    return channel::Success{std::move(devices)};
}

channel::Reply NativeAudioPlayer::setOutputDevice(const channel::Value& arguments) {
    const auto id = whole(arguments, "deviceId");
    if (!id)
        return badArguments("setOutputDevice expects deviceId");
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    // Checked before the output is touched, so a wrong id leaves the current one running.
    if (*id < 0 || *id >= outputs.size())
        return badArguments("no output device has id " + std::to_string(*id));
    // The old output stops first: one renderer at a time.
    output_.reset();
    auto output = DeviceOutput::start(*mixer_, outputs[static_cast<qsizetype>(*id)]);
    if (!output) {
        // The chosen device failed after the old output was gone, so the default takes over and
        // the caller still learns of the error.
        useDefaultOutput();
        return channel::Error{"device", output.error().toStdString(), {}};
    }
    setOutput(std::move(output).value());
    return channel::Success{};
}

void NativeAudioPlayer::send(channel::Map event) {
    const channel::Value value(std::move(event));
    for (const auto& sink : sinks_)
        sink->success(value);
}

void NativeAudioPlayer::deliverEvents() {
    // A voice comes back only after its events were queued, so taking the finished voices
    // first leaves none of their events behind.
    std::vector<Voice*> finished;
    mixer_->takeFinished([&](Voice* voice) { finished.push_back(voice); });
    std::vector<MixerEvent> events;
    mixer_->takeEvents([&](const MixerEvent& event) { events.push_back(event); });
    for (const MixerEvent& event : events) {
        // Entries are still there for voices in finished, since they are erased only after this
        // loop; that is how a last completion finds its slot name.
        const auto it = voices_.find(event.serial);
        if (it == voices_.end() || it->second.cancelled)
            continue;
        VoiceEntry& entry = it->second;
        if (event.kind == MixerEvent::Kind::position) {
            send({{"type", "position"}, {"microseconds", event.micros}});
        } else if (entry.primary) {
            // Marks the entry as done, so anything more this serial reports is dropped while the
            // entry waits for its voice.
            entry.cancelled = true;
            send({{"type", "completed"}});
        } else {
            entry.cancelled = true;
            // The id is freed only if it still names this voice, so a newer span under the same id
            // would keep its mapping.
            if (auto s = slots_.find(entry.slot); s != slots_.end() && *s == event.serial)
                slots_.erase(s);
            send({{"type", "slotCompleted"}, {"slot", entry.slot.toStdString()}});
        }
    }
    for (Voice* voice : finished) {
        if (auto it = voices_.find(voice->serial); it != voices_.end()) {
            // The decoder moves to the idle list before the entry goes, as erasing the entry would
            // otherwise destroy it.
            keepDecoder(std::move(it->second.decoder));
            voices_.erase(it);
        }
        delete voice;
    }
    // Idle while nothing plays.
    if (voices_.empty())
        pump_.stop();
}

} // namespace mirelo::audiohost
