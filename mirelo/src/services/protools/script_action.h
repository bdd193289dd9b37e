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

// The application's user-interface automation: AppleScript through osascript.
class ScriptAction final : public UiAutomation {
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
    ScriptAction();
    explicit ScriptAction(Settings settings);

    // Runs `osascript -e script arguments...` without a shell. A script still running at its
    // limit is killed with every process it started and gives exit code -1, no output and
    // "AppleScript timed out after <limit>s". A failure with text on standard error prints
    // "AppleScript error: " and that text.
    QCoro::Task<ScriptRun> runAppleScript(std::string script, std::vector<std::string> arguments,
                                          std::chrono::milliseconds limit) override;

    // All operations act on what Pro Tools shows and has selected now. Only a failure to start
    // osascript at all is raised (std::runtime_error); a failed or late script is printed.
    QCoro::Task<void> dismissAutomationMismatch() override;
    // Ticks Options > "Link Timeline and Edit Selection" and "Link Track and Edit Selection".
    QCoro::Task<void> prepareProTools() override;
    // Track > "Delete", else "Delete…"; when neither can be clicked the failure is printed.
    QCoro::Task<void> deleteTrack() override;
    QCoro::Task<void> skipMissingFiles() override;
    // "dismissed" or "not_found".
    QCoro::Task<std::string> dismissFrameRateAlert() override;
    QCoro::Task<void> tabToNextClipBoundary() override;
    QCoro::Task<void> closeVideoWindow() override;
    QCoro::Task<void> closeColorPaletteProTools() override;
    QCoro::Task<void> colorTrackProTools(int row, int column) override;
    // Changes the channel width of the selected tracks: 2 stereo, anything else mono.
    QCoro::Task<void> setTrackHeight(int channelWidth) override;
    QCoro::Task<void> duplicateTrack(int count) override;

private:
    // Runs a dialog's script, each time after the wait between attempts, until it answers
    // "dismissed" or `attempts` runs have passed; answers whether it was dismissed.
    QCoro::Task<bool> dismissDialog(const char* script, int attempts,
                                    std::chrono::milliseconds limit);
    void print(const std::string& line) const;
    QCoro::Task<void> pause(std::chrono::milliseconds wait) const;

    Settings settings_;
};

} // namespace mirelo
