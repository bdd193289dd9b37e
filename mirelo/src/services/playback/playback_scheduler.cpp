// The scheduler half of the player: which track's clip goes on the primary and which on slots,
// how the playhead follows the primary's reports or the software clock, and what happens when
// clips end.
#include "services/playback/player_notifier.h"

#include "core/operations/project_utils.h"
#include "core/support/detached_task.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace mirelo {
namespace {

Samples clipLength(const Project& project, const PlacedClip& clip) {
    return project.getDurationSamplesClipById(clip.clipId);
}

// The clip under position p on the track.
std::optional<PlacedClip> findClipContaining(const Track& track, Samples p,
                                             const Project& project) {
    // Only the last clip to start at or before p is tested; a negative index means that none has
    // started yet.
    const qsizetype i = lastClipIndexStartingAtOrBefore(track.clips(), p);
    if (i < 0)
        return std::nullopt;
    const PlacedClip& clip = track.clips()[i];
    // The end is exclusive: a clip at 100 with 50 samples covers 149 but not 150.
    if (clip.timelineStartSamples + clipLength(project, clip) > p)
        return clip;
    return std::nullopt;
}

// The clip under p, else the first starting after p.
std::optional<PlacedClip> findNextClipOnTrack(const Track& track, Samples p,
                                              const Project& project) {
    const qsizetype i = lastClipIndexStartingAtOrBefore(track.clips(), p);
    if (i >= 0) {
        const PlacedClip& clip = track.clips()[i];
        if (clip.timelineStartSamples + clipLength(project, clip) > p)
            return clip;
    }
    // With no clip started yet i is -1, so this yields the track's first clip.
    if (i + 1 < track.clips().size())
        return track.clips()[i + 1];
    return std::nullopt;
}

// The clip of a placed clip whose file is there to play; null otherwise.
std::shared_ptr<Clip> playableClip(const Project& project, const PlacedClip& placed) {
    std::shared_ptr<Clip> clip = project.getClip(placed.clipId);
    // Looks at the disk on each call, so a clip picked a moment ago can still turn out unplayable
    // when it is started.
    if (!clip || !QFileInfo::exists(clip->path()))
        return nullptr;
    return clip;
}

double panFor(const Track& track) {
    if (track.channel() == QStringLiteral("left"))
        return -1.0;
    if (track.channel() == QStringLiteral("right"))
        return 1.0;
    return 0.0;
}

const Track* findTrack(const Project& project, const TrackId& id) {
    for (const Track& track : project.tracks())
        if (track.id() == id)
            return &track;
    return nullptr;
}

} // namespace

bool PlayerNotifier::isPlayableTrack(const Track& track) const {
    return track.mediaType() == MediaType::audio && value().isTrackAudible(track.id());
}

// The result may start before p, because a clip already running under p counts with its own start.
// At p = 500, a clip covering 300 to 600 wins over one starting at 550.
std::optional<PlayerNotifier::TrackClip> PlayerNotifier::nextClipOnTimeline(const Project& project,
                                                                            Samples p) const {
    std::optional<TrackClip> best;
    for (const Track& track : project.tracks()) {
        if (!isPlayableTrack(track))
            continue;
        const std::optional<PlacedClip> clip = findNextClipOnTrack(track, p, project);
        // Strictly earlier: on equal starts the earlier track keeps it.
        if (clip && (!best || clip->timelineStartSamples < best->clip.timelineStartSamples))
            best = TrackClip{track, *clip};
    }
    return best;
}

