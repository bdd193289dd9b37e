// The application's player with a recorder in front: every call the timeline's controls, keys
// and clip panel make is written down in order ("seek 48000", "play Dialog") and then carried
// out by the real player on the silent output.
#pragma once

#include "services/playback/player_notifier.h"
#include "ui/timeline/player_commands.h"

#include <QCoroTask>
#include <QMap>
#include <QStringList>

#include <utility>

namespace mirelo::testing_support {

inline constexpr int transportRate = 48000;

inline Samples seconds(double value) {
    return Samples(value * transportRate);
}

// Three tracks over 40 s: "Dialog" with five-second clips at 10 s and 30 s, "Effects" with one
// at 5 s, "Spare" without clips.
inline Project transportProject() {
    ProjectFields fields;
    fields.name = QStringLiteral("Transport");
    const auto track = [&](const char* name, Category category,
                           std::initializer_list<double> starts) {
        TrackOptions options;
        for (const double start : starts) {
            auto clip = std::make_shared<Clip>(
                QStringLiteral("/audio/%1-%2.wav").arg(QLatin1String(name)).arg(start),
                QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(start), seconds(5),
                MediaType::audio, 1);
            fields.clips.insert(clip->id(), clip);
            options.clips.append({clip->id(), seconds(start)});
        }
        fields.tracks.append(
            Track(QString::fromLatin1(name), category, MediaType::audio, 1, std::move(options)));
    };
    track("Dialog", Category::speech, {10, 30});
    track("Effects", Category::sfx, {5});
    track("Spare", Category::others, {});
    fields.durationSamples = seconds(40);
    return Project(std::move(fields));
}

// Stops the real player if it plays, moves its playhead and, when asked, plays the project's
// first track from there: where a case of the transport's tests starts.
inline void placePlayer(PlayerNotifier& player, const Project& project, Samples playhead,
                        bool playing) {
    if (player.value().isPlaying)
        QCoro::waitFor(player.stop());
    QCoro::waitFor(player.seek(playhead));
    if (playing)
        QCoro::waitFor(player.play(project.tracks().at(0), project));
}

class RecordingPlayer : public PlayerNotifierCommands {
public:
    explicit RecordingPlayer(PlayerNotifier& player) : PlayerNotifierCommands(player) {}

    // The calls since the last take.
    QStringList take() { return std::exchange(calls_, {}); }

    QCoro::Task<> play(std::optional<Track> track, Project project) override {
        record(QStringLiteral("play ") + nameOf(track));
        return PlayerNotifierCommands::play(std::move(track), std::move(project));
    }
    QCoro::Task<> pause() override {
        record(QStringLiteral("pause"));
        return PlayerNotifierCommands::pause();
    }
    QCoro::Task<> stop() override {
        record(QStringLiteral("stop"));
        return PlayerNotifierCommands::stop();
    }
    QCoro::Task<> seek(Samples sample) override {
        record(QStringLiteral("seek %1").arg(sample));
        return PlayerNotifierCommands::seek(sample);
    }
    QCoro::Task<> playSelection(Samples start, Samples end, Project project,
                                std::optional<Track> track) override {
        record(QStringLiteral("playSelection %1 %2 ").arg(start).arg(end) + nameOf(track));
        return PlayerNotifierCommands::playSelection(start, end, std::move(project),
                                                     std::move(track));
    }
    void clearSelectionEnd() override {
        record(QStringLiteral("clearSelectionEnd"));
        PlayerNotifierCommands::clearSelectionEnd();
    }
    void schedulePreviewStop(Samples lengthSamples) override {
        record(QStringLiteral("schedulePreviewStop %1").arg(lengthSamples));
        PlayerNotifierCommands::schedulePreviewStop(lengthSamples);
    }
    void toggleSoloFor(const TrackId& trackId, const QList<TrackId>& ids) override {
        record(QStringLiteral("toggleSoloFor ") + names(trackId, ids));
        PlayerNotifierCommands::toggleSoloFor(trackId, ids);
    }
    void toggleMuteFor(const TrackId& trackId, const QList<TrackId>& ids) override {
        record(QStringLiteral("toggleMuteFor ") + names(trackId, ids));
        PlayerNotifierCommands::toggleMuteFor(trackId, ids);
    }
    void toggleSolo(const TrackId& trackId) override {
        record(QStringLiteral("toggleSolo ") + nameOf(trackId));
        PlayerNotifierCommands::toggleSolo(trackId);
    }
    void clearAllSolos() override {
        record(QStringLiteral("clearAllSolos"));
        PlayerNotifierCommands::clearAllSolos();
    }
    void setLooper(bool on) override {
        record(QStringLiteral("setLooper ") + flag(on));
        PlayerNotifierCommands::setLooper(on);
    }
    void setMove(bool on) override {
        record(QStringLiteral("setMove ") + flag(on));
        PlayerNotifierCommands::setMove(on);
    }

    // Names the tracks of `project` in the log instead of their ids.
    void nameTracksOf(const Project& project) {
        for (const Track& track : project.tracks())
            trackNames_.insert(track.id(), track.name());
    }

private:
    void record(const QString& call) { calls_.append(call); }
    static QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
    QString nameOf(const TrackId& id) const { return trackNames_.value(id, QStringLiteral("?")); }
    QString nameOf(const std::optional<Track>& track) const {
        return track ? track->name() : QStringLiteral("-");
    }
    QString names(const TrackId& first, const QList<TrackId>& ids) const {
        QStringList all;
        for (const TrackId& id : ids)
            all.append(nameOf(id));
        return nameOf(first) + QStringLiteral(" [") + all.join(u',') + u']';
    }

    QStringList calls_;
    QMap<TrackId, QString> trackNames_;
};

} // namespace mirelo::testing_support
