// The session import of the Pro Tools service: the user's options as Pro Tools' option names,
// and the dialogs Pro Tools may raise while and after it imports.
#include "services/protools/pstl_service.h"

#include <QCoroTimer>

#include <exception>

namespace mirelo {
namespace {

const char* audioOption(AudioMediaOption option) {
    switch (option) {
    case AudioMediaOption::linkToSource:
        return "LinkToSourceAudio";
    case AudioMediaOption::copyFromSource:
        return "CopyFromSourceAudio";
    case AudioMediaOption::consolidateFromSource:
        return "ConsolidateFromSourceAudio";
    case AudioMediaOption::forseToTargetSession:
        return "ForceToTargetSessionFormat";
    }
    return "CopyFromSourceAudio";
}

const char* videoOption(VideoMediaOption option) {
    switch (option) {
    case VideoMediaOption::copyFromSource:
        return "CopyFromSourceVideo";
    case VideoMediaOption::linkToSource:
        return "LinkToSourceVideo";
    case VideoMediaOption::importAsOfflineSatellite:
        return "ImportAsOfflineSatelliteMedia";
    }
    return "LinkToSourceVideo";
}

const char* playlistOption(MainPlaylistOption option) {
    switch (option) {
    case MainPlaylistOption::overlayNewOnExisting:
        return "ImportOverlayNewOnExistingPlaylists";
    case MainPlaylistOption::doNotImport:
        return "DoNotImport";
    case MainPlaylistOption::replaceExisting:
        return "ImportReplaceExistingPlaylists";
    }
    return "ImportReplaceExistingPlaylists";
}

const char* timecodeUnits(TimecodeMappingOption option) {
    switch (option) {
    case TimecodeMappingOption::maintainAbsolute:
        return "MaintainAbsoluteTimeCodeValues";
    case TimecodeMappingOption::maintainRelative:
        return "MaintainRelativeTimeCodeValues";
    case TimecodeMappingOption::mapStartTimecode:
        return "MapStartTimeCodeTo";
    }
    return "MaintainAbsoluteTimeCodeValues";
}

// The text of a step's failure; none when it succeeded.
template <typename T> QCoro::Task<std::optional<std::string>> failureTextOf(QCoro::Task<T> step) {
    try {
        co_await std::move(step);
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    } catch (...) {
        co_return std::string("unknown error");
    }
    co_return std::nullopt;
}

} // namespace

PtslImportOptions PstlService::importOptionsOf(const SessionData& options) {
    PtslImportOptions ptsl;
    ptsl.audioOptions = audioOption(options.audioMediaOption);
    ptsl.audioHandleSize = options.handleSize;
    ptsl.videoOptions = videoOption(options.videoMediaOption);
    ptsl.playlistOptions = playlistOption(options.mainPlaylistOption);
    ptsl.importClipGain = options.importClipGain;
    ptsl.importVolumeAutomation = options.importVolumeAutomation;
    ptsl.timecodeMappingUnits = timecodeUnits(options.timecodeMapping);
    // Sent whatever the mapping: Pro Tools reads it only when mapping the start.
    ptsl.timecodeMappingStartTime = options.timecodeMapTarget.toStdString();
    ptsl.adjustSessionStartTimeToMatchSource = options.adjustSessionStartToMatchSource;
    return ptsl;
}

namespace {

// The scripted steps as coroutines of their own, so that a failure of the automation, even
// one raised before its step began, fails the step like any other failure of it.
QCoro::Task<std::string> dismissFrameRateAlert(UiAutomation& ui) {
    co_return co_await ui.dismissFrameRateAlert();
}

QCoro::Task<void> skipMissingFiles(UiAutomation& ui) {
    co_await ui.skipMissingFiles();
}

// Answers Pro Tools' alert about changing the session's frame rate while an import runs,
// until the import is done or the deadline has passed. Only `done` is shared with the import.
QCoro::Task<void> watchFrameRateAlert(UiAutomation& ui, const bool& done,
                                      std::chrono::milliseconds interval,
                                      std::chrono::milliseconds deadline,
                                      std::function<void(const std::string&)> log) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (!done && std::chrono::steady_clock::now() < until) {
        if (auto failure = co_await failureTextOf(dismissFrameRateAlert(ui)))
            log("[FrameRateWatcher] dismiss attempt failed (continuing): " + *failure);
        if (done)
            break;
        co_await QCoro::sleepFor(interval);
    }
}

} // namespace

QCoro::Task<OrderedJson> PstlService::importSessionData(std::string sessionPath,
                                                        SessionData options) {
    auto client = co_await startConnection();
    const PtslImportOptions ptsl = importOptionsOf(options);

    bool done = false;
    QCoro::Task<void> watcher = watchFrameRateAlert(ui(), done, settings_.frameRateWatchInterval,
                                                    settings_.frameRateWatchDeadline,
                                                    [this](const std::string& line) { log(line); });

    OrderedJson result;
    std::exception_ptr importFailure;
    try {
        result = co_await client->importSessionData("MT_MatchTracks", sessionPath, ptsl);
    } catch (...) {
        importFailure = std::current_exception();
    }
    done = true;
    if (auto failure = co_await failureTextOf(std::move(watcher)))
        log("[FrameRateWatcher] terminated with error (continuing): " + *failure);
    if (importFailure)
        std::rethrow_exception(importFailure);

    // The dialog appears only once Pro Tools has placed the clips.
    if (auto failure = co_await failureTextOf(skipMissingFiles(ui())))
        log("skipMissingFiles failed (continuing): " + *failure);
    co_return result;
}

} // namespace mirelo