// Splits the clips under p into one primary, which drives the playhead, and slots for the other
// tracks. With no clip under p it either jumps to the next one or lets the software clock cross
// the gap.
QCoro::Task<> PlayerNotifier::startMultiTrackPlayback(Samples p, Project project,
                                                      std::optional<Track> preferred) {
    // Remembered so that the steps after a wait can tell whether a newer command has taken over.
    const std::uint64_t g = generation_;
    project_ = project;

    std::vector<TrackClip> candidates;
    for (const Track& track : project.tracks()) {
        if (!isPlayableTrack(track))
            continue;
        if (const std::optional<PlacedClip> clip = findClipContaining(track, p, project))
            candidates.push_back({track, *clip});
    }

    if (candidates.empty()) {
        const std::optional<TrackClip> next = nextClipOnTimeline(project, p);
        // Nothing lies at or after p, yet the transport keeps running past the last clip.
        if (!next) {
            seekPending_ = false;
            runOutFreely(p);
            co_return;
        }
        const Samples start = next->clip.timelineStartSamples;
        // A gap of one sample is not worth a clock: from p = 1000 a clip at 1001 is started
        // directly, while one at 1002 is reached by the clock unless silence is skipped.
        if (skipSilence() || start - p < 2) {
            setPlayhead(start);
            if (generation_ == g)
                co_await startMultiTrackPlayback(start, std::move(project), std::move(preferred));
            co_return;
        }
        startSoftwareClock(GapKind::allTracks, p, next);
        co_return;
    }

    // The order in which candidates are tried for the primary: the preferred track, then the
    // most samples left at p (the earlier track on equal amounts). The first whose clip can
    // start becomes primary: a missing file hands the primary on instead of leaving the
    // transport without a playhead.
    const auto left = [&](const TrackClip& c) {
        // A clip at 1000 with 500 samples has 300 left at p = 1200.
        const Samples length = clipLength(project, c.clip);
        return length - std::clamp<Samples>(p - c.clip.timelineStartSamples, 0, length);
    };
    // Indices are sorted instead of the candidates, so the winner can be recognised by its index
    // when the slots are filled below.
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        const bool aPreferred = preferred && candidates[a].track.id() == preferred->id();
        const bool bPreferred = preferred && candidates[b].track.id() == preferred->id();
        if (aPreferred != bPreferred)
            return aPreferred;
        return left(candidates[a]) > left(candidates[b]);
    });
    std::optional<std::size_t> primary;
    for (const std::size_t i : order) {
        if (playableClip(project, candidates[i].clip)) {
            primary = i;
            break;
        }
    }
    if (primary) {
        track_ = candidates[*primary].track;
        // A track sounds once: a slot it still has from before gives way to the primary.
        if (takeSlot(track_->id()))
            sendUnawaited("stopSlot", service_->stopSlot(track_->id().text()));
    }

    QList<SlotLoad> loads;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (primary && i == *primary)
            continue;
        const TrackClip& c = candidates[i];
        const std::shared_ptr<Clip> clip = playableClip(project, c.clip);
        if (!clip)
            continue;
        // From here the offset is taken into the clip and into its source: at p = 1200, a clip
        // placed at 1000 with 500 samples and a source start of 4000 plays from 4200 for 300
        // samples.
        const Samples length = clip->durationSamples();
        const Samples start = c.clip.timelineStartSamples;
        const Samples off = std::clamp<Samples>(p - start, 0, length);
        // Drops the track's earlier entry first, so slots_ holds one entry per track.
        takeSlot(c.track.id());
        // Recorded before the load is sent, so that an idle-track scan during the wait for the
        // primary does not start the same track again.
        slots_.emplace_back(c.track.id(), SlotState{start, length});
        loads.append(SlotLoad{c.track.id().text(), clip->path(),
                              micros(clip->sourceInSamples().value_or(0) + off),
                              volumeFor(c.track.id()), panFor(c.track), micros(length - off)});
    }

    if (primary) {
        co_await playClipOnPrimary(candidates[*primary].clip, project, candidates[*primary].track);
    } else {
        // No candidate's clip can start: the clock carries the playhead on to the next clip.
        seekPending_ = false;
        continueWithoutPrimary(p, project);
    }
    // The slots are loaded after the primary has been dealt with, and not at all if a newer
    // command came in meanwhile.
    if (generation_ == g && !loads.isEmpty())
        sendUnawaited("loadSlots", service_->loadSlots(std::move(loads)));
}

