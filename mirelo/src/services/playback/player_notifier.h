#pragma once

#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/support/print.h"
#include "core/support/result.h"
#include "services/audio/audio_device_notifier.h"
#include "services/audio/tarvo_audio_player_service.h"
#include "services/host/channel_registry.h"
#include "services/playback/playback_clock.h"
#include "services/playback/player.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace mirelo {

// What the player is built over.
struct PlayerSetup {
    // Where the native player's channels are.
    host::ChannelRegistry& channels;
    // The time of the software clock and of every timer.
    PlaybackClock& clock;
    // `skipSilence` is read at each decision; the stereo categories give mute and solo partners.
    const Notifier<ImportSettings>& importSettings;
    // The loaded project, whose stereo partners follow a track's mute and solo; null: a track
    // alone.
    const ProjectNotifier* loadedProject = nullptr;
    // The saved output device, applied shortly after the player is built; null: none.
    const AudioDeviceNotifier* audioDevice = nullptr;
    PrintFn print = printToStdout;
};

// Counts the benchmark and the tests read.
struct PlaybackStats {
    // Passes over every track for idle clips, by their cause: the playhead moving into another
    // stretch of 24 000 samples, a mute or solo change, a clip change of the primary.
    std::uint64_t scansOnMovement = 0;
    std::uint64_t scansOnMuteSolo = 0;
    std::uint64_t scansOnClipChange = 0;

    std::uint64_t idleTrackScans() const {
        return scansOnMovement + scansOnMuteSolo + scansOnClipChange;
    }
};

// Plays the project the timeline shows: one track's clip on the native player's primary, every
// other sounding track's clip on a slot, the primary's position reports moving the playhead and
// a 16 ms software clock carrying it through gaps and past the end. Every transport command
// raises a generation first, and a step that resumes after an await or a timer acts only while
// its generation still holds, so the newest command always wins.
//
// Everything runs on the UI thread. The notifier owns its channel client; it must outlive the
// operations it started (the application keeps one for the whole run).
class PlayerNotifier : public Notifier<Player> {
public:
    // Restart delay after the last seek of a burst while playing.
    static constexpr std::chrono::milliseconds seekRestartDelay{120};
    // Tick of the software clock through gaps and run-out.
    static constexpr std::chrono::milliseconds softwareClockTick{16};
    // Playhead movement between two scans of the idle tracks.
    static constexpr Samples idleScanSamples = 24'000;
    // A slot clip with no more than this left at the playhead is not started.
    static constexpr Samples shortestSlotSamples = 960;
    // A slot's next clip this close after its end starts at once.
    static constexpr Samples slotSuccessorSamples = 4'800;
    // Added to a preview's length before it is stopped.
    static constexpr std::chrono::milliseconds previewStopMargin{120};

    explicit PlayerNotifier(PlayerSetup setup);
    ~PlayerNotifier() override;

    // Starts every audible track from the playhead, `track` preferred for the primary.
    QCoro::Task<> play(std::optional<Track> track, Project project);
    // Silences the players and keeps where playback stood; `play` resumes from the playhead.
    QCoro::Task<> pause();
    // Stops every player; the playhead stays.
    QCoro::Task<> stop();
    // Moves the playhead; while playing, the players stop once and restart 120 ms after the
    // last seek of a burst.
    QCoro::Task<> seek(Samples sample);
    QCoro::Task<> seekAndPlay(Samples sample, Track track, Project project);
    // Plays from `start`; at `end` playback loops back (looper on) or stops.
    QCoro::Task<> playSelection(Samples start, Samples end, Project project,
                                std::optional<Track> track);
    // The next play runs on past an earlier selection's end.
    void clearSelectionEnd();
    // Stops playback once a clip of that length has been played, plus a margin.
    void schedulePreviewStop(Samples lengthSamples);

    // The clicked track decides for the group: mute (or solo) when it is not muted (soloed) now.
    // Each of `ids` brings its stereo partner along.
    void toggleMuteFor(const TrackId& trackId, const QList<TrackId>& ids);
    void toggleSoloFor(const TrackId& trackId, const QList<TrackId>& ids);
    void toggleSolo(const TrackId& trackId);
    void clearAllSolos();
    void clearAllMutes();

    void setLooper(bool on);
    void setMove(bool on);
    void updateSampleRate(int rate);

    QCoro::Task<Result<QList<AudioOutputDevice>>> getOutputDevices();
    QCoro::Task<Result<void>> setOutputDevice(int deviceId);

