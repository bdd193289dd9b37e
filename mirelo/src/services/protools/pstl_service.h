// PstlService is a design name: the Pro Tools scripting service (the spelling is kept).
// The application's entry to Pro Tools: one shared PTSL client, made, checked and replaced
// here, and the read-only questions asked about the open session.
#pragma once

#include "core/model/session_data.h"
#include "ptsl_client.h"
#include "session_text_parser.h"
#include "ui_automation.h"

#include "core/model/categories.h"
#include "core/model/clip_movement.h"
#include "core/model/project.h"
#include "core/operations/project_utils.h"
#include "services/protools/clip_location.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirelo {

// The session's timecode rate as the rate table reads it.
struct TimecodeInfo {
    bool dropFrame = false;
    double fps = 0;
    std::string raw; // the rate text Pro Tools gave
    friend bool operator==(const TimecodeInfo&, const TimecodeInfo&) = default;
};

// Frames per second of a timecode rate text ("STCR_Fps2997Drop", "30"), none when its digits
// match no known rate.
std::optional<TimecodeInfo> timecodeInfoOfRate(std::string_view rateText);

// "HH:MM:SS:FF" (";" also accepted, as drop-frame labels are written) at `sampleRate` and
// `fps`: sampleRate x (whole seconds) + the frames rounded to samples. A text of other than
// four fields gives 0; a field that does not read counts as 0. Nothing is clamped.
std::int64_t timecodeToSamples(std::string_view timecode, int sampleRate, double fps);

// Where a clip list element's source starts or ends: the "position" of the point, a number
// (fractions dropped) or a decimal text; none otherwise.
std::optional<std::int64_t> clipPointPosition(const OrderedJson& point);

// The two kinds of session template the user can choose: a session file or a Pro Tools
// template file.
enum class TemplateKind { ptx, ptxt };
// "TemplateKind.ptx" / "TemplateKind.ptxt".
std::string templateKindText(TemplateKind kind);

// One track of the open session as the track list gives it.
struct ProToolsTrack {
    std::string name;
    int channels = 0;                 // from the track's format; 0 when unknown
    std::optional<std::string> color; // Pro Tools' colour text; none when it gives none
    std::string type; // as Pro Tools spells it ("AudioTrack", "TT_Audio" ...); empty when absent
    std::string parentFolderName; // empty when the track is in no folder
    friend bool operator==(const ProToolsTrack&, const ProToolsTrack&) = default;
};

// Renames a track with RenameTargetTrack: true when Pro Tools did, false when it refused (a
// refusal is an error report: the command has no reply body); a failure to reach Pro Tools
// reaches the caller.
QCoro::Task<bool> renamedOrRefused(PtslClient& client, std::string currentName,
                                   std::string newName);

// A track an import needs in the session: 1 channel is mono, any other count stereo.
struct WantedTrack {
    std::string name;
    int channels = 1;
};

// Where a clip starts and ends within its source file, in samples.
struct ClipSourceOffset {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const ClipSourceOffset&, const ClipSourceOffset&) = default;
};
// By clip full name.
using ClipSourceOffsets = std::map<std::string, ClipSourceOffset>;

// The session to import or open for a chosen template; `trackNames` holds the tracks read
// from the session made from a template file, none when a session file was used as it is.
struct TemplateMaterializationResult {
    std::string ptxPath;
    std::optional<std::vector<ProToolsTrack>> trackNames;
};

// A timeline position of a selection reply ("in_time", "out_time"), given as decimal text or as
// a number; none when absent or unreadable.
std::optional<std::int64_t> selectionPoint(const OrderedJson& reply, const char* key);

// The message of a caught failure; "unknown error" when it is not a standard exception.
std::string errorText(std::exception_ptr failure);
// The same, for log lines.
QString failureText(std::exception_ptr failure);
// A text of Pro Tools' or of our own (UTF-8), for log lines.
inline QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// ---- Replaying recorded clip moves in the open session.
// What a replay did with each movement, by its index in the list handed over.
// A moved clip's sample-accurate piece that stayed on its source track: no moving clip on
// that track touches it, so no run took it along.
struct LeftPiece {
    std::size_t movementIndex = 0;
    std::string trackName; // the source track
    std::string clipName;
    Span span;
    friend bool operator==(const LeftPiece&, const LeftPiece&) = default;
};