// Starts the clip at the current playhead, so callers must set the playhead first. `unplayable` is
// returned before any state has changed, which lets the caller pick another way on; `abandoned`
// means that a service call failed and playback was stopped, or that a newer command took over.
QCoro::Task<PlayerNotifier::PrimaryStart>
PlayerNotifier::playClipOnPrimary(PlacedClip placed, Project project, Track track) {
    const std::shared_ptr<Clip> clip = playableClip(project, placed);
    if (!clip)
        co_return PrimaryStart::unplayable;
    const Samples start = placed.timelineStartSamples;
    const Samples length = clip->durationSamples();
    const Samples off = std::clamp<Samples>(value().playheadSample - start, 0, length);
    const Samples source = clip->sourceInSamples().value_or(0);
    // These three let onPosition() turn positions in the source file into timeline samples, and
    // handlePrimaryClipEnd() find the clip's end.
    primaryStart_ = start;
    primaryDuration_ = length;
    primarySourceOffset_ = source;

    const std::uint64_t g = generation_;
    update({.isPlaying = true, .activeTrack = track});
    seekPending_ = false;
    // Ties the clip to the current generation: onPrimaryCompleted() ignores a completion once
    // generation_ has moved on.
    primaryGeneration_ = generation_;
    const Result<void> volume = co_await service_->setPrimaryVolume(volumeFor(track.id()));
    if (!volume) {
        logFailure("setPrimaryVolume", volume);
        seekPending_ = false;
        co_await stop();
        co_return PrimaryStart::abandoned;
    }
    // A newer command while the volume was set: starting the clip now would outlive it.
    if (generation_ != g)
        co_return PrimaryStart::abandoned;
    // The second argument is how long to play, the third where in the source to begin.
    const Result<void> loaded = co_await service_->loadAndPlay(
        clip->path(), micros(length - off), std::chrono::microseconds(micros(source + off)),
        panFor(track));
    if (!loaded) {
        logFailure("loadAndPlay", loaded);
        seekPending_ = false;
        co_await stop();
        co_return PrimaryStart::abandoned;
    }
    co_return PrimaryStart::started;
}

// Used when the clip at `from` can't be played. With that clip at 1000, `from` at 1200 and the
// next clip at 2000, the clock runs from 1200 to 2000.
void PlayerNotifier::continueWithoutPrimary(Samples from, const Project& project) {
    forgetPrimary();
    // The next clip that starts after `from`: the unplayable one under it is passed over.
    std::optional<TrackClip> next;
    for (const Track& track : project.tracks()) {
        if (!isPlayableTrack(track))
            continue;
        // nextClipOnTimeline() won't do here: it would return the unplayable clip under `from`
        // again, and the clock would reach its target at the first tick and retry it over and
        // over.
        const qsizetype i = lastClipIndexStartingAtOrBefore(track.clips(), from);
        if (i + 1 >= track.clips().size())
            continue;
        const PlacedClip& clip = track.clips()[i + 1];
        if (!next || clip.timelineStartSamples < next->clip.timelineStartSamples)
            next = TrackClip{track, clip};
    }
    if (next)
        startSoftwareClock(GapKind::allTracks, from, next);
    else
        runOutFreely(from);
}

// Starts slots for audible tracks that have a clip under p but are neither on the primary nor in a
// slot. This is how a track joins in when the playhead runs into its clip.
void PlayerNotifier::scanIdleTracks(Samples p, const Project& project) {
    for (const Track& track : project.tracks()) {
        if (!isPlayableTrack(track) || (track_ && track.id() == track_->id()) ||
            hasSlot(track.id()))
            continue;
        if (const std::optional<PlacedClip> clip = findClipContaining(track, p, project))
            fireAndForget(startSlot(track, *clip, p, project));
    }
}

void PlayerNotifier::scanIdleTracksWhenMoved(Samples p) {
    // Limits scans to one per stretch of idleScanSamples, however often positions arrive. Were it
    // 100, p = 250 and p = 299 would share bucket 2 and p = 300 would scan again. A move backwards
    // into another bucket scans too.
    const std::int64_t bucket = p / idleScanSamples;
    if (bucket == lastScanBucket_ || !project_)
        return;
    lastScanBucket_ = bucket;
    ++stats_.scansOnMovement;
    scanIdleTracks(p, *project_);
}

