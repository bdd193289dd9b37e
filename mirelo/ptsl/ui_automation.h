// What the Pro Tools work needs of the user interface where no PTSL command reaches: answering
// dialogs, menu items, track deletion and duplication, colours and channel width. The
// application drives Pro Tools through AppleScript (ScriptAction); unit tests record the calls
// or act on the Pro Tools stand-in directly.
#pragma once

#include <QCoroTask>

#include <chrono>
#include <string>
#include <vector>

namespace mirelo {

// What one script run gave: the exit code (-1 when it passed its time limit), standard output
// and standard error as text.
struct ScriptRun {
    int exitCode = 0;
    std::string output;
    std::string error;
};

// Every operation acts on what Pro Tools shows and has selected now: callers select through
// PTSL first. Only a failure to run scripts at all is raised; a script that fails, finds no
// window or passes its limit is printed and the operation returns normally.
class UiAutomation {
public:
    virtual ~UiAutomation() = default;

    // Runs one script with its arguments (`on run argv`), bounded by `limit`.
    virtual QCoro::Task<ScriptRun> runAppleScript(std::string script,
                                                  std::vector<std::string> arguments,
                                                  std::chrono::milliseconds limit) = 0;

    virtual QCoro::Task<void> dismissAutomationMismatch() = 0;
    virtual QCoro::Task<void> prepareProTools() = 0;
    virtual QCoro::Task<void> deleteTrack() = 0;
    virtual QCoro::Task<void> skipMissingFiles() = 0;
    // "dismissed" or "not_found".
    virtual QCoro::Task<std::string> dismissFrameRateAlert() = 0;
    virtual QCoro::Task<void> tabToNextClipBoundary() = 0;
    virtual QCoro::Task<void> closeVideoWindow() = 0;
    virtual QCoro::Task<void> closeColorPaletteProTools() = 0;
    virtual QCoro::Task<void> colorTrackProTools(int row, int column) = 0;
    // 2 makes the selected tracks stereo, anything else mono.
    virtual QCoro::Task<void> setTrackHeight(int channelWidth) = 0;
    virtual QCoro::Task<void> duplicateTrack(int count) = 0;
};

} // namespace mirelo
