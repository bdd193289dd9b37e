// What the timeline's transport controls, its keyboard handler and the clip panel ask of the
// player, and the state they read. The application's player stands behind it; a test puts a
// recorder in front of that player to see which calls a tap or a key made, and in what order.
#pragma once

#include "core/model/project.h"
#include "core/operations/clip_navigation.h"
#include "core/state/notifier.h"
#include "services/playback/player.h"

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace mirelo {

class PlayerNotifier;

class PlayerCommands {
public:
    virtual ~PlayerCommands() = default;

    // The playback state the commands change; the views watch it.
    virtual Notifier<Player>& state() = 0;

    virtual QCoro::Task<> play(std::optional<Track> track, Project project) = 0;
    virtual QCoro::Task<> pause() = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(Samples sample) = 0;
    virtual QCoro::Task<> playSelection(Samples start, Samples end, Project project,
                                        std::optional<Track> track) = 0;
    virtual void clearSelectionEnd() = 0;
    virtual void schedulePreviewStop(Samples lengthSamples) = 0;
    virtual void toggleSoloFor(const TrackId& trackId, const QList<TrackId>& ids) = 0;
    virtual void toggleMuteFor(const TrackId& trackId, const QList<TrackId>& ids) = 0;
    virtual void toggleSolo(const TrackId& trackId) = 0;
    virtual void clearAllSolos() = 0;
    virtual void setLooper(bool on) = 0;
    virtual void setMove(bool on) = 0;
};

// The commands carried out by the application's player.
class PlayerNotifierCommands : public PlayerCommands {
public:
    explicit PlayerNotifierCommands(PlayerNotifier& player) : player_(player) {}

    Notifier<Player>& state() override;
    QCoro::Task<> play(std::optional<Track> track, Project project) override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(Samples sample) override;
    QCoro::Task<> playSelection(Samples start, Samples end, Project project,
                                std::optional<Track> track) override;
    void clearSelectionEnd() override;
    void schedulePreviewStop(Samples lengthSamples) override;
    void toggleSoloFor(const TrackId& trackId, const QList<TrackId>& ids) override;
    void toggleMuteFor(const TrackId& trackId, const QList<TrackId>& ids) override;
    void toggleSolo(const TrackId& trackId) override;
    void clearAllSolos() override;
    void setLooper(bool on) override;
    void setMove(bool on) override;

private:
    PlayerNotifier& player_;
};

// Previous and next clip, from the buttons and the keys alike: takes the playhead and whether
// playback runs now, seeks to the clip the jump lands on (nothing without one) and, once the
// seek is done, plays on from there with `track` when playback was running.
void startClipJump(std::shared_ptr<PlayerCommands> player, Track track, Project project,
                   JumpDirection direction);

} // namespace mirelo