struct ClipMovementOutcome {
    std::vector<std::size_t> replayed;    // moved, by spot or by cut and paste
    std::vector<SkippedMovement> skipped; // not located or not movable; nothing was tried
    // Among the skipped: the sample-accurate pieces left on their source track, by position.
    std::vector<LeftPiece> leftBehind;
    std::vector<std::size_t> failed; // tried and not moved (or not cleanly)
    // Among the failed: placed on the target, but the source range could not be cleared, so
    // the clip may now exist twice.
    std::vector<std::size_t> duplicated;
    // Replayed or failed movements the session read after the moves does not show on their
    // target; empty when that read failed (see `verified`).
    std::vector<std::size_t> unconfirmed;
    bool verified = false;
    std::size_t spotted = 0; // of the replayed, how many by clip id
};

struct ApplyMovementOptions {
    ExpectedPtPosition expectedPtPosition; // empty: none
    std::optional<Samples> fallbackOffset;
    std::function<void(std::string_view step, bool done)> onStep; // empty: none
};

struct MovementReplay;

class PstlService {
public:
    // What the service is built with; tests point the client at the stand-in, shorten the
    // wait between health-check rounds and keep the log lines.
    struct Settings {
        std::function<PtslClientOptions()> clientOptions = defaultPtslClientOptions;
        std::function<QCoro::Task<void>()> roundWait; // empty: 1 s
        std::function<void(std::string_view)> log;    // empty: standard output
        std::shared_ptr<UiAutomation> ui;             // empty: ScriptAction as it is
        // The short waits between editing steps; empty: sleeps.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
        // The folder cliclick is looked up from (getClickPath); empty: the running program's.
        std::string applicationDir;
        // During an import, the frame-rate alert is looked for with this pause between
        // attempts, for at most this long.
        std::chrono::milliseconds frameRateWatchInterval{300};
        std::chrono::milliseconds frameRateWatchDeadline{180'000};
    };
    PstlService();
    explicit PstlService(Settings settings);
    // Closes the shared client, when one is open.
    ~PstlService();
    PstlService(const PstlService&) = delete;
    PstlService& operator=(const PstlService&) = delete;

    // The user-interface automation the operations use.
    UiAutomation& ui() { return *settings_.ui; }

    QCoro::Task<std::shared_ptr<PtslClient>> startConnection();
    QCoro::Task<void> resetConnection();
    // Resets made since the service was made (diagnostics and tests).
    std::uint64_t resetCount() const { return resets_; }

    QCoro::Task<bool> healthCheck(int rounds);
    QCoro::Task<bool> isProToolsReady();
    QCoro::Task<bool> hasOpenSession();
    QCoro::Task<OrderedJson> getCurrentSession();
    QCoro::Task<bool> openSession(std::string path);

    QCoro::Task<std::optional<TimecodeInfo>> getSessionTimecodeInfo();
    QCoro::Task<std::optional<std::string>> getSessionStartTimecode();
    QCoro::Task<std::optional<std::int64_t>> getSessionStartSamples(int sampleRate, double fps);
    // The session's tracks in Pro Tools' order: with `audioOnly` the audio tracks, else every
    // track but the folders that hold no audio track (at any depth).
    QCoro::Task<std::vector<ProToolsTrack>> getProToolsTracks(bool audioOnly = true);
    // Of every clip whose source start and end read; a later clip of a name replaces an
    // earlier one.
    QCoro::Task<ClipSourceOffsets> getClipSourceOffsets();
    QCoro::Task<SessionInfo> getSessionInfoStructured();

    // Thin calls on the shared client; failures reach the caller. `renameTracks` answers
    // whether Pro Tools took the new name.
    QCoro::Task<bool> renameTracks(std::string currentName, std::string newName);
    QCoro::Task<void> selectTracks(std::vector<std::string> trackNames);
    QCoro::Task<OrderedJson> getTimelineSelection();