// Takes its arguments by value, because callers fire it without waiting and their own copies may
// be gone before the load returns.
QCoro::Task<> PlayerNotifier::startSlot(Track track, PlacedClip placed, Samples p,
                                        Project project) {
    const std::shared_ptr<Clip> clip = playableClip(project, placed);
    if (!clip)
        co_return;
    const Samples start = placed.timelineStartSamples;
    const Samples length = clip->durationSamples();
    const Samples off = std::clamp<Samples>(p - start, 0, length);
    // Too little left to be worth a player.
    if (length - off <= shortestSlotSamples)
        co_return;
    // The slot is entered before the wait, so scans in the meantime see the track as busy.
    takeSlot(track.id());
    slots_.emplace_back(track.id(), SlotState{start, length});
    const Result<void> loaded = co_await service_->loadSlot(
        track.id().text(), clip->path(), micros(length - off),
        std::chrono::microseconds(micros(clip->sourceInSamples().value_or(0) + off)), panFor(track),
        volumeFor(track.id()));
    if (!loaded) {
        logFailure("loadSlot", loaded);
        // Taking the entry out again leaves the track idle, so a later scan may try once more.
        takeSlot(track.id());
    }
}

void PlayerNotifier::onPosition(std::chrono::microseconds position) {
    // Reports without a primary clip, or while the transport or the service is not playing, must
    // not move the playhead.
    if (!primaryStart_ || !value().isPlaying || !service_->isPlaying())
        return;
    // Positions count from the start of the source file. For a clip placed at 48000 whose source
    // begins at 9600, a position of 14400 samples gives 52800.
    const Samples p = samplesAt(position.count()) + *primaryStart_ - primarySourceOffset_;
    if (p != value().playheadSample) {
        setPlayhead(p);
        scanIdleTracksWhenMoved(p);
    }
    // Checked even if the playhead has not moved, since it may already stand at the stop point.
    reachStopPoint(p);
}

// Ends or loops the selection once p has reached its end. Returns true if it did, so the caller
// starts nothing further.
bool PlayerNotifier::reachStopPoint(Samples p) {
    if (!selectionEnd_ || p < *selectionEnd_)
        return false;
    // Cleared first, because stop and play run on their own: another report arriving before they
    // finish must not trigger this again.
    selectionEnd_.reset();
    if (value().loop && selectionStart_ && project_) {
        // Armed again for the next round of the loop.
        selectionEnd_ = loopEnd_;
        // A gap clock left running would push the playhead on from the old position.
        cancelGapTimer();
        setPlayhead(*selectionStart_);
        fireAndForget(play(track_, *project_));
    } else {
        fireAndForget(stop());
    }
    return true;
}

void PlayerNotifier::onPrimaryCompleted() {
    if (value().isPlaying && primaryGeneration_ == generation_)
        fireAndForget(handlePrimaryClipEnd());
}

