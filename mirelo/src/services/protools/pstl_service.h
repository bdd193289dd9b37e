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
#include "services/protools/clip_location.h"
#include "core/operations/project_utils.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <cstdint>
#include <functional>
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

// The session to import or open for a chosen template; `trackNames` holds the tracks read
// from the session made from a template file, none when a session file was used as it is.
struct TemplateMaterializationResult {
    std::string ptxPath;
    std::optional<std::vector<OrderedJson>> trackNames;
};

// The message of a caught failure; "unknown error" when it is not a standard exception.
std::string errorText(std::exception_ptr failure);

// ---- Replaying recorded clip moves in the open session.
// What a replay did with each movement, by its index in the list handed over.
struct ClipMovementOutcome {
    std::vector<std::size_t> replayed;    // moved, by spot or by cut and paste
    std::vector<SkippedMovement> skipped; // not located; nothing was tried
    std::vector<std::size_t> failed;      // tried and not moved (or not cleanly)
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
        std::shared_ptr<UiAutomation> ui;             // empty: AppleScript through osascript
        // The short waits between editing steps; empty: sleeps.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
        // The folder cliclick is looked up from (getClickPath); empty: the running program's.
        std::string applicationDir;
        // During an import, the frame-rate alert is looked for with this pause between
        // attempts, for at most this long.
        std::chrono::milliseconds frameRateWatchInterval{300};
        std::chrono::milliseconds frameRateWatchDeadline{180'000};
    };
    static void configure(Settings settings);
    // The user-interface automation the operations use.
    static UiAutomation& ui();

    static QCoro::Task<std::shared_ptr<PtslClient>> startConnection();
    static QCoro::Task<void> resetConnection();
    // Resets made since the program started (diagnostics and tests).
    static std::uint64_t resetCount();

    static QCoro::Task<bool> healthCheck(int rounds);
    static QCoro::Task<bool> isProToolsReady();
    static QCoro::Task<bool> hasOpenSession();
    static QCoro::Task<OrderedJson> getCurrentSession();
    static QCoro::Task<bool> openSession(std::string path);

    static QCoro::Task<std::optional<TimecodeInfo>> getSessionTimecodeInfo();
    static QCoro::Task<std::optional<std::string>> getSessionStartTimecode();
    static QCoro::Task<std::optional<std::int64_t>> getSessionStartSamples(int sampleRate,
                                                                           double fps);
    // Track entries {"name", "channels", "color", "type", "parent_folder_name"}. Without
    // `audioOnly`, folders that hold no audio track (at any depth) are left out.
    static QCoro::Task<std::vector<OrderedJson>> getProToolsTracks(bool audioOnly = true);
    // Clip full name -> {"start", "end"} within its source file.
    static QCoro::Task<OrderedJson> getClipSourceOffsets();
    static QCoro::Task<SessionInfo> getSessionInfoStructured();

    // Thin calls on the shared client; failures reach the caller. `renameTracks` answers
    // whether Pro Tools took the new name.
    static QCoro::Task<bool> renameTracks(std::string currentName, std::string newName);
    static QCoro::Task<void> selectTracks(std::vector<std::string> trackNames);
    static QCoro::Task<OrderedJson> getTimelineSelection();

    // Small edits of the open session for the runs. Pro Tools needs a moment to apply a
    // selection before the next step (the settings' pause).
    // Empties and deletes each named track (three delete attempts, each checked in the track
    // list); answers the names still in the session afterwards, in the order given. Only a
    // failure to reach Pro Tools at all is raised.
    static QCoro::Task<std::vector<std::string>>
    deleteTracksByName(std::vector<std::string> trackNames);
    // Creates the wanted tracks ({"name", "channels": 1 mono, else stereo}) the session lacks;
    // answers the names that could not be created. Only a failure to reach Pro Tools is raised.
    static QCoro::Task<std::vector<std::string>>
    prepareSessionTracksToMatch(std::vector<OrderedJson> wantedTracks);
    // A marker on the main ruler at a timecode text; a failure is only logged.
    static QCoro::Task<void> createImportMarker(std::string name, std::string startTimecode);
    // The backup folder with each AAF imported as new tracks, stopping at the first failure;
    // answers whether the backup was made (true for no files: nothing was to be kept).
    static QCoro::Task<bool> createBackup(std::vector<std::string> aafPaths);
    // Failures of these two are only logged.
    static QCoro::Task<void> selectAllClipsOnTrack(std::string trackName);
    static QCoro::Task<void> spot(std::string samplePosition);
    // Puts the edit cursor on the earliest clip of the session so the Edit window shows it;
    // answers that clip's start in samples, none when the session has no clip.
    static QCoro::Task<std::optional<std::int64_t>> scrollEditWindowToEarliestClip();
    // ---- Stereo combining: each left and right mono track pair of the given categories
    // becomes one stereo track in the left track's place, named after the pair.
    // Base -> the combined track's final name, in the order the pairs were done.
    using MergedNames = std::vector<std::pair<std::string, std::string>>;
    // Pairs come from the session's names ("_L"/".L" with "_R"/".R", any case, bases compared
    // in their own case) and from `explicitPairs` (stereoPairsFromTracks of the project). A track
    // already named like a base is left alone when `preExistingNames` holds it. No track that still
    // holds clips is ever deleted. The first track list and the session text read are passed on;
    // everything per pair is absorbed and logged.
    static QCoro::Task<MergedNames>
    combineStereoTracks(Project project, std::set<Category> categories,
                        QList<ProjectStereoPair> explicitPairs = {},
                        std::set<std::string> preExistingNames = {});
    // A stereo audio track `name` inserted before `anchor`, with the track selection cleared
    // first. Failures are passed on.
    static QCoro::Task<void> createNewTracksAbove(std::string name, std::string anchor);
    // Selects that one track. Failures are passed on.
    static QCoro::Task<void> selectTrack(std::string name);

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
    static QCoro::Task<bool> reorderTracksInProTools(std::vector<std::string> desired);
    // Every name outside a longest common subsequence of the two orders moves once, in runs
    // placed above the next kept name or, at the end, below the last one.
    static std::vector<Move> computeReorderMoves(const std::vector<std::string>& current,
                                                 const std::vector<std::string>& desired);
    // A longest common subsequence; of several, the table walk's tie rule (step back in `b`)
    // picks one.
    static std::vector<std::string> _lcs(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b);
    // Nothing for an empty group.
    static QCoro::Task<void> moveTracksProTools(std::vector<std::string> group, std::string anchor,
                                                bool moveAbove);