    // Small edits of the open session for the runs. Pro Tools needs a moment to apply a
    // selection before the next step (the settings' pause).
    // Empties and deletes each named track (three delete attempts, each checked in the track
    // list); answers the names still in the session afterwards, in the order given. Only a
    // failure to reach Pro Tools at all is raised.
    QCoro::Task<std::vector<std::string>> deleteTracksByName(std::vector<std::string> trackNames);
    // Creates the wanted tracks the session lacks; answers the names that could not be
    // created. Only a failure to reach Pro Tools is raised.
    QCoro::Task<std::vector<std::string>>
    prepareSessionTracksToMatch(std::vector<WantedTrack> wantedTracks);
    // A marker on the main ruler at a timecode text; a failure is only logged.
    QCoro::Task<void> createImportMarker(std::string name, std::string startTimecode);
    // The backup folder with each AAF imported as new tracks, stopping at the first failure;
    // answers whether the backup was made (true for no files: nothing was to be kept).
    QCoro::Task<bool> createBackup(std::vector<std::string> aafPaths);
    // Failures of these two are only logged.
    QCoro::Task<void> selectAllClipsOnTrack(std::string trackName);
    QCoro::Task<void> spot(std::string samplePosition);
    // Puts the edit cursor on the earliest clip of the session so the Edit window shows it;
    // answers that clip's start in samples, none when the session has no clip.
    QCoro::Task<std::optional<std::int64_t>> scrollEditWindowToEarliestClip();
    // ---- Stereo combining: each left and right mono track pair of the given categories
    // becomes one stereo track in the left track's place, named after the pair.
    // Base -> the combined track's final name, in the order the pairs were done.
    using MergedNames = std::vector<std::pair<std::string, std::string>>;
    // Pairs come from the session's names ("_L"/".L" with "_R"/".R", any case, bases compared
    // in their own case) and from `explicitPairs` (stereoPairsFromTracks of the project). A track
    // already named like a base is left alone when `preExistingNames` holds it. No track that still
    // holds clips is ever deleted. The first track list and the session text read are passed on;
    // everything per pair is absorbed and logged.
    QCoro::Task<MergedNames> combineStereoTracks(Project project, std::set<Category> categories,
                                                 QList<ProjectStereoPair> explicitPairs = {},
                                                 std::set<std::string> preExistingNames = {});
    // A stereo audio track `name` inserted before `anchor`, with the track selection cleared
    // first. Failures are passed on.
    QCoro::Task<void> createNewTracksAbove(std::string name, std::string anchor);
    // Selects that one track. Failures are passed on.
    QCoro::Task<void> selectTrack(std::string name);

    // ---- Track reordering with the fewest moves, through scripted context-menu moves.
    struct Move {
        std::string anchor;             // stays; the group is placed against it
        std::vector<std::string> group; // in desired order, never empty
        bool moveAbove = false;         // directly above the anchor, else directly below
        friend bool operator==(const Move&, const Move&) = default;
    };
    // Answers whether the session's order (of the desired names it holds) is right after at
    // most one retry. Pro Tools moves selected tracks in their session order, so a group whose
    // desired order differs is carried as runs that keep it. A failed move is logged and the
    // next follows; a failure to connect or to read the track list is passed on.
    QCoro::Task<bool> reorderTracksInProTools(std::vector<std::string> desired);
    // Every name outside a longest common subsequence of the two orders moves once, in runs
    // placed above the next kept name or, at the end, below the last one.
    static std::vector<Move> computeReorderMoves(const std::vector<std::string>& current,
                                                 const std::vector<std::string>& desired);
    // A longest common subsequence; of several, the table walk's tie rule (step back in `b`)
    // picks one.
    static std::vector<std::string> _lcs(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b);
    // Nothing for an empty group.
    QCoro::Task<void> moveTracksProTools(std::vector<std::string> group, std::string anchor,
                                         bool moveAbove);

    // Session import (pstl_import.cpp). Imports a session file (an AAF) into the open session
    // with the user's options, matching tracks by name; answers Pro Tools' frame-rate alert
    // while the import runs and its missing-files dialog after it succeeded. The result and
    // failures are the client's.
    QCoro::Task<OrderedJson> importSessionData(std::string sessionPath, SessionData options);
    // The options of the client's Import that the session-import options stand for.
    static PtslImportOptions importOptionsOf(const SessionData& options);

