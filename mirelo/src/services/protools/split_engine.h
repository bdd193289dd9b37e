// The split run: a classified project becomes one Pro Tools session per output of the splitter.
// Each output gets a pass that creates, opens or reuses its session, prepares and imports the
// tracks, replays the clip movements of its categories, combines stereo pairs, removes the
// other categories' tracks, orders, matches, colours and names what is left. From an AAF with
// two or more outputs that are not existing sessions the run forks: one master session with
// every category is built and saved, its folder copied once per output, and each copy trimmed
// to its own categories. Failures are texts in the result; only the pre-checks end a run early.
#pragma once

#include "core/model/color.h"
#include "core/splitter/split_steps.h"
#include "core/support/print.h"
#include "services/process/session_folder_commands.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace mirelo {

// The fixed waits of a run; tests hand in one that does not wait.
using SplitPause = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

// ---- The pass plan, worked out before Pro Tools is touched.
enum class SplitPassKind {
    full,   // one output built completely in its own session
    master, // the shared session of a fork run, with every category
    tail,   // an output that reopens its copy of the master and only finishes it
};

struct SplitPass {
    CategorySet include;
    SplitPassKind kind = SplitPassKind::full;
    OutputSession out;
};

// The outputs in the order they are built: the one targeting the current session first, the
// others as given.
QList<OutputSession> splitRunOrder(const QList<OutputSession>& outputs);
// Passes for the outputs in run order: with two or more outputs that may fork (from an AAF, not
// an existing session) one master, a tail per fork output and a full pass per existing-session
// output; otherwise one full pass per output.
QList<SplitPass> planSplitPasses(const QList<OutputSession>& runOrder, bool fromAaf,
                                 const Project& project);
// "Reel1_DX (2/4)", "Reel1_DX [master] (1/4)".
QString splitPassLabel(const SplitPass& pass, int index, int count);
// "fork mode: 1 master + t category tail(s)[ + f full run(s)]"; none outside fork mode.
std::optional<QString> forkModeLine(const QList<SplitPass>& passes);
// The AAF track renames that keep the project's de-duplicated names ("Dialog.1") through the
// import; empty unless two names are the same once their "." and digits are taken off.
QMap<QString, QString> duplicateNameRenames(const QStringList& originalTrackNames);

// ---- What the finishing steps decide from names alone.
// Tracks of other categories that may be deleted from an output's session: the session's live
// names that belong to out-of-scope content (also as a pair's base and its " (Stereo)" and
// " (Mono)" forms) or are staging tracks, never one in-scope content owns nor one that was in
// the session before the import.
struct SplitDeletion {
    QStringList candidates;
    QStringList owned;      // live out-of-scope names that in-scope content owns: kept, logged
    QStringList collisions; // names that were in the session before the import: kept, an error
};
SplitDeletion splitDeletionCandidates(const Project& project, const CategorySet& include,
                                      const ImportSettings& settings, const QStringList& live,
                                      const QStringList& preImport, const QStringList& staging);
// The in-scope tracks' order after stereo combining: a left and right pair of the stereo scope
// once under its base, every other track under its name, no name twice.
QStringList splitOrderList(const QList<Track>& inScope, const CategorySet& stereoScope);
// Live session track -> template track for the in-scope tracks whose clips name a template
// track, found under the track's name, Pro Tools name, their naming-style forms or a pair's
// base; the tracks with none or not found are the unmatched.
struct SplitRoutings {
    std::vector<std::pair<QString, QString>> routes;
    QStringList unmatched;
};
SplitRoutings splitTemplateRoutings(const Project& project, const QList<Track>& inScope,
                                    const CategorySet& stereoScope, const ImportSettings& settings,
                                    const QStringList& live);

