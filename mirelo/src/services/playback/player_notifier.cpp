/*
 * Turns transport commands and mute and solo changes into calls on the native player service, and
 * keeps the Player value in step with them. Each of play, pause, stop, seek and seekAndPlay raises
 * generation_, and play and seek compare it again after an await, so an overtaken one ends without
 * starting anything. Service signals and clock timers call back into the same object. The muted
 * and soloed sets live in the Player value, from which the volumes of the primary and of the slots
 * in slots_ are worked out.
 */
#include "services/playback/player_notifier.h"

#include "core/operations/project_utils.h"
#include "core/support/detached_task.h"

#include <QObject>

#include <utility>

namespace mirelo {
namespace {

// Printer and call are taken by value, so they live as long as this coroutine does. `what` is only
// a pointer and must outlive the call, as a string literal does.
QCoro::Task<> logged(PrintFn print, const char* what, QCoro::Task<Result<void>> call) {
    const Result<void> result = co_await std::move(call);
    if (!result)
        print(QStringLiteral("[Player] %1 failed: %2").arg(QLatin1String(what), result.error()));
}

// Suspends until the clock's timer fires; the timer and the waiting step are kept by the
// notifier, which ends the step if it goes first.
struct ClockAwaiter {
    // The timer and handle are references to fields of the notifier, so its destructor can reach
    // them while the coroutine is suspended.
    PlaybackClock& clock;
    std::chrono::milliseconds delay;
    std::unique_ptr<PlaybackTimer>& timer;
    std::coroutine_handle<>& waiting;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        waiting = handle;
        // The capture refers to the notifier's field, not to this awaiter: resuming may end the
        // coroutine whose frame holds the awaiter.
        timer = clock.singleShot(delay, [&waiting = waiting] {
            // The field is emptied before the resume, so the handle is used once, and a new wait
            // begun by the resumed step is not wiped afterwards.
            if (auto h = std::exchange(waiting, {}))
                h.resume();
        });
    }
    void await_resume() const noexcept {}
};

} // namespace

// print_ is declared before service_ in the class, so it already holds the printer when the
// service is built with it.
PlayerNotifier::PlayerNotifier(PlayerSetup setup)
    : Notifier<Player>(Player{}), clock_(setup.clock), importSettings_(setup.importSettings),
      loadedProject_(setup.loadedProject), print_(std::move(setup.print)),
      service_(std::make_unique<TarvoAudioPlayerService>(setup.channels, print_)) {
    TarvoAudioPlayerService* service = service_.get();
    // The service is also the context object of the connections, so they end with it and no signal
    // reaches the notifier after service_ is reset.
    QObject::connect(service, &TarvoAudioPlayerService::position, service,
                     [this](std::chrono::microseconds position) { onPosition(position); });
    QObject::connect(service, &TarvoAudioPlayerService::playerState, service,
                     [this](TarvoPlayerState state) {
                         if (state.processingState == TarvoProcessingState::completed)
                             onPrimaryCompleted();
                     });
    QObject::connect(service, &TarvoAudioPlayerService::slotCompleted, service,
                     [this](const QString& slot) { onSlotCompleted(slot); });
    if (setup.audioDevice) {
        fireAndForget(applyPersistedDevice(
            *service_, *setup.audioDevice,
            [this](std::chrono::milliseconds delay) { return waitOnClock(delay); }));
    }
}

// The device timer is dropped before deviceWait_ is resumed, so the timer and the destructor
// cannot both resume the same step.
PlayerNotifier::~PlayerNotifier() {
    gapTimer_.reset();
    seekDebounce_.reset();
    previewTimer_.reset();
    deviceTimer_.reset();
    // The service stops listening and tells the native player to stop.
    service_.reset();
    // A device step still waiting finds the service gone and ends.
    if (auto waiting = std::exchange(deviceWait_, {}))
        waiting.resume();
}

// There is one timer field and one handle field, so only one wait may run at a time: a second
// would overwrite the first one's handle, which would then stay suspended.
QCoro::Task<void> PlayerNotifier::waitOnClock(std::chrono::milliseconds delay) {
    co_await ClockAwaiter{clock_, delay, deviceTimer_, deviceWait_};
}

