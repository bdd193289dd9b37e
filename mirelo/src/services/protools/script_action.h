// User-interface work in Pro Tools that PTSL cannot do: each operation runs one AppleScript
// through `osascript -e`, bounded by a time limit, and drives Pro Tools through System Events.
// Every script starts with a comment line naming its action; variable input reaches a script
// as its arguments (`on run argv`), never inside its source.
#pragma once

#include "ui_automation.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

class ScriptAction {
public:
    // How scripts are run; tests shorten the waits and keep the printed lines.
    struct Settings {
        // The time a script really gets before it is stopped, given its limit; empty: the limit.
        // The time-out text always names the limit itself.
        std::function<std::chrono::milliseconds(std::chrono::milliseconds)> allowance;
        // The wait before each attempt of the dialog loops; empty: a timer.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
        // Where failed scripts are reported; empty: standard output.
        std::function<void(std::string_view)> print;
    };
    static void configure(Settings settings);

    // All operations act on what Pro Tools shows and has selected now. Only a failure to start
    // osascript at all is raised (std::runtime_error); a failed or late script is printed.
    static QCoro::Task<void> dismissAutomationMismatch();
    // Ticks Options > "Link Timeline and Edit Selection" and "Link Track and Edit Selection".
    static QCoro::Task<void> prepareProTools();
    // Track > "Delete", else "Delete…"; when neither can be clicked the failure is printed.
    static QCoro::Task<void> deleteTrack();
    static QCoro::Task<void> skipMissingFiles();
    // "dismissed" or "not_found".
    static QCoro::Task<std::string> dismissFrameRateAlert();
    static QCoro::Task<void> tabToNextClipBoundary();
    static QCoro::Task<void> closeVideoWindow();
    static QCoro::Task<void> closeColorPaletteProTools();
    static QCoro::Task<void> colorTrackProTools(int row, int column);
    // Changes the channel width of the selected tracks: 2 stereo, anything else mono.
    static QCoro::Task<void> setTrackHeight(int channelWidth);
    static QCoro::Task<void> duplicateTrack(int count);

private:
    friend class ScriptUiAutomation;

    // Runs `osascript -e script arguments...` without a shell. A script still running at its
    // limit is killed with every process it started and gives exit code -1, no output and
    // "AppleScript timed out after <limit>s". A failure with text on standard error prints
    // "AppleScript error: " and that text.
    static QCoro::Task<ScriptRun>
    runAppleScript(std::string script, std::vector<std::string> arguments = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Runs a dialog's script, each time after the wait between attempts, until it answers
    // "dismissed" or `attempts` runs have passed; answers whether it was dismissed.
    static QCoro::Task<bool> dismissDialog(const char* script, int attempts,
                                           std::chrono::milliseconds limit);
};

// The application's user-interface automation: AppleScript through ScriptAction.
class ScriptUiAutomation final : public UiAutomation {
public:
    QCoro::Task<ScriptRun> runAppleScript(std::string script, std::vector<std::string> arguments,
                                          std::chrono::milliseconds limit) override;
    QCoro::Task<void> dismissAutomationMismatch() override;
    QCoro::Task<void> prepareProTools() override;
    QCoro::Task<void> deleteTrack() override;
    QCoro::Task<void> skipMissingFiles() override;
    QCoro::Task<std::string> dismissFrameRateAlert() override;
    QCoro::Task<void> tabToNextClipBoundary() override;
    QCoro::Task<void> closeVideoWindow() override;
    QCoro::Task<void> closeColorPaletteProTools() override;
    QCoro::Task<void> colorTrackProTools(int row, int column) override;
    QCoro::Task<void> setTrackHeight(int channelWidth) override;
    QCoro::Task<void> duplicateTrack(int count) override;
};

} // namespace mirelo