// Decides what follows the primary's clip: the next clip at once, a clock across the gap, a jump
// back to the loop start, or a free run past the end.
QCoro::Task<> PlayerNotifier::handlePrimaryClipEnd() {
    // An end reported while a restart is under way is dropped here; continueOnPrimary() and
    // restartAtGapTarget() check for a completed state afterwards to make up for it.
    if (restarting_ || seekPending_)
        co_return;
    if (!project_) {
        co_await stop();
        co_return;
    }
    if (!primaryStart_ || !primaryDuration_)
        co_return;
    const std::uint64_t g = generation_;
    const Samples e = *primaryStart_ + *primaryDuration_;
    // A copy, since project_ may be replaced during the waits below.
    const Project project = *project_;

    // The primary track's next clip, unless another track's begins earlier.
    std::optional<TrackClip> next;
    // With the end at 5000 and this track's next clip at 6000, another track's clip at 5500 takes
    // over; on equal starts the primary track keeps the primary.
    if (track_) {
        const Track* current = findTrack(project, track_->id());
        if (current) {
            if (const std::optional<PlacedClip> clip = findNextClipOnTrack(*current, e, project))
                next = TrackClip{*current, *clip};
        }
    }
    const std::optional<TrackClip> onTimeline = nextClipOnTimeline(project, e);
    if (onTimeline &&
        (!next || onTimeline->clip.timelineStartSamples < next->clip.timelineStartSamples))
        next = onTimeline;

    if (!next) {
        if (slots_.empty()) {
            if (!value().loop || !selectionStart_) {
                runOutFreely(e);
            } else {
                selectionEnd_ = loopEnd_;
                co_await seek(*selectionStart_);
            }
        } else {
            // The remaining slots play on while the clock moves the playhead;
            // maybeFinishAfterSlots() needs the primary gone before it acts on the last of them.
            forgetPrimary();
            runOutFreely(e);
        }
        co_return;
    }

    // The slot entry is removed before the wait, so a completion reported for it meanwhile finds
    // nothing in onSlotCompleted().
    if (!track_ || next->track.id() != track_->id()) {
        // Promotion: the track already sounding across e continues on the primary.
        if (takeSlot(next->track.id())) {
            logFailure("stopSlot", co_await service_->stopSlot(next->track.id().text()));
            if (generation_ != g)
                co_return;
        }
        // Set even when a gap comes first: restartAtGapTarget() reads the track for the next clip
        // from track_.
        track_ = next->track;
    }
    const Samples start = next->clip.timelineStartSamples;
    if (skipSilence() || start - e < 2) {
        // With e = 5000, a clip that began at 4200 keeps the playhead at 5000 and is entered 800
        // samples in. If silence is skipped, a clip at 7000 moves the playhead to 7000.
        const Samples q = start - e >= 2 ? start : e;
        setPlayhead(q);
        co_await continueOnPrimary(next->clip, project, next->track, q, g);
        co_return;
    }
    // Only the primary pauses here; slots go on sounding across the gap.
    startSoftwareClock(GapKind::primaryOnly, e, next);
}

void PlayerNotifier::onSlotCompleted(const QString& slotId) {
    if (!value().isPlaying)
        return;
    const TrackId id(slotId);
    // Empty if the slot was given up earlier, for instance by a promotion, so a late completion
    // does nothing.
    const std::optional<SlotState> slot = takeSlot(id);
    if (!slot || !project_)
        return;
    const Project& project = *project_;
    const Track* track = findTrack(project, id);
    if (!track)
        return;
    const Samples p = value().playheadSample;
    const Samples e = slot->timelineStart + slot->durationSamples;
    const std::optional<PlacedClip> under = findClipContaining(*track, p, project);
    // The playhead may lag a little and still stand in the clip that just ended; comparing starts
    // keeps that clip from being played again.
    if (under && under->timelineStartSamples != slot->timelineStart) {
        fireAndForget(startSlot(*track, *under, p, project));
        return;
    }
    const std::optional<PlacedClip> next = findNextClipOnTrack(*track, e, project);
    // A close successor starts at once from its first sample, without waiting for the playhead to
    // reach it.
    if (next && next->timelineStartSamples - e <= slotSuccessorSamples) {
        fireAndForget(startSlot(*track, *next, next->timelineStartSamples, project));
        return;
    }
    // A later clip of the track starts when the idle-track scan finds the playhead in it.
    maybeFinishAfterSlots();
}

// Acts only once neither a slot nor a primary is left. It then loops, plays on from the next clip,
// or lets the playhead run out.
void PlayerNotifier::maybeFinishAfterSlots() {
    if (!value().isPlaying || !slots_.empty() || primaryStart_ || !project_)
        return;
    if (value().loop && selectionStart_ && track_) {
        selectionEnd_ = loopEnd_;
        setPlayhead(*selectionStart_);
        fireAndForget(play(track_, *project_));
        return;
    }
    const std::optional<TrackClip> next = nextClipOnTimeline(*project_, value().playheadSample);
    if (!next)
        runOutFreely(value().playheadSample);
    else
        fireAndForget(play(next->track, *project_));
}