// Transport.

QCoro::Task<> PlayerNotifier::play(std::optional<Track> track, Project project) {
    // If this play takes generation 5 and a pause arrives while the players stop, generation_
    // becomes 6 and the play returns without starting.
    const std::uint64_t g = ++generation_;
    co_await stopPlayers();
    slots_.clear();
    if (generation_ != g)
        co_return;
    // Copies are kept because the arguments are moved into the start below. A seek's restart and a
    // mute or solo scan use them later, having no project of their own.
    project_ = project;
    track_ = track;
    co_await startMultiTrackPlayback(value().playheadSample, std::move(project), std::move(track));
}

QCoro::Task<> PlayerNotifier::pause() {
    ++generation_;
    cancelGapTimer();
    seekDebounce_.reset();
    // Set before the await, so listeners see the pause at once. The slots, project, track and
    // selection are left as they are.
    update({.isPlaying = false});
    logFailure("pause", co_await service_->pause());
}

QCoro::Task<> PlayerNotifier::stop() {
    ++generation_;
    previewTimer_.reset();
    cancelGapTimer();
    seekDebounce_.reset();
    restarting_ = false;
    // A counter, not a flag, because stops can overlap: with two under way the first to return
    // leaves 1, and a seek still starts nothing.
    ++stopsInFlight_;
    co_await stopPlayers();
    --stopsInFlight_;
    // The clean-up runs whatever came meanwhile: a seek issued during the stop only moved the
    // playhead, and the transport ends stopped.
    slots_.clear();
    forgetPrimary();
    project_.reset();
    track_.reset();
    selectionStart_.reset();
    loopEnd_.reset();
    // The active track is cleared in the same value, so listeners get one change instead of two,
    // and none when nothing differs.
    const Player next = value().copyWith({.isPlaying = false}).withoutActiveTrack();
    if (!(next == value()))
        setState(next);
}

// Each seek replaces the restart timer: seeks at 0, 50 and 100 ms while the service is already
// silent give one restart at about 220 ms.
QCoro::Task<> PlayerNotifier::seek(Samples sample) {
    const std::uint64_t g = ++generation_;
    cancelGapTimer();
    setPlayhead(sample);
    if (!value().isPlaying || stopsInFlight_ > 0) {
        seekDebounce_.reset();
        co_return;
    }
    if (service_->isPlaying()) {
        // When a newer command came during the stop, the slots and the primary's data are left to
        // that command.
        co_await stopPlayers();
        if (generation_ != g)
            co_return;
        slots_.clear();
        forgetPrimary();
    }
    // In a gap or past the end the slots play on until the restart replaces them.
    seekDebounce_ =
        clock_.singleShot(seekRestartDelay, [this, g, project = project_, track = track_] {
            // Playing with no track preferred (a clock past the end) restarts too: the transport
            // says playing, so something has to move the playhead.
            if (generation_ != g || !project || !value().isPlaying)
                return;
            // The project and track are those of the moment of the seek, but the playhead is read
            // when the timer fires.
            fireAndForget(startMultiTrackPlayback(value().playheadSample, *project, track));
        });
}

// A restart timer left by an earlier seek may still fire, but it holds an older generation and
// then does nothing.
QCoro::Task<> PlayerNotifier::seekAndPlay(Samples sample, Track track, Project project) {
    ++generation_;
    cancelGapTimer();
    restarting_ = false;
    selectionEnd_.reset();
    seekPending_ = true;
    forgetPrimary();
    project_ = project;
    track_ = track;
    setPlayhead(sample);
    co_await play(std::move(track), std::move(project));
}

QCoro::Task<> PlayerNotifier::playSelection(Samples start, Samples end, Project project,
                                            std::optional<Track> track) {
    // The end is kept twice: selectionEnd_ is the stop point in force, while loopEnd_ remembers it
    // for the looper after that is gone.
    selectionEnd_ = end;
    selectionStart_ = start;
    loopEnd_ = end;
    // The seek is awaited so that the playhead is at the start before play reads it. If it armed a
    // restart timer, play raises the generation and makes that timer idle.
    co_await seek(start);
    fireAndForget(play(std::move(track), std::move(project)));
}

