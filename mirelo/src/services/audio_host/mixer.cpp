/*
 * Mixes the playing voices into one stereo stream, driven by render(). Each call first applies the
 * commands queued by the UI thread, then works through the output in blocks: every voice that is
 * not held reads from its decoder and is added at its volume and pan. Ends and positions go back
 * as events, and voices leave the table through retire() into a queue from which the UI thread
 * frees them. The voice table belongs to the render thread, so other threads change it only by
 * posting commands.
 */
#include "services/audio_host/mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirelo::audiohost {

namespace {

// cos(pi/2) is not quite 0 in floating point; the far side of a full pan must be silent.
float gain(double g) {
    return std::fabs(g) < 1e-9 ? 0.0f : static_cast<float>(g);
}

} // namespace

StereoGains panGains(double pan, int sourceChannels) {
    pan = std::clamp(pan, -1.0, 1.0);
    // At the centre the angle is pi/4 and both gains are about 0.707; at pan -1 it is 0, giving 1
    // and 0.
    if (sourceChannels == 1) {
        const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
        return {gain(std::cos(angle)), gain(std::sin(angle))};
    }
    // Gain of the channel on the side away from the pan: at pan 0.5 the left drops to about 0.707
    // and the right stays at 1.
    const double far = std::cos(std::fabs(pan) * std::numbers::pi / 2.0);
    if (pan < 0)
        return {1.0f, gain(far)};
    if (pan > 0)
        return {gain(far), 1.0f};
    return {1.0f, 1.0f};
}

// At 48 kHz the position interval is 1440 frames; very low rates are held to at least 1.
Mixer::Mixer(int sampleRate)
    : sampleRate_(sampleRate), positionIntervalFrames_(std::max<std::int64_t>(
                                   1, positionIntervalMicros * sampleRate / 1'000'000)),
      voices_(maxVoices, nullptr),
      scratch_(static_cast<std::size_t>(blockFrames * mixChannels), 0.0f) {}

Mixer::~Mixer() {
    // The render thread has stopped: whatever the mixer still holds is freed here.
    commands_.consume_all([](const MixerCommand& command) {
        // Only an addVoice command still waiting owns its voice. The other kinds name voices by
        // serial or by group, and those are freed from the table or the finished queue.
        if (command.kind == MixerCommand::Kind::addVoice)
            delete command.voice;
    });
    for (std::size_t i = 0; i < voiceCount_; ++i)
        delete voices_[i];
    finished_.consume_all([](Voice* voice) { delete voice; });
}

bool Mixer::post(const MixerCommand& command) {
    return commands_.push(command);
}

void Mixer::retire(std::size_t index) noexcept {
    // The queue holds as many voices as can be alive, so this never fails.
    finished_.push(voices_[index]);
    // Closes the gap and keeps the order: A, B, C without B becomes A, C. The next voice now sits
    // at `index`, so a loop must look at the same index again.
    std::move(voices_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
              voices_.begin() + static_cast<std::ptrdiff_t>(voiceCount_),
              voices_.begin() + static_cast<std::ptrdiff_t>(index));
    --voiceCount_;
    voices_[voiceCount_] = nullptr;
}

// Runs once at the start of render(), so a command takes effect at the start of a call, never in
// the middle of its buffer. Voices retired here get no completed event; only render() reports
// ends.
void Mixer::applyCommands() noexcept {
    const auto retireWhere = [this](auto&& pred) {
        for (std::size_t i = 0; i < voiceCount_;) {
            if (pred(*voices_[i]))
                retire(i);
            else
                ++i;
        }
    };
    commands_.consume_all([&](const MixerCommand& c) {
        switch (c.kind) {
        case MixerCommand::Kind::addVoice:
            // The old primary leaves before the new one is added, which also frees its place in a
            // full table.
            if (c.voice->primary)
                retireWhere([](const Voice& v) { return v.primary; });
            if (voiceCount_ < voices_.size()) {
                voices_[voiceCount_++] = c.voice;
            } else {
                finished_.push(c.voice);
            }
            if (c.voice->primary)
                sincePosition_ = 0;
            break;
        case MixerCommand::Kind::removeVoice:
            retireWhere([&](const Voice& v) { return v.serial == c.serial; });
            break;
        case MixerCommand::Kind::clearPrimary:
            retireWhere([](const Voice& v) { return v.primary; });
            break;
        case MixerCommand::Kind::clearSlots:
            retireWhere([](const Voice& v) { return !v.primary; });
            break;
        case MixerCommand::Kind::clearAll:
            retireWhere([](const Voice&) { return true; });
            break;
        case MixerCommand::Kind::setVolume:
            for (std::size_t i = 0; i < voiceCount_; ++i)
                if (voices_[i]->serial == c.serial)
                    voices_[i]->volume = c.value;
            break;
        case MixerCommand::Kind::setPrimaryVolume:
            for (std::size_t i = 0; i < voiceCount_; ++i)
                if (voices_[i]->primary)
                    voices_[i]->volume = c.value;
            break;
        case MixerCommand::Kind::releaseHeld:
            // Releases the voices already in the table, so voices meant to start together must be
            // posted before this command. They then begin at the same frame.
            for (std::size_t i = 0; i < voiceCount_; ++i)
                voices_[i]->held = false;
            break;
        }
    });
}

