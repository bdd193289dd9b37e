// The application's entry to Pro Tools: one shared PTSL client, made, checked and replaced
// here, and the read-only questions asked about the open session.
#pragma once

#include "ptsl_client.h"
#include "session_parser.h"
#include "ui_automation.h"

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

class PstlService {
public:
    // What the service is built with; tests point the client at the stand-in, shorten the
    // wait between health-check rounds and keep the log lines.
    struct Settings {
        std::function<PtslClientOptions()> clientOptions = defaultPtslClientOptions;
        std::function<QCoro::Task<void>()> roundWait; // empty: 1 s
        std::function<void(std::string_view)> log;    // empty: standard output
        std::shared_ptr<UiAutomation> ui;             // empty: AppleScript through osascript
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
    // selection before the next step; the pause goes through `stepWait` (empty: a real sleep).
    using StepWait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    static void setStepWait(StepWait wait);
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
    // Failures of these two are only logged.
    static QCoro::Task<void> selectAllClipsOnTrack(std::string trackName);
    static QCoro::Task<void> spot(std::string samplePosition);
    // Puts the edit cursor on the earliest clip of the session so the Edit window shows it;
    // answers that clip's start in samples, none when the session has no clip.
    static QCoro::Task<std::optional<std::int64_t>> scrollEditWindowToEarliestClip();

private:
    static void log(const std::string& line);
};

} // namespace mirelo