// selectionStart_ and loopEnd_ stay, so turning the looper on during playback can bring the stop
// point back.
void PlayerNotifier::clearSelectionEnd() {
    selectionEnd_.reset();
}

void PlayerNotifier::schedulePreviewStop(Samples lengthSamples) {
    previewTimer_.reset();
    // A rate of 0 would divide by zero below. At 44 100, 44 100 samples give 1000 ms and 44 101
    // give 1001, so the timers run 1120 and 1121 ms. A negative length counts as 0 and leaves the
    // margin alone.
    const Samples rate = std::max(1, value().sampleRate);
    // ceil(length / rate * 1000) in integers, so that a whole second is exactly 1000 ms.
    const auto played =
        std::chrono::milliseconds((std::max<Samples>(lengthSamples, 0) * 1000 + rate - 1) / rate);
    previewTimer_ = clock_.singleShot(played + previewStopMargin, [this] {
        if (value().isPlaying)
            fireAndForget(stop());
    });
}

void PlayerNotifier::setLooper(bool on) {
    update({.loop = on});
    // Turning the looper on during a selection play loops even when the stop point was used up.
    if (on && value().isPlaying && selectionStart_ && loopEnd_)
        selectionEnd_ = loopEnd_;
}

void PlayerNotifier::setMove(bool on) {
    update({.move = on});
}

void PlayerNotifier::updateSampleRate(int rate) {
    update({.sampleRate = rate});
}

QCoro::Task<Result<QList<AudioOutputDevice>>> PlayerNotifier::getOutputDevices() {
    co_return co_await service_->getOutputDevices();
}

QCoro::Task<Result<void>> PlayerNotifier::setOutputDevice(int deviceId) {
    co_return co_await service_->setOutputDevice(deviceId);
}

// Mute and solo.

QList<TrackId> PlayerNotifier::stereoGroup(const TrackId& trackId) const {
    // Uses the loaded project, not project_, which stop() empties, so partners are found while
    // nothing plays too.
    const Project* project = loadedProject_ ? loadedProject_->project() : nullptr;
    if (!project)
        return {trackId};
    return stereoGroupIds(trackId, project->tracks(), importSettings_.value().stereoCategories());
}

namespace {

// Turns `on` (mute or solo) on or off for the group in `set`, taking the group out of `other`
// when turning on: a track is never muted and soloed at once.
void toggleGroup(const QList<TrackId>& group, bool on, std::set<TrackId>& set,
                 std::set<TrackId>& other) {
    for (const TrackId& id : group) {
        if (on) {
            set.insert(id);
            other.erase(id);
        } else {
            set.erase(id);
        }
    }
}

} // namespace

void PlayerNotifier::toggleMuteFor(const TrackId& trackId, const QList<TrackId>& ids) {
    toggleFor(Toggle::mute, trackId, ids);
}

void PlayerNotifier::toggleSoloFor(const TrackId& trackId, const QList<TrackId>& ids) {
    toggleFor(Toggle::solo, trackId, ids);
}

void PlayerNotifier::toggleFor(Toggle which, const TrackId& trackId, const QList<TrackId>& ids) {
    std::set<TrackId> muted = value().mutedTrackIds;
    std::set<TrackId> solo = value().soloTrackIds;
    // Both references point into local copies, so nothing is visible to listeners until the single
    // update below publishes the two sets together.
    std::set<TrackId>& set = which == Toggle::mute ? muted : solo;
    std::set<TrackId>& other = which == Toggle::mute ? solo : muted;
    // With the left track muted and the right not, a click on the left unmutes both and a click on
    // the right mutes both.
    const bool on = !set.contains(trackId);
    QList<TrackId> group;
    // Two partners both listed in `ids` would bring each other in twice, so repeats are skipped.
    // An empty `ids` changes nothing, not even the clicked track.
    for (const TrackId& id : ids)
        for (const TrackId& member : stereoGroup(id))
            if (!group.contains(member))
                group.append(member);
    toggleGroup(group, on, set, other);
    update({.mutedTrackIds = std::move(muted), .soloTrackIds = std::move(solo)});
    applyMuteSoloVolumes();
}

