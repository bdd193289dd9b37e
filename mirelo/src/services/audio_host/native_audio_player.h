#pragma once

#include "services/audio_host/audio_decoder.h"
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/mixer.h"
#include "services/host/channel_registry.h"

#include <QHash>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace mirelo::audiohost {

// The host shell's native player inside the process, on "tarvo.audio/player" and
// "tarvo.audio/player/events": it opens files, hands voices to the mixer, and turns what the
// mixer reports into "position", "completed" and "slotCompleted" events on the UI thread.
// Completions are sent only for spans played to their end, never for one stopped, paused or
// replaced. It registers itself on construction and removes itself when destroyed.
class NativeAudioPlayer {
public:
    static constexpr const char* methodChannelName = "tarvo.audio/player";
    static constexpr const char* eventChannelName = "tarvo.audio/player/events";
    static constexpr int defaultSampleRate = 48'000;
    // Decoders kept open for reuse once their voice has ended.
    static constexpr std::size_t idleDecoders = 32;

    // Starts without output; the application then calls useDefaultOutput(), tests hand in
    // their own with setOutput().
    explicit NativeAudioPlayer(host::ChannelRegistry& registry, int sampleRate = defaultSampleRate);
    ~NativeAudioPlayer();
    NativeAudioPlayer(const NativeAudioPlayer&) = delete;
    NativeAudioPlayer& operator=(const NativeAudioPlayer&) = delete;

    Mixer& mixer() { return *mixer_; }

    // The machine's default device, or, without one, silence on the wall clock.
    void useDefaultOutput();
    // Replaces the output; the old one stops before the new one renders.
    void setOutput(std::unique_ptr<AudioOutput> output);

    // Sends what the mixer has reported since the last call, and frees the voices it is done
    // with; a 10 ms timer calls it while voices are alive, and tests after rendering. The
    // audio thread posts nothing itself: a queued call would allocate there.
    void deliverEvents();

    // Voices alive, counting those the mixer has not given back yet.
    std::size_t liveVoices() const { return voices_.size(); }

private:
    struct VoiceEntry {
        QString slot; // empty for the primary
        bool primary = false;
        // Stopped or replaced: whatever it still reports is dropped.
        bool cancelled = false;
        std::unique_ptr<AudioDecoder> decoder;
    };
    struct SpanRequest {
        QString path;
        std::int64_t offsetMicros = 0;
        std::int64_t durationMicros = 0;
        double pan = 0.0;
        double volume = 1.0;
    };

    QCoro::Task<channel::Reply> handle(const channel::MethodCall& call);
    channel::Reply dispatch(const channel::MethodCall& call);

    channel::Reply loadAndPlay(const channel::Value& arguments);
    channel::Reply loadSlots(const std::vector<const channel::Value*>& slots);
    channel::Reply stopSlot(const channel::Value& arguments);
    channel::Reply setSlotVolume(const channel::Value& arguments);
    channel::Reply setPrimaryVolume(const channel::Value& arguments);
    channel::Reply getOutputDevices();
    channel::Reply setOutputDevice(const channel::Value& arguments);

    // Opens (or reuses) a decoder and makes a voice of the span; none with the error reply.
    struct Made {
        std::unique_ptr<Voice> voice;
        std::unique_ptr<AudioDecoder> decoder;
    };
    std::variant<Made, channel::Error> makeVoice(const SpanRequest& span, bool primary);
    // Hands a command over; false when the mixer's queue is full.
    bool post(const MixerCommand& command);
    // The same as a reply.
    channel::Reply command(const MixerCommand& command);
    // Which voices a stop names: the primary, the slots (one by its id, or all), or both.
    enum class Stopped { primary, slots, everything };
    // Forgets the voices a stop names: what they still report is dropped.
    void forget(Stopped which, const QString& slot = {});

    std::unique_ptr<AudioDecoder> takeDecoder(const QString& path);
    void keepDecoder(std::unique_ptr<AudioDecoder> decoder);
    void send(channel::Map event);

    host::ChannelRegistry& registry_;
    std::unordered_map<std::uint64_t, VoiceEntry> voices_;
    QHash<QString, std::uint64_t> slots_;
    std::uint64_t nextSerial_ = 1;
    float primaryVolume_ = 1.0f;
    std::list<std::unique_ptr<AudioDecoder>> idle_; // most recently used first
    std::vector<std::shared_ptr<host::EventSink>> sinks_;
    // Declared after the decoders: destroyed first, after the output that renders it.
    std::unique_ptr<Mixer> mixer_;
    std::unique_ptr<AudioOutput> output_;
    QTimer pump_;
};

} // namespace mirelo::audiohost
