#pragma once

#include "services/audio_host/audio_decoder.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <cstdint>
#include <vector>

namespace mirelo::audiohost {

// The mixer's output: interleaved stereo float.
inline constexpr int mixChannels = 2;

// Gains of the two output channels for a pan from -1.0 (left) to 1.0 (right). A mono source
// is panned at constant power: cos and sin of (pan + 1) * pi/4, so it sits 3 dB down in both
// channels at the centre and at full level on one side. A stereo source keeps both channels at
// full level at the centre; panning turns the far channel down by cos(|pan| * pi/2), to silence
// at either end, and leaves the near one as it is.
struct StereoGains {
    float left = 1.0f;
    float right = 1.0f;

    bool operator==(const StereoGains&) const = default;
};
StereoGains panGains(double pan, int sourceChannels);

// One file span playing: the primary or a slot. Made on the UI thread and handed to the mixer,
// which owns it until it gives it back for freeing.
struct Voice {
    std::uint64_t serial = 0;
    AudioDecoder* decoder = nullptr; // lent by the player for the voice's life
    bool primary = false;
    // Waits for the release command: the slots of one load start together.
    bool held = false;
    std::int64_t offsetMicros = 0;
    std::int64_t spanFrames = 0; // at the output rate
    std::int64_t playedFrames = 0;
    float volume = 1.0f;
    StereoGains pan;
};

struct MixerCommand {
    enum class Kind : std::uint8_t {
        addVoice,    // voice; a primary replaces the one before
        removeVoice, // serial
        clearPrimary,
        clearSlots,
        clearAll,
        setVolume,        // serial, value
        setPrimaryVolume, // value
        releaseHeld,
    };
    Kind kind = Kind::clearAll;
    Voice* voice = nullptr;
    std::uint64_t serial = 0;
    float value = 0.0f;
};

struct MixerEvent {
    enum class Kind : std::uint8_t { position, completed };
    Kind kind = Kind::position;
    std::uint64_t serial = 0;
    std::int64_t micros = 0; // position: the primary's place in its file
};

// Mixes one primary and the slots into stereo. The UI thread posts commands and takes events
// and finished voices; one render thread at a time calls render(). The three are fixed-size
// single-producer single-consumer queues, so render() takes no lock and allocates nothing:
// voices are made and freed on the UI thread, and the voice table never grows past the size
// reserved here (the UI thread keeps at most maxVoices alive, counting those still to be
// freed).
class Mixer {
public:
    static constexpr std::size_t maxVoices = 256;
    static constexpr std::size_t commandCapacity = 1024;
    // Room for every voice's completion beside the positions; positions give way when it is
    // short.
    static constexpr std::size_t eventCapacity = 4096;
    // Frames mixed per pass: the unit in which spans end and positions are counted.
    static constexpr std::int64_t blockFrames = AudioDecoder::readFrames;
    // Positions are reported each time this much audio has been mixed.
    static constexpr std::int64_t positionIntervalMicros = 30'000;

    explicit Mixer(int sampleRate);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int sampleRate() const { return sampleRate_; }

    // UI thread. False when the queue is full; the caller keeps what it posted.
    bool post(const MixerCommand& command);
    // UI thread: events in the order the mixer made them.
    template <class Fn> void takeEvents(Fn&& fn) { events_.consume_all(fn); }
    // UI thread: voices the mixer is done with, to be freed. A voice's events are always
    // queued before the voice itself.
    template <class Fn> void takeFinished(Fn&& fn) { finished_.consume_all(fn); }

    // Render thread: `frames` stereo frames into `out`.
    void render(float* out, std::int64_t frames) noexcept;

private:
    void applyCommands() noexcept;
    void retire(std::size_t index) noexcept;
    bool mixVoice(Voice& voice, float* out, std::int64_t frames) noexcept;

    int sampleRate_;
    std::int64_t positionIntervalFrames_;
    boost::lockfree::spsc_queue<MixerCommand, boost::lockfree::capacity<commandCapacity>> commands_;
    boost::lockfree::spsc_queue<MixerEvent, boost::lockfree::capacity<eventCapacity>> events_;
    boost::lockfree::spsc_queue<Voice*, boost::lockfree::capacity<2 * maxVoices>> finished_;
    // Render-thread state, sized once.
    std::vector<Voice*> voices_;
    std::size_t voiceCount_ = 0;
    std::int64_t sincePosition_ = 0;
    std::vector<float> scratch_;
};

} // namespace mirelo::audiohost
