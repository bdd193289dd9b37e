// The application's entry to Pro Tools: one shared PTSL client, made, checked and replaced
// here, and the read-only questions asked about the open session.
#pragma once

#include "models/session_data.h"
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

    // Session import (pstl_import.cpp). Imports a session file (an AAF) into the open session
    // with the user's options, matching tracks by name; answers Pro Tools' frame-rate alert
    // while the import runs and its missing-files dialog after it succeeded. The result and
    // failures are the client's.
    static QCoro::Task<OrderedJson> importSessionData(std::string sessionPath, SessionData options);
    // The options of the client's Import that the session-import options stand for.
    static PtslImportOptions importOptionsOf(const SessionData& options);

private:
    static void log(const std::string& line);
    static const Settings& settingsInForce();
};

} // namespace mirelo
