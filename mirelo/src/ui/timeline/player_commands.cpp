/*
 * Passes each command on to the application's player and returns the player's own task, so the
 * caller decides whether to await it or let it run. The adapter holds only a reference, so the
 * player must outlive it. Clip jumps are built on the interface alone and therefore work with any
 * implementation of it.
 */
#include "ui/timeline/player_commands.h"

#include "core/support/detached_task.h"
#include "services/playback/player_notifier.h"

namespace mirelo {

Notifier<Player>& PlayerNotifierCommands::state() {
    return player_;
}

QCoro::Task<> PlayerNotifierCommands::play(std::optional<Track> track, Project project) {
    return player_.play(std::move(track), std::move(project));
}

QCoro::Task<> PlayerNotifierCommands::pause() {
    return player_.pause();
}

QCoro::Task<> PlayerNotifierCommands::stop() {
    return player_.stop();
}

QCoro::Task<> PlayerNotifierCommands::seek(Samples sample) {
    return player_.seek(sample);
}

QCoro::Task<> PlayerNotifierCommands::playSelection(Samples start, Samples end, Project project,
                                                    std::optional<Track> track) {
    return player_.playSelection(start, end, std::move(project), std::move(track));
}

void PlayerNotifierCommands::clearSelectionEnd() {
    player_.clearSelectionEnd();
}

void PlayerNotifierCommands::schedulePreviewStop(Samples lengthSamples) {
    player_.schedulePreviewStop(lengthSamples);
}

void PlayerNotifierCommands::toggleSoloFor(const TrackId& trackId, const QList<TrackId>& ids) {
    player_.toggleSoloFor(trackId, ids);
}

void PlayerNotifierCommands::toggleMuteFor(const TrackId& trackId, const QList<TrackId>& ids) {
    player_.toggleMuteFor(trackId, ids);
}

void PlayerNotifierCommands::toggleSolo(const TrackId& trackId) {
    player_.toggleSolo(trackId);
}

void PlayerNotifierCommands::clearAllSolos() {
    player_.clearAllSolos();
}

void PlayerNotifierCommands::setLooper(bool on) {
    player_.setLooper(on);
}

void PlayerNotifierCommands::setMove(bool on) {
    player_.setMove(on);
}

void startClipJump(std::shared_ptr<PlayerCommands> player, Track track, Project project,
                   JumpDirection direction) {
    const Player& now = player->state().value();
    // Copied before the seek starts, because `now` refers to live state that may have changed by
    // the time the seek is done.
    const bool wasPlaying = now.isPlaying;
    const auto target =
        clipJumpTarget(track, project, now.playheadSample, now.sampleRate, direction);
    if (!target)
        return;
    // The task can outlast this call, so it takes the player, track and project along instead of
    // referring to the parameters. Play waits for the seek, otherwise playback could start from
    // the old playhead.
    fireAndForget([player = std::move(player), track = std::move(track),
                   project = std::move(project), start = target->timelineStartSamples,
                   wasPlaying]() -> QCoro::Task<> {
        co_await player->seek(start);
        if (wasPlaying)
            co_await player->play(track, project);
    });
}

} // namespace mirelo
