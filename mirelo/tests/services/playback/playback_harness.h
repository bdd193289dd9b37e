// The player under test: a PlayerNotifier on a virtual clock, talking through a recorder to
// either the native player with its silent output or a script, with projects built from short
// generated WAV files.
#pragma once

#include "../audio_host/audio_files.h"

#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "services/playback/player_notifier.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirelo::playback_testing {

using std::chrono::milliseconds;

constexpr int rate = 48'000;

// One clip of a test project: its track, place and length in samples. A clip whose `missing`
// is set has a path with no file behind it.
struct ClipShape {
    const char* track;
    Samples start;
    Samples length;
    Samples sourceIn = 0;
    bool missing = false;
};

// One track: its id (also its name), its side ("left", "right") and the pair it belongs to.
struct TrackShape {
    const char* id;
    std::optional<QString> channel = std::nullopt;
    std::optional<QString> stereoPair = std::nullopt;
    Category category = Category::sfx;
    MediaType mediaType = MediaType::audio;
};

// Builds a project whose clips play generated noise from files named after their track and
// start ("A@48000.wav").
class ProjectBuilder {
public:
    explicit ProjectBuilder(const QString& folder) : folder_(folder) {}

    Project build(const std::vector<TrackShape>& tracks,
                  const std::vector<ClipShape>& clips) const {
        ClipMap clipMap;
        QList<Track> built;
        for (const TrackShape& shape : tracks) {
            QList<PlacedClip> placed;
            for (const ClipShape& c : clips) {
                if (QString::fromLatin1(c.track) != QString::fromLatin1(shape.id))
                    continue;
                const QString name = QStringLiteral("%1@%2.wav").arg(c.track).arg(c.start);
                const QString path = QDir(folder_).filePath(name);
                if (!c.missing) {
                    audiohost::testing::writeWav(
                        path, audiohost::testing::generate(rate, 1, c.sourceIn + c.length,
                                                           audiohost::testing::noise(7, 0.1)));
                }
                auto clip = std::make_shared<Clip>(
                    path, name, c.length, MediaType::audio, 1,
                    ClipOptions{.sourceInSamples = c.sourceIn ? std::optional<Samples>(c.sourceIn)
                                                              : std::nullopt});
                clipMap.insert(clip->id(), clip);
                placed.append(PlacedClip{clip->id(), c.start});
            }
            std::ranges::sort(placed, {}, &PlacedClip::timelineStartSamples);
            built.append(Track(QString::fromLatin1(shape.id), shape.category, shape.mediaType, 1,
                               TrackOptions{.id = TrackId(QString::fromLatin1(shape.id)),
                                            .clips = placed,
                                            .channel = shape.channel,
                                            .stereoPairId = shape.stereoPair}));
        }
        Samples end = 0;
        for (const ClipShape& c : clips)
            end = std::max(end, c.start + c.length);
        return Project(ProjectFields{
            .clips = clipMap, .tracks = built, .durationSamples = end, .sampleRate = rate});
    }

private:
    QString folder_;
};

// Reads a method call as one short line: the method, then what matters of its arguments, with
// file paths cut to their names and times in microseconds.
std::string describeCall(const channel::MethodCall& call);

// Where the recorder sends the calls it logs.
enum class Backend {
    // The native player on a silent output, rendering in step with the virtual clock.
    native,
    // Nothing behind: every call succeeds unless `reply` says otherwise; reports come only from
    // the test.
    scripted,
};

class PlayerHarness {
public:
    // `device`: the saved output device the player applies after its start.
    explicit PlayerHarness(Backend backend = Backend::native,
                           const AudioDeviceNotifier* device = nullptr);
    ~PlayerHarness();

    PlayerNotifier& player() { return *player_; }
    // Drops the player, as the application does when it quits.
    void dropPlayer() { player_.reset(); }
    const Player& state() const { return player_->value(); }
    Project project(const std::vector<TrackShape>& tracks, const std::vector<ClipShape>& clips) {
        return ProjectBuilder(dir_.path()).build(tracks, clips);
    }
    const Track& track(const Project& project, const char* id) const;

    // Runs the command to its end (the native side answers at once).
    void run(QCoro::Task<> task);
    // Starts the command and leaves it running (held by the gate, say).
    void start(QCoro::Task<> task) { started_.push_back(std::move(task)); }
    // Lets `time` pass: the output renders, the native player reports, timers fire.
    void advance(std::chrono::microseconds time);
    // Advances until the playhead reaches `sample` or `limit` has passed; false on the limit.
    bool advanceUntilPlayhead(Samples sample, std::chrono::microseconds limit);

    // Reports as the native player would send them (scripted backend).
    void reportPosition(std::int64_t micros);
    void reportCompleted();
    void reportSlotCompleted(const std::string& slot);

    // The calls since the last take, described.
    std::vector<std::string> takeCalls();
    // The rendered frames' peak since the last take (native backend).
    float takePeak();

    void setSkipSilence(bool on);
    // Makes the project the loaded one, whose stereo pairs follow mute and solo.
    void load(const Project& project);

    // Holds every call of that method until open() is called.
    struct Gate {
        std::string method;
        std::vector<std::coroutine_handle<>> waiting;
        void open() {
            for (auto h : std::exchange(waiting, {}))
                h.resume();
        }
    };
    // Awaited by the held call; a pointer, because the awaiting task may copy its awaiter.
    struct GateWait {
        Gate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    Gate gate;

    // Replies of the scripted backend, or failures injected in front of the native one; empty:
    // pass on (or succeed).
    std::function<std::optional<channel::Reply>(const channel::MethodCall&)> reply;
    // Prints of the player and the service.
    std::vector<QString> printed;

    VirtualClock clock;

private:
    Backend backend_;
    QTemporaryDir dir_;
    host::ChannelRegistry outer_; // the player's side
    host::ChannelRegistry inner_; // the native player's side
    std::unique_ptr<audiohost::NativeAudioPlayer> native_;
    audiohost::SilentOutput* silent_ = nullptr;
    host::Subscription forward_;
    std::shared_ptr<host::EventSink> sink_;
    std::vector<std::string> calls_;
    float peak_ = 0.0f;
    ValueNotifier<ImportSettings> settings_{ImportSettings{}};
    ProjectNotifier loaded_{settings_, [](const QString&) {}};
    std::unique_ptr<PlayerNotifier> player_;
    std::vector<QCoro::Task<>> started_;
};

} // namespace mirelo::playback_testing
