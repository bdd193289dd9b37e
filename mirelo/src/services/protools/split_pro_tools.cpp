// The split run's Pro Tools operations through the application's Pro Tools service.

#include "services/protools/organize_run.h"
#include "services/protools/split_engine.h"

#include <QCoroTimer>

namespace mirelo {

namespace {

// Keeps order and duplicates, so the answer lists exactly what the service named.
QStringList texts(const std::vector<std::string>& names) {
    QStringList out;
    for (const std::string& name : names)
        out << text(name);
    return out;
}

// The opposite direction of texts, for calls that take standard strings; the order is kept, which
// reorderTracks depends on.
std::vector<std::string> strings(const QStringList& names) {
    std::vector<std::string> out;
    for (const QString& name : names)
        out.push_back(name.toStdString());
    return out;
}

// Translates between the run's Qt types and the service's standard ones and holds no session state
// of its own. Some operations ask the service for a connection on each call and use its client;
// the others go through the service's own methods.
class ServiceSplitProTools final : public SplitProTools {
public:
    ServiceSplitProTools(PstlService& pstl, SplitPause pause)
        : pstl_(pstl), pause_(std::move(pause)) {}

    QCoro::Task<bool> healthCheck(int tries) override { return pstl_.healthCheck(tries); }
    // A missing or non-text "session_path" yields an empty string and raises nothing, so callers
    // have to treat empty as unknown. Failures to connect or to get the session info still raise.
    QCoro::Task<QString> sessionPath() override {
        const auto client = co_await pstl_.startConnection();
        const OrderedJson info = co_await client->getSessionInfo();
        const auto path = info.find("session_path");
        // The end test comes first because the iterator may not be dereferenced when the key is
        // absent.
        co_return path != info.end() && path->is_string() ? text(path->get<std::string>()).trimmed()
                                                          : QString();
    }
    QCoro::Task<void> createSession(QString name, QString folder) override {
        // The connection is held in a local, which keeps the client alive until the awaited call
        // has finished.
        const auto client = co_await pstl_.startConnection();
        co_await client->createSession(name.toStdString(), folder.toStdString());
    }
    QCoro::Task<void> openSession(QString path) override {
        const auto client = co_await pstl_.startConnection();
        co_await client->openSession(path.toStdString());
    }
    QCoro::Task<void> closeSession() override {
        const auto client = co_await pstl_.startConnection();
        co_await client->closeSession();
    }
    // Passing true limits the answer to audio tracks. The finishing steps use this list, so other
    // kinds of track are neither deleted nor routed by them.
    QCoro::Task<QStringList> audioTrackNames() override {
        QStringList names;
        for (const ProToolsTrack& t : co_await pstl_.getProToolsTracks(true))
            names << text(t.name);
        co_return names;
    }
    // Passing false widens the answer beyond audio. The manifest import needs this wider list
    // because a new track's name can clash with that of any track.
    QCoro::Task<QStringList> trackNames() override {
        QStringList names;
        for (const ProToolsTrack& t : co_await pstl_.getProToolsTracks(false))
            names << text(t.name);
        co_return names;
    }
    QCoro::Task<std::optional<TimecodeInfo>> sessionTimecodeInfo() override {
        return pstl_.getSessionTimecodeInfo();
    }
    QCoro::Task<std::optional<Samples>> sessionStartSamples(int sampleRate, double fps) override {
        return pstl_.getSessionStartSamples(sampleRate, fps);
    }
    QCoro::Task<void> createImportMarker(QString name, QString timecode) override {
        return pstl_.createImportMarker(name.toStdString(), timecode.toStdString());
    }
    QCoro::Task<bool> importTemplateSessionAtTop(QString templatePath) override {
        return pstl_.importTemplateSessionAtTop(templatePath.toStdString());
    }
    // An empty answer means that each track now exists. Names in it are compared with the wanted
    // names by the caller, so they must come back unchanged.
    QCoro::Task<QStringList> prepareTracks(std::vector<WantedTrack> tracks) override {
        co_return texts(co_await pstl_.prepareSessionTracksToMatch(std::move(tracks)));
    }
    // The service's answer is dropped; the run learns of a failed import only through an
    // exception.
    QCoro::Task<void> importSessionData(QString path, SessionData options) override {
        (void)co_await pstl_.importSessionData(path.toStdString(), std::move(options));
    }
    QCoro::Task<void> applyClipMovements(QList<ClipMovement> movements, Project project) override {
        (void)co_await pstl_.applyClipMovements(std::move(movements), std::move(project), true);
    }
    // Through the client, so that a failed selection reaches the run.
    QCoro::Task<void> selectAllClipsOnTrack(QString track) override {
        // The client is asked directly here, while timelineSelection goes through the service.
        const auto client = co_await pstl_.startConnection();
        co_await client->selectAllClipsOnTrack(track.toStdString());
    }
    QCoro::Task<OrderedJson> timelineSelection() override { return pstl_.getTimelineSelection(); }
    QCoro::Task<void> spot(QString samplePosition) override {
        return pstl_.spot(samplePosition.toStdString());
    }
    QCoro::Task<void> combineStereoTracks(Project project, CategorySet categories,
                                          QList<ProjectStereoPair> explicitPairs) override {
        (void)co_await pstl_.combineStereoTracks(std::move(project), std::move(categories),
                                                 std::move(explicitPairs));
    }
    // The answer holds what survived, not what was deleted; an empty list is full success.
    QCoro::Task<QStringList> deleteTracksByName(QStringList names) override {
        co_return texts(co_await pstl_.deleteTracksByName(strings(names)));
    }
    // The answer is dropped, so only an exception shows the run that the order was not applied.
    QCoro::Task<void> reorderTracks(QStringList order) override {
        (void)co_await pstl_.reorderTracksInProTools(strings(order));
    }
    QCoro::Task<void>
    applyTemplateMatching(std::vector<std::pair<QString, QString>> routing) override {
        // The pairs are converted one for one, in order, with the live track first and the
        // template track second.
        std::vector<std::pair<std::string, std::string>> routes;
        for (const auto& [from, to] : routing)
            routes.emplace_back(from.toStdString(), to.toStdString());
        co_await pstl_.applyTemplateMatching(std::move(routes));
    }
    // Track names are converted and the work is handed to the organize run's own group colouring,
    // so both runs colour in the same way. This class only supplies how to wait between its
    // actions.
    QCoro::Task<void> colorTracks(std::vector<std::pair<QString, ProToolsColor>> colors) override {
        std::vector<std::pair<std::string, ProToolsColor>> named;
        for (const auto& [name, color] : colors)
            named.emplace_back(name.toStdString(), color);
        // The waiting function captures this, so the object has to live until the colouring has
        // ended; awaiting it here keeps the call open for that long.
        co_await OrganizeRun::colorTracksInGroups(
            pstl_, std::move(named), [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
                // An empty pause_ must not be called, as an empty std::function throws. A real
                // timer takes its place.
                if (pause_)
                    co_await pause_(wait);
                else
                    co_await QCoro::sleepFor(wait);
            });
    }
    // Pro Tools refuses a rename by answering nothing; the run logs that like a failure.
    QCoro::Task<void> renameTrack(QString from, QString to) override {
        std::string current = from.toStdString();
        std::string wanted = to.toStdString();
        // The service signals a refusal by its return value, not by raising. Turning it into an
        // exception lets colorAndNameTracks handle it in the same guard as a lost connection and
        // go on to the next track.
        const bool renamed = co_await pstl_.renameTracks(std::move(current), std::move(wanted));
        if (!renamed)
            throw std::runtime_error("Pro Tools refused the new name");
    }

private:
    // A reference without ownership: it is used by each operation, so the service has to outlive
    // this object and any task still running.
    PstlService& pstl_;
    SplitPause pause_;
};

} // namespace

// Callers see only the interface, which lets the run work with another implementation. Leaving
// pause at its default makes colouring wait on the real timer.
std::unique_ptr<SplitProTools> splitProToolsOf(PstlService& pstl, SplitPause pause) {
    return std::make_unique<ServiceSplitProTools>(pstl, std::move(pause));
}

} // namespace mirelo