    // Session import (pstl_import.cpp). Imports a session file (an AAF) into the open session
    // with the user's options, matching tracks by name; answers Pro Tools' frame-rate alert
    // while the import runs and its missing-files dialog after it succeeded. The result and
    // failures are the client's.
    static QCoro::Task<OrderedJson> importSessionData(std::string sessionPath, SessionData options);
    // The options of the client's Import that the session-import options stand for.
    static PtslImportOptions importOptionsOf(const SessionData& options);

    // ---- Session templates (pstl_templates.cpp).
    // Template matching: each session track routed to a template track (session name ->
    // template name; empty template names are dropped) moves its clips onto a duplicate of the
    // template track, is deleted, and gives the duplicate its name. Raises only when the first
    // connection fails, when the track list stays unreadable for ten attempts, or when
    // duplicating fails; everything else is printed and the run goes on.
    static QCoro::Task<void>
    applyTemplateMatching(std::vector<std::pair<std::string, std::string>> routing);
    // Cut from the whole timeline of `source`, pasted onto `destination`. When anything after
    // the cut fails, or the clips did not land, they are pasted back onto `source` and the
    // failure is raised.
    static QCoro::Task<void> moveAllClipsToTrack(std::string source, std::string destination);
    // Drops the shared connection and opens a new one.
    static QCoro::Task<std::shared_ptr<PtslClient>> reconnect();

    // Template materialisation: a session file is used as it is; a template file is made into
    // a session under "<support>/tarvo_templates" once and reused while not older than it.
    static TemplateKind classifyTemplate(std::string_view path);
    static QCoro::Task<TemplateMaterializationResult>
    materializeTemplate(std::string templatePath);
    static bool shouldUseCache(const std::string& templateFile, const std::string& targetFile);
    static std::string targetPtxPathFor(std::string supportFolder, const std::string& name);
    static std::string basenameNoExt(std::string_view path);
    static std::string mockFolderName();
    static QCoro::Task<bool> waitForSessionOpen(std::string name, std::string path);
    // Paths match when equal or when one ends with the other at a folder boundary; else the
    // names when the open one is not empty.
    static bool sessionMatches(std::string_view openName, std::string_view openPath,
                               std::string_view wantedName, std::string_view wantedPath);
    // Imports the session's tracks as new tracks in front of the first track, through a
    // placeholder track. False after any failure (printed).
    static QCoro::Task<bool> importTemplateSessionAtTop(std::string sessionPath);

    // ---- Clip moves. Replays the recorded moves in the open session: target tracks made,
    // tracks reordered unless `skipReorder`, every move located first, then moved by clip id
    // where Pro Tools can, else by cutting and pasting runs of clips, checked by a re-read, and
    // the project's track names applied. Reading the session or the track list and reordering
    // fail the whole call; a failure per move is counted in the outcome.
    static QCoro::Task<ClipMovementOutcome> applyClipMovements(QList<ClipMovement> movements,
                                                               Project project, bool skipReorder,
                                                               ApplyMovementOptions options = {});
    // One cut-and-paste of [start, end) from one track to another, retried once.
    static QCoro::Task<void> moveClipInProTools(std::string label, std::string source,
                                                std::string target, Samples start, Samples end);
    static QCoro::Task<void> moveClip(std::string source, std::string target, Samples start,
                                      Samples end);
    // Each span in turn; the first failure ends it (the spans before stay moved).
    static QCoro::Task<void> moveClipRangesToTrack(std::string source, std::string target,
                                                   std::vector<Span> spans);
    // The clips of [start, end) moved by `offset` along their own track.
    static QCoro::Task<void> shiftClipsOnTrack(std::string track, Samples start, Samples end,
                                               Samples offset);
    // Runs the action; on a failure resets the connection, waits 500 ms and runs it once
    // more, whose failure reaches the caller.
    static QCoro::Task<void> withRetry(std::function<QCoro::Task<void>()> action,
                                       std::string label);
    // Cuts [start, end) from the track.
    static QCoro::Task<void> _clearClipRange(std::string track, Samples start, Samples end);

private:
    friend struct MovementReplay;
    static void log(const std::string& line);
    // The configured wait, else a sleep.
    static QCoro::Task<void> pause(std::chrono::milliseconds wait);
    // The automation and click tool the track moves use.
    static PtslClient::ScriptedUi scriptedUi();
    // The names of a track-list reply, in order; elements without a name are passed over.
    static std::vector<std::string> trackNames(const OrderedJson& trackListReply);
    static const Settings& settingsInForce();
    static QCoro::Task<TemplateMaterializationResult> _materializeFromPtxt(std::string path);
    static QCoro::Task<TemplateMaterializationResult> _useCachedPtx(std::string target);
    static std::string _ptSessionTemplatesDir();
    static QCoro::Task<std::optional<std::string>> _capturePrevSessionPath();
};

} // namespace mirelo