// ---- The Pro Tools operations of a run. Failures are raised unless said otherwise.
class SplitProTools {
public:
    virtual ~SplitProTools() = default;
    // Never raises.
    virtual QCoro::Task<bool> healthCheck(int tries) = 0;
    // The open session's "session_path", trimmed.
    virtual QCoro::Task<QString> sessionPath() = 0;
    virtual QCoro::Task<void> createSession(QString name, QString folder) = 0;
    virtual QCoro::Task<void> openSession(QString path) = 0;
    // Saves the open session and closes it.
    virtual QCoro::Task<void> closeSession() = 0;
    virtual QCoro::Task<QStringList> audioTrackNames() = 0;
    // Audio and every other track but folders that hold no audio.
    virtual QCoro::Task<QStringList> trackNames() = 0;
    // The session's timecode rate; none when it is not recognised.
    virtual QCoro::Task<std::optional<TimecodeInfo>> sessionTimecodeInfo() = 0;
    // The session's start at that rate; none when it cannot be read.
    virtual QCoro::Task<std::optional<Samples>> sessionStartSamples(int sampleRate, double fps) = 0;
    // Never raises.
    virtual QCoro::Task<void> createImportMarker(QString name, QString timecode) = 0;
    // False on any failure.
    virtual QCoro::Task<bool> importTemplateSessionAtTop(QString templatePath) = 0;
    // Creates the listed tracks the session lacks; the names that could not be created.
    virtual QCoro::Task<QStringList> prepareTracks(std::vector<WantedTrack> tracks) = 0;
    virtual QCoro::Task<void> importSessionData(QString path, SessionData options) = 0;
    // Leaves the track order alone.
    virtual QCoro::Task<void> applyClipMovements(QList<ClipMovement> movements,
                                                 Project project) = 0;
    virtual QCoro::Task<void> selectAllClipsOnTrack(QString track) = 0;
    virtual QCoro::Task<OrderedJson> timelineSelection() = 0;
    // A failure is only logged.
    virtual QCoro::Task<void> spot(QString samplePosition) = 0;
    virtual QCoro::Task<void> combineStereoTracks(Project project, CategorySet categories,
                                                  QList<ProjectStereoPair> explicitPairs) = 0;
    // The names still present afterwards.
    virtual QCoro::Task<QStringList> deleteTracksByName(QStringList names) = 0;
    virtual QCoro::Task<void> reorderTracks(QStringList order) = 0;
    virtual QCoro::Task<void> applyTemplateMatching(std::vector<std::pair<QString, QString>>) = 0;
    // Through the colour palette, colour group by colour group.
    virtual QCoro::Task<void> colorTracks(std::vector<std::pair<QString, ProToolsColor>>) = 0;
    virtual QCoro::Task<void> renameTrack(QString from, QString to) = 0;
};

// The operations through the application's Pro Tools service, which must outlive them.
std::unique_ptr<SplitProTools> splitProToolsOf(PstlService& pstl, SplitPause pause = {});

struct SplitEnginePartners {
    SplitProTools& proTools;
    // The AAF service's copy of an AAF with renamed tracks (track index in decimal -> name).
    std::function<QCoro::Task<RenameResult>(QString aafPath, QMap<QString, QString> renames)>
        renameTracksForImport;
    PrintFn print = printToStdout;
    // The fixed waits; empty: a timer.
    SplitPause pause = {};
    MediaWaitClock mediaClock = MediaWaitClock::real();
    // Copies a saved master session folder; empty: forkSessionCopy.
    std::function<QCoro::Task<Result<QString>>(QString masterFolder, QString masterName,
                                               QString newName, QString parentFolder)>
        forkCopy = {};
};

class SplitEngine {
public:
    static constexpr auto logPrefix = "[SplitEngine] ";

    // One run over every output; the error texts, empty when every pass succeeded.
    static QCoro::Task<QStringList> run(SplitInputs inputs, SplitEnginePartners partners);

    // The splitter screen's run through the application's Pro Tools service and AAF service,
    // both of which must outlive it.
    static SplitFunction function(PstlService& pstl, AafServerService& aaf,
                                  PrintFn print = printToStdout);
};

} // namespace mirelo