// Moves the playhead by time while no primary clip drives it. isPlaying stays true, so a gap looks
// like ordinary playback to the views.
void PlayerNotifier::startSoftwareClock(GapKind kind, Samples from, std::optional<TrackClip> next) {
    cancelGapTimer();
    const std::uint64_t g = generation_;
    update({.playheadSample = from, .isPlaying = true});
    // Ticks derive the playhead from this start time instead of adding steps, so late or lost
    // ticks cause no drift. From 48000, 250 ms at 48000 samples a second gives 60000.
    const std::chrono::microseconds startedAt = clock_.now();
    gapTimer_ = clock_.periodic(softwareClockTick, [this, kind, from, startedAt, g, next] {
        onSoftwareClockTick(kind, from, startedAt, g, next);
    });
}

void PlayerNotifier::onSoftwareClockTick(GapKind kind, Samples from,
                                         std::chrono::microseconds startedAt,
                                         std::uint64_t generation,
                                         const std::optional<TrackClip>& next) {
    // A newer command has taken over, so this clock must not touch the playhead any more.
    if (generation_ != generation) {
        cancelGapTimer();
        return;
    }
    const Samples p = from + samplesAt((clock_.now() - startedAt).count());
    // A free run has no target and ticks on until it is cancelled or reaches the stop point.
    if (kind == GapKind::runOut || !next || p < next->clip.timelineStartSamples) {
        setPlayhead(p);
        scanIdleTracksWhenMoved(p);
        // A selection ending in a gap or past the last clip ends here too.
        reachStopPoint(p);
        return;
    }
    // `next` lives in the callback owned by the timer dropped here and is still read below. That
    // works because both clocks keep a running callback alive: QtTimer deletes its timer later,
    // VirtualClock calls a copy.
    cancelGapTimer();
    // The clip's exact start, not p: a tick landing at 50300 for a clip at 50000 would otherwise
    // cut off its first 300 samples.
    setPlayhead(next->clip.timelineStartSamples);
    // When the gap crossed the stop point, the selection ends instead of the next clip starting.
    if (reachStopPoint(next->clip.timelineStartSamples))
        return;
    fireAndForget(restartAtGapTarget(kind, *next, generation));
}

// After a gap on all tracks, primary and slots are chosen afresh at the target. After a gap on the
// primary alone, only the primary is started, so slots already sounding are not disturbed.
QCoro::Task<> PlayerNotifier::restartAtGapTarget(GapKind kind, TrackClip next,
                                                 std::uint64_t generation) {
    const Samples target = next.clip.timelineStartSamples;
    if (kind == GapKind::allTracks) {
        if (!project_)
            co_return;
        restarting_ = true;
        co_await startMultiTrackPlayback(target, *project_, track_);
        restarting_ = false;
        // Catches a clip that ended while restarting_ was holding back its completion.
        if (generation_ == generation &&
            service_->processingState() == TarvoProcessingState::completed)
            co_await handlePrimaryClipEnd();
        co_return;
    }
    if (!project_ || !track_)
        co_return;
    co_await continueOnPrimary(next.clip, *project_, *track_, target, generation);
}

// Puts a clip on the primary while other tracks play on. `at` is the playhead position, used for
// the scan and for the way on if the clip is unplayable.
QCoro::Task<> PlayerNotifier::continueOnPrimary(PlacedClip clip, Project project, Track track,
                                                Samples at, std::uint64_t generation) {
    restarting_ = true;
    const PrimaryStart started = co_await playClipOnPrimary(clip, project, std::move(track));
    // Cleared before the generation check, since leaving early with it set would block later clip
    // ends.
    restarting_ = false;
    if (generation_ != generation)
        co_return;
    if (started == PrimaryStart::unplayable) {
        continueWithoutPrimary(at, project);
        co_return;
    }
    ++stats_.scansOnClipChange;
    // Scans at once, whatever the movement bucket, because the change of clip may have left a
    // track with a clip here idle.
    scanIdleTracks(at, project);
    // A clip shorter than the start took has ended already.
    if (service_->processingState() == TarvoProcessingState::completed)
        co_await handlePrimaryClipEnd();
}

void PlayerNotifier::runOutFreely(Samples from) {
    startSoftwareClock(GapKind::runOut, from, std::nullopt);
}

void PlayerNotifier::cancelGapTimer() {
    // Dropping the handle is what cancels the timer; with none running this does nothing.
    gapTimer_.reset();
}

} // namespace mirelo