void PlayerNotifier::toggleSolo(const TrackId& trackId) {
    toggleSoloFor(trackId, {trackId});
}

void PlayerNotifier::clearAllSolos() {
    update({.soloTrackIds = std::set<TrackId>{}});
    applyMuteSoloVolumes();
}

void PlayerNotifier::clearAllMutes() {
    update({.mutedTrackIds = std::set<TrackId>{}});
    applyMuteSoloVolumes();
}

// Must follow the update of the sets, since volumeFor reads them from the value. A muted slot is
// set to volume 0 rather than stopped, so unmuting it needs only another volume.
void PlayerNotifier::applyMuteSoloVolumes() {
    if (!value().isPlaying)
        return;
    if (track_)
        sendUnawaited("setPrimaryVolume", service_->setPrimaryVolume(volumeFor(track_->id())));
    for (const auto& [id, slot] : slots_)
        sendUnawaited("setSlotVolume", service_->setSlotVolume(id.text(), volumeFor(id)));
    // Tracks that just became audible get their slots now.
    if (project_) {
        ++stats_.scansOnMuteSolo;
        scanIdleTracks(value().playheadSample, *project_);
    }
}

// Helpers.

void PlayerNotifier::update(const PlayerChanges& changes) {
    Player next = value().copyWith(changes);
    if (!(next == value()))
        setState(std::move(next));
}

void PlayerNotifier::setPlayhead(Samples sample) {
    update({.playheadSample = sample});
}

bool PlayerNotifier::skipSilence() const {
    return importSettings_.value().skipSilence;
}

void PlayerNotifier::forgetPrimary() {
    primaryStart_.reset();
    primaryDuration_.reset();
    primarySourceOffset_ = 0;
}

bool PlayerNotifier::hasSlot(const TrackId& trackId) const {
    return std::ranges::any_of(slots_, [&](const auto& s) { return s.first == trackId; });
}

// The entry is copied out before the erase invalidates the iterator. A second call for the same
// track finds nothing.
std::optional<PlayerNotifier::SlotState> PlayerNotifier::takeSlot(const TrackId& trackId) {
    const auto it = std::ranges::find_if(slots_, [&](const auto& s) { return s.first == trackId; });
    if (it == slots_.end())
        return std::nullopt;
    SlotState slot = it->second;
    slots_.erase(it);
    return slot;
}

std::int64_t PlayerNotifier::micros(Samples samples) const {
    return static_cast<std::int64_t>(static_cast<double>(samples) / value().sampleRate *
                                     1'000'000.0);
}

// Multiplies before dividing to keep the fraction until the end, then rounds down: 16 000 µs at 44
// 100 is 705.6, so 705. A round trip can lose a sample: micros(705) is 15 986, which comes back as
// 704.
Samples PlayerNotifier::samplesAt(std::int64_t micros) const {
    return micros * value().sampleRate / 1'000'000;
}

double PlayerNotifier::volumeFor(const TrackId& trackId) const {
    return value().isTrackAudible(trackId) ? 1.0 : 0.0;
}

// QCoro tasks start eagerly, so the call has already run to its first suspension; only its result
// is still awaited.
void PlayerNotifier::sendUnawaited(const char* what, QCoro::Task<Result<void>> call) {
    fireAndForget(logged(print_, what, std::move(call)));
}

void PlayerNotifier::logFailure(const char* what, const Result<void>& result) const {
    if (!result)
        print_(QStringLiteral("[Player] %1 failed: %2").arg(QLatin1String(what), result.error()));
}

// Failures are logged and not returned, so the slots are stopped even if stopping the primary
// failed. Other commands can run during either await, which is why play and seek check their
// generation afterwards.
QCoro::Task<> PlayerNotifier::stopPlayers() {
    logFailure("stop", co_await service_->stop());
    logFailure("stopAllSlots", co_await service_->stopAllSlots());
}

} // namespace mirelo