    // ---- Session templates (pstl_templates.cpp).
    // Template matching: each session track routed to a template track (session name ->
    // template name; empty template names are dropped) moves its clips onto a duplicate of the
    // template track, is deleted, and gives the duplicate its name. Raises only when the first
    // connection fails, when the track list stays unreadable for ten attempts, or when
    // duplicating fails; everything else is printed and the run goes on.
    QCoro::Task<void>
    applyTemplateMatching(std::vector<std::pair<std::string, std::string>> routing);
    // Cut from the whole timeline of `source`, pasted onto `destination`. When anything after
    // the cut fails, or the clips did not land, they are pasted back onto `source` and the
    // failure is raised.
    QCoro::Task<void> moveAllClipsToTrack(std::string source, std::string destination);
    // Drops the shared connection and opens a new one.
    QCoro::Task<std::shared_ptr<PtslClient>> reconnect();

    // Template materialisation: a session file is used as it is; a template file is made into
    // a session under "<support>/tarvo_templates" once and reused while not older than it.
    static TemplateKind classifyTemplate(std::string_view path);
    QCoro::Task<TemplateMaterializationResult> materializeTemplate(std::string templatePath);
    static bool shouldUseCache(const std::string& templateFile, const std::string& targetFile);
    static std::string targetPtxPathFor(std::string supportFolder, const std::string& name);
    static std::string basenameNoExt(std::string_view path);
    // A fresh name for the folder a template is made in.
    std::string mockFolderName();
    QCoro::Task<bool> waitForSessionOpen(std::string name, std::string path);
    // Paths match when equal or when one ends with the other at a folder boundary; else the
    // names when the open one is not empty.
    static bool sessionMatches(std::string_view openName, std::string_view openPath,
                               std::string_view wantedName, std::string_view wantedPath);
    // Imports the session's tracks as new tracks in front of the first track, through a
    // placeholder track. False after any failure (printed).
    QCoro::Task<bool> importTemplateSessionAtTop(std::string sessionPath);

    // ---- Clip moves. Replays the recorded moves in the open session: target tracks made,
    // tracks reordered unless `skipReorder`, every move located first, then moved by clip id
    // where Pro Tools can, else by cutting and pasting runs of clips, checked by a re-read, and
    // the project's track names applied. Reading the session or the track list and reordering
    // fail the whole call; a failure per move is counted in the outcome.
    QCoro::Task<ClipMovementOutcome> applyClipMovements(QList<ClipMovement> movements,
                                                        Project project, bool skipReorder,
                                                        ApplyMovementOptions options = {});
    // One cut-and-paste of [start, end) from one track to another, retried once.
    QCoro::Task<void> moveClipInProTools(std::string label, std::string source, std::string target,
                                         Samples start, Samples end);
    QCoro::Task<void> moveClip(std::string source, std::string target, Samples start, Samples end);
    // Each span in turn; the first failure ends it (the spans before stay moved).
    QCoro::Task<void> moveClipRangesToTrack(std::string source, std::string target,
                                            std::vector<Span> spans);
    // The clips of [start, end) moved by `offset` along their own track.
    QCoro::Task<void> shiftClipsOnTrack(std::string track, Samples start, Samples end,
                                        Samples offset);
    // Runs the action; on a failure resets the connection, waits 500 ms and runs it once
    // more, whose failure reaches the caller.
    QCoro::Task<void> withRetry(std::function<QCoro::Task<void>()> action, std::string label);
    // Cuts [start, end) from the track.
    QCoro::Task<void> _clearClipRange(std::string track, Samples start, Samples end);

    // The names of a track-list reply, in order; elements without a name are passed over.
    static std::vector<std::string> trackNames(const OrderedJson& trackListReply);

private:
    friend struct MovementReplay;
    void log(const std::string& line) const;
    // The configured wait, else a sleep.
    QCoro::Task<void> pause(std::chrono::milliseconds wait) const;
    // The automation and click tool the track moves use.
    PtslClient::ScriptedUi scriptedUi();
    QCoro::Task<TemplateMaterializationResult> _materializeFromPtxt(std::string path);
    QCoro::Task<TemplateMaterializationResult> _useCachedPtx(std::string target);
    static std::string _ptSessionTemplatesDir();
    QCoro::Task<std::optional<std::string>> _capturePrevSessionPath();

    Settings settings_;
    // The one client of the service; absent at start and after a reset. Only a registered
    // client is ever stored.
    std::shared_ptr<PtslClient> client_;
    std::uint64_t resets_ = 0;
    std::uint32_t folderNames_ = 0; // mock folder names made, to tell two of one moment apart
};

} // namespace mirelo