// Adds up to `frames` frames of one voice to `out` and returns true once its span or its file has
// ended. `frames` must not exceed blockFrames, the size of scratch_. A span of 1000 frames takes
// passes of 256, 256, 256 and 232, and the last returns true. Calling again after the end adds
// nothing and returns true again, which lets render() retry a completion.
bool Mixer::mixVoice(Voice& voice, float* out, std::int64_t frames) noexcept {
    const std::int64_t want = std::min(frames, voice.spanFrames - voice.playedFrames);
    if (want <= 0)
        return true;
    const std::int64_t got = voice.decoder->read(scratch_.data(), want);
    const float left = voice.volume * voice.pan.left;
    const float right = voice.volume * voice.pan.right;
    const float* in = scratch_.data();
    if (voice.decoder->channels() == 1) {
        for (std::int64_t i = 0; i < got; ++i, out += 2) {
            out[0] += in[i] * left;
            out[1] += in[i] * right;
        }
    } else {
        for (std::int64_t i = 0; i < got; ++i, out += 2, in += 2) {
            out[0] += in[0] * left;
            out[1] += in[1] * right;
        }
    }
    voice.playedFrames += got;
    return got < want || voice.playedFrames >= voice.spanFrames;
}

void Mixer::render(float* out, std::int64_t frames) noexcept {
    applyCommands();
    // Voices add to the buffer, so it has to start as silence.
    std::fill_n(out, frames * mixChannels, 0.0f);
    for (std::int64_t done = 0; done < frames;) {
        const std::int64_t n = std::min(blockFrames, frames - done);
        float* block = out + done * mixChannels;
        const Voice* primary = nullptr;
        for (std::size_t i = 0; i < voiceCount_;) {
            Voice& voice = *voices_[i];
            // A held voice reads nothing, so its decoder and its playedFrames stay at the start.
            if (voice.held) {
                ++i;
                continue;
            }
            // A voice whose end cannot be reported yet stays, silent, and tries again.
            if (mixVoice(voice, block, n) &&
                events_.push(MixerEvent{MixerEvent::Kind::completed, voice.serial, 0})) {
                // From here the UI thread may free the voice, so the loop goes on without touching
                // it; `i` already points at the next one.
                retire(i);
                continue;
            }
            // Set only for a voice that stays in the table, so the position report below does not
            // read one already given back.
            if (voice.primary)
                primary = &voice;
            ++i;
        }
        done += n;
        sincePosition_ += n;
        if (sincePosition_ >= positionIntervalFrames_) {
            // Subtracting keeps the surplus: at 48 kHz the 1440 frames are passed after six
            // blocks, at 1536, and the 96 left over count towards the next report. The average
            // interval stays right although blocks do not divide it.
            sincePosition_ -= positionIntervalFrames_;
            // Positions never take the room that the voices' completions need.
            if (primary && events_.write_available() > maxVoices + 1) {
                // In two parts, so that no span is long enough to overflow.
                const std::int64_t played = primary->playedFrames;
                // The offset makes this a place in the file, not in the span: 72000 frames at 48
                // kHz from an offset of 2000000 give 2000000 + 1000000 + 500000 = 3500000.
                const std::int64_t micros = primary->offsetMicros +
                                            played / sampleRate_ * 1'000'000 +
                                            played % sampleRate_ * 1'000'000 / sampleRate_;
                // Only this thread pushes events, so the room checked above is still there.
                events_.push(MixerEvent{MixerEvent::Kind::position, primary->serial, micros});
            }
        }
    }
}

} // namespace mirelo::audiohost