    TarvoAudioPlayerService& service() { return *service_; }
    const PlaybackStats& stats() const { return stats_; }

private:
    struct SlotState {
        Samples timelineStart = 0;
        Samples durationSamples = 0;
    };
    // A clip and the track it lies on.
    struct TrackClip {
        Track track;
        PlacedClip clip;
    };
    // How an attempt to start a clip on the primary ended.
    enum class PrimaryStart {
        started,
        // The clip or its file is missing: nothing was sent.
        unplayable,
        // The native player failed (playback was stopped) or a newer command took over.
        abandoned,
    };
    enum class Toggle { mute, solo };
    // The software clock's three uses: past the end, through a gap to a clip that every track
    // starts at, and through a gap to the primary's next clip.
    enum class GapKind { runOut, allTracks, primaryOnly };

    void update(const PlayerChanges& changes);
    void setPlayhead(Samples sample);
    bool skipSilence() const;
    QList<TrackId> stereoGroup(const TrackId& trackId) const;
    void toggleFor(Toggle which, const TrackId& trackId, const QList<TrackId>& ids);
    void applyMuteSoloVolumes();
    void forgetPrimary();
    bool hasSlot(const TrackId& trackId) const;
    std::optional<SlotState> takeSlot(const TrackId& trackId);
    std::int64_t micros(Samples samples) const;
    Samples samplesAt(std::int64_t micros) const;
    double volumeFor(const TrackId& trackId) const;
    // Sends a call nobody awaits; a failure is logged.
    void sendUnawaited(const char* what, QCoro::Task<Result<void>> call);
    void logFailure(const char* what, const Result<void>& result) const;
    // Sends stop and stopAllSlots, awaiting each.
    QCoro::Task<> stopPlayers();

    // The scheduler.
    bool isPlayableTrack(const Track& track) const;
    std::optional<TrackClip> nextClipOnTimeline(const Project& project, Samples p) const;
    QCoro::Task<> startMultiTrackPlayback(Samples p, Project project,
                                          std::optional<Track> preferred);
    QCoro::Task<PrimaryStart> playClipOnPrimary(PlacedClip clip, Project project, Track track);
    // Starts the clip on the primary after a clip end or a gap, playhead at `at`, and carries on:
    // on the clock past a clip that cannot play, else with the idle tracks at `at`.
    QCoro::Task<> continueOnPrimary(PlacedClip clip, Project project, Track track, Samples at,
                                    std::uint64_t generation);
    void continueWithoutPrimary(Samples from, const Project& project);
    void scanIdleTracks(Samples p, const Project& project);
    void scanIdleTracksWhenMoved(Samples p);
    QCoro::Task<> startSlot(Track track, PlacedClip clip, Samples p, Project project);
    void onPosition(std::chrono::microseconds position);
    void onPrimaryCompleted();
    QCoro::Task<> handlePrimaryClipEnd();
    void onSlotCompleted(const QString& slotId);
    void maybeFinishAfterSlots();
    void startSoftwareClock(GapKind kind, Samples from, std::optional<TrackClip> next);
    void onSoftwareClockTick(GapKind kind, Samples from, std::chrono::microseconds startedAt,
                             std::uint64_t generation, const std::optional<TrackClip>& next);
    QCoro::Task<> restartAtGapTarget(GapKind kind, TrackClip next, std::uint64_t generation);
    void runOutFreely(Samples from);
    void cancelGapTimer();
    // Loops or stops a selection play whose end the playhead reached; true when it did.
    bool reachStopPoint(Samples p);
    // Resumes the saved device's step after `delay` on the player's clock.
    QCoro::Task<void> waitOnClock(std::chrono::milliseconds delay);

    PlaybackClock& clock_;
    const Notifier<ImportSettings>& importSettings_;
    const ProjectNotifier* loadedProject_;
    PrintFn print_;
    std::unique_ptr<TarvoAudioPlayerService> service_;

    std::optional<Project> project_;
    std::optional<Track> track_;
    std::optional<Samples> selectionEnd_;
    std::optional<Samples> selectionStart_;
    std::optional<Samples> loopEnd_;
    std::unique_ptr<PlaybackTimer> previewTimer_;
    std::unique_ptr<PlaybackTimer> gapTimer_;
    std::unique_ptr<PlaybackTimer> seekDebounce_;
    std::unique_ptr<PlaybackTimer> deviceTimer_;
    bool restarting_ = false;
    bool seekPending_ = false;
    // Stops whose native calls have not returned yet: a seek meanwhile only moves the playhead.
    int stopsInFlight_ = 0;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> primaryGeneration_;
    // Insertion-ordered: volumes are set in the order the slots started.
    std::vector<std::pair<TrackId, SlotState>> slots_;
    std::optional<Samples> primaryStart_;
    std::optional<Samples> primaryDuration_;
    Samples primarySourceOffset_ = 0;
    std::int64_t lastScanBucket_ = -1;
    // The saved device's wait, resumed (to end it) if the notifier goes first.
    std::coroutine_handle<> deviceWait_;
    PlaybackStats stats_;
};

} // namespace mirelo
