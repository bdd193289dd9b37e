/*
 * Drives the Pro Tools user interface through AppleScripts run by osascript: menu items, dialogs
 * and keys. Each operation pairs a script constant with a time limit and goes through
 * runAppleScript, which hands over the arguments, turns a timeout into an ordinary result and
 * prints errors. The operations that wait for a dialog go through dismissDialog, which repeats a
 * script until it answers "dismissed". A script that fails is not thrown to the caller, but an
 * osascript that cannot be started is. The track scripts select nothing themselves, so the right
 * track has to be selected beforehand.
 */
#include "services/protools/script_action.h"

#include <QCoroTimer>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "common/text.hpp"
#include "services/process/outside_command.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Time limits of the operations.
constexpr auto kMismatchLimit = 3s;
// For one menu item: prepareProTools runs its script twice, so it may take up to 20 s.
constexpr auto kPrepareLimit = 10s;
constexpr auto kDeleteLimit = 10s;
// For one look, not for the whole loop. With 20 looks and 500 ms before each, the worst case is 20
// x 5.5 s = 110 s; with quick scripts it is a little over 10 s.
constexpr auto kMissingFilesLimit = 5s;
constexpr auto kFrameRateLimit = 5s;
constexpr auto kTabLimit = 5s;
constexpr auto kVideoLimit = 8s;
constexpr auto kPaletteLimit = 10s;
constexpr auto kColorLimit = 15s;
// The script answers up to 60 questions and waits 0.3 s after each, which is 18 s of waiting
// alone. A shorter limit could stop it between two tracks.
constexpr auto kWidthLimit = 60s;
// The script itself spends 2 s of this waiting for the dialog to open.
constexpr auto kDuplicateLimit = 30s;

// The dialog loops: how often they look, and the wait before each look.
constexpr int kMissingFilesAttempts = 20;
// An alert that does not come costs about 2 s, four waits of 500 ms, plus the run time of the four
// scripts.
constexpr int kFrameRateAttempts = 4;
constexpr auto kAttemptWait = 500ms;

// Has to match the word the dialog scripts return, letter for letter; otherwise dismissDialog
// would go on looking after the dialog was closed.
constexpr std::string_view kDismissed = "dismissed";
constexpr std::string_view kNotFound = "not_found";

// The Options menu items prepareProTools ticks, in order.
constexpr std::array<const char*, 2> kLinkOptions = {"Link Timeline and Edit Selection",
                                                     "Link Track and Edit Selection"};

// --------------------------------------------------------------------------------------------
// The scripts. The first line names the action; AppleScript ignores it.

constexpr const char* kDismissAutomationMismatchScript = R"as(-- dismissAutomationMismatch
tell application "System Events"
    tell process "Pro Tools"
        repeat with candidate in windows
            try
                if exists button "OK" of candidate then
                    click button "OK" of candidate
                    return "dismissed"
                end if
            end try
        end repeat
    end tell
end tell
)as";

// argv: the Options menu item to tick.
constexpr const char* kPrepareProToolsScript = R"as(-- prepareProTools
on run argv
    set itemName to item 1 of argv
    tell application "System Events"
        tell process "Pro Tools"
            set optionItem to menu item itemName of menu "Options" of menu bar item "Options" of menu bar 1
            if value of attribute "AXMenuItemMarkChar" of optionItem is missing value then
                click optionItem
            end if
        end tell
    end tell
end run
)as";

// No backspace fallback: in the Edit window it would clear the selected audio instead.
constexpr const char* kDeleteTrackScript = R"as(-- deleteTrack
tell application "System Events"
    tell process "Pro Tools"
        try
            click menu item "Delete" of menu "Track" of menu bar item "Track" of menu bar 1
        on error
            click menu item "Delete…" of menu "Track" of menu bar item "Track" of menu bar 1
        end try
    end tell
end tell
)as";

// "Skip All" is chosen before OK, as OK confirms the choice. The clicks stand outside any try
// block: if one fails, the script ends with an error instead of "dismissed", and the loop looks
// again.
constexpr const char* kSkipMissingFilesScript = R"as(-- skipMissingFiles
tell application "System Events"
    tell process "Pro Tools"
        if exists window "Missing Files" then
            click radio button "Skip All" of window "Missing Files"
            click button "OK" of window "Missing Files"
            return "dismissed"
        end if
    end tell
end tell
return "not_found"
)as";

// The alert is recognised by its text, not by a window title. The nested try blocks let a window
// or text that cannot be read be passed over, so that the remaining ones are still searched.
// "dismissed" is returned only after the click on OK went through.
constexpr const char* kDismissFrameRateAlertScript = R"as(-- dismissFrameRateAlert
tell application "System Events"
    tell process "Pro Tools"
        try
            set candidates to windows
        on error
            return "not_found"
        end try
        repeat with candidate in candidates
            try
                set shownTexts to value of every static text of candidate
                repeat with shownText in shownTexts
                    try
                        if (shownText as text) contains "change the session's frame rate" then
                            try
                                click button "OK" of candidate
                                return "dismissed"
                            end try
                        end if
                    end try
                end repeat
            end try
        end repeat
    end tell
end tell
return "not_found"
)as";

// The key goes to the application in front, so Pro Tools has to be frontmost when this runs.
constexpr const char* kTabToNextClipBoundaryScript = R"as(-- tabToNextClipBoundary
tell application "System Events"
    tell process "Pro Tools"
        key code 48
    end tell
end tell
)as";

// The menu item toggles the window, so it is clicked only while it carries a check mark; a click
// without one would open the window. Each way has its own try block, so an error in the menu still
// leaves the close button to be tried.
constexpr const char* kCloseVideoWindowScript = R"as(-- closeVideoWindow
tell application "System Events"
    tell process "Pro Tools"
        try
            set videoItem to menu item "Video" of menu "Window" of menu bar item "Window" of menu bar 1
            if value of attribute "AXMenuItemMarkChar" of videoItem is not missing value then
                click videoItem
                return "closed-via-menu"
            end if
        end try
        try
            if exists window "Video" then
                set closeButtons to (buttons of window "Video" whose subrole is "AXCloseButton")
                if closeButtons is not {} then
                    perform action "AXPress" of item 1 of closeButtons
                    return "closed-via-button"
                end if
            end if
        end try
    end tell
end tell
return "none"
)as";

// The menu item toggles the palette. Without the check for the window, a call with the palette
// already closed would open it.
constexpr const char* kCloseColorPaletteScript = R"as(-- closeColorPaletteProTools
tell application "System Events"
    tell process "Pro Tools"
        if exists window "Color Palette" then
            click menu item "Color Palette" of menu "Window" of menu bar item "Window" of menu bar 1
        end if
    end tell
end tell
)as";

// argv: row, column. Clicking the menu item while the palette is open would hide it.
constexpr const char* kColorTrackScript = R"as(-- colorTrackProTools
on run argv
    set rowNumber to (item 1 of argv) as integer
    set columnNumber to (item 2 of argv) as integer
    tell application "System Events"
        tell process "Pro Tools"
            if not (exists window "Color Palette") then
                click menu item "Color Palette" of menu "Window" of menu bar item "Window" of menu bar 1
            end if
            delay 0.1
            try
                click UI element columnNumber of row rowNumber of table "Color Palette View" of window "Color Palette"
            end try
        end tell
    end tell
end run
)as";

// argv: the channel width, "2" for stereo. Pro Tools asks once per track; the loop answers
// until a quiet second look finds no question left, as the next one can lag behind the click.
constexpr const char* kSetTrackHeightScript = R"as(-- setTrackHeight
on run argv
    if (item 1 of argv) is "2" then
        set widthName to "Stereo"
    else
        set widthName to "Mono"
    end if
    tell application "System Events"
        tell process "Pro Tools"
            click menu item widthName of menu 1 of menu item "Change Track Width" of menu "Track" of menu bar item "Track" of menu bar 1
            delay 0.2
            repeat 60 times
                set answered to false
                repeat with candidate in windows
                    set windowName to ""
                    try
                        set windowName to (name of candidate) as text
                    end try
                    if windowName does not contain "Edit:" and windowName does not contain "Mix:" then
                        set joined to ""
                        try
                            repeat with shownText in (value of every static text of candidate)
                                set joined to joined & " " & (shownText as text)
                            end repeat
                        end try
                        try
                            repeat with textGroup in (groups of candidate)
                                repeat with shownText in (value of every static text of textGroup)
                                    set joined to joined & " " & (shownText as text)
                                end repeat
                            end repeat
                        end try
                        if joined contains "Changing the channel width" then
                            click button "OK" of candidate
                            set answered to true
                            delay 0.3
                            exit repeat
                        end if
                    end if
                end repeat
                if not answered then
                    delay 0.2
                    set stillAsking to false
                    repeat with candidate in windows
                        set windowName to ""
                        try
                            set windowName to (name of candidate) as text
                        end try
                        if windowName does not contain "Edit:" and windowName does not contain "Mix:" then
                            try
                                repeat with shownText in (value of every static text of candidate)
                                    if (shownText as text) contains "Changing the channel width" then set stillAsking to true
                                end repeat
                            end try
                        end if
                        if stillAsking then exit repeat
                    end repeat
                    if not stillAsking then exit repeat
                end if
            end repeat
        end tell
    end tell
end run
)as";

// argv: the number of duplicates. Every option box ends up ticked; a ticked one is not
// clicked again, which would untick it.
constexpr const char* kDuplicateTrackScript = R"as(-- duplicateTrack
on run argv
    set duplicateCount to item 1 of argv
    tell application "System Events"
        tell process "Pro Tools"
            click menu item "Duplicate..." of menu "Track" of menu bar item "Track" of menu bar 1
        end tell
    end tell
    delay 2
    tell application "Pro Tools" to activate
    tell application "System Events"
        tell process "Pro Tools"
            if exists window "Duplicate Tracks" then
                set duplicateWindow to window "Duplicate Tracks"
                click text field 1 of duplicateWindow
                keystroke "a" using command down
                keystroke duplicateCount
                repeat with boxName in {"Active Playlist", "Alternate Playlists", "Automation", "Inserts", "Sends", "Markers", "Group assignments", "Insert after last selected track"}
                    if value of checkbox (boxName as text) of duplicateWindow is 0 then
                        click checkbox (boxName as text) of duplicateWindow
                    end if
                end repeat
                click button "OK" of duplicateWindow
            end if
        end tell
    end tell
end run
)as";

// --------------------------------------------------------------------------------------------

bool dismissed(const ScriptRun& run) {
    // osascript ends its output with a line break, so "dismissed\n" has to be trimmed before it is
    // compared. A timed-out run has empty output and counts as not dismissed.
    return common::trim(run.output, common::ascii_white_space) == kDismissed;
}

} // namespace

ScriptAction::ScriptAction() : ScriptAction(Settings{}) {}

// The print, pause and allowance hooks may be left empty: the code then falls back on standard
// output, a QCoro sleep and the operation's own limit.
ScriptAction::ScriptAction(Settings settings) : settings_(std::move(settings)) {}

void ScriptAction::print(const std::string& line) const {
    if (settings_.print) {
        settings_.print(line);
        return;
    }
    // Written by length and not as a format string, so a percent sign in an AppleScript error
    // comes out unchanged.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Standard output is usually buffered when it is not a terminal; the flush makes the line
    // appear at once.
    std::fflush(stdout);
}

// Suspends only the coroutine: the event loop keeps running during the wait.
QCoro::Task<void> ScriptAction::pause(std::chrono::milliseconds wait) const {
    if (settings_.pause)
        co_await settings_.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

// Script and arguments are taken by value so that the coroutine owns them while it is suspended. A
// timeout or a failing script comes back as a run with a non-zero exit code, so a caller who needs
// the outcome must look at the result.
QCoro::Task<ScriptRun> ScriptAction::runAppleScript(std::string script,
                                                    std::vector<std::string> arguments,
                                                    std::chrono::milliseconds limit) {
    // What follows the script text reaches its "on run argv" handler: for {"-e", script, "3",
    // "7"}, item 1 of argv is "3". Values passed this way need no quoting, as they never become
    // part of the script's source.
    std::vector<std::string> commandLine{"-e", std::move(script)};
    commandLine.insert(commandLine.end(), std::make_move_iterator(arguments.begin()),
                       std::make_move_iterator(arguments.end()));
    // The lambda and the code after the wait both use this object, so it must outlive the run.
    ProcessRun process = co_await runProcess("osascript", std::move(commandLine), [this, limit] {
        return settings_.allowance ? settings_.allowance(limit) : limit;
    });
    // Thrown, unlike a script error, because no script ran at all.
    if (process.startFailure)
        throw std::runtime_error("Cannot run AppleScript: osascript could not be started (" +
                                 *process.startFailure + ")");
    ScriptRun run;
    if (process.overLimit) {
        // Whole seconds, rounded down: 3000 ms reads "3s" and 1500 ms would read "1s". The number
        // is the limit the operation asked for, not what the allowance hook made of it.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        // The -1 and the text make the check below print a timeout like any other script error;
        // output written before the limit is dropped.
        run = ScriptRun{-1, "", "AppleScript timed out after " + std::to_string(seconds) + "s"};
    } else {
        run = ScriptRun{process.exitCode, std::move(process.output), std::move(process.error)};
    }
    // A non-zero exit without error text is not printed; it shows only in the returned run.
    if (run.exitCode != 0 && !run.error.empty())
        print("AppleScript error: " + run.error);
    co_return run;
}

// Looks once and does not wait for the dialog. The answer is dropped, since finding no such window
// is an ordinary outcome.
QCoro::Task<void> ScriptAction::dismissAutomationMismatch() {
    co_await runAppleScript(kDismissAutomationMismatchScript, {}, kMismatchLimit);
}

// Can be repeated freely: the script clicks an item only while it has no check mark, so an option
// already on is not switched off. If osascript cannot be started, the exception ends the loop
// before the second item.
QCoro::Task<void> ScriptAction::prepareProTools() {
    // The second option is ticked even when the first script failed.
    for (const char* item : kLinkOptions) {
        // Built anew for each item, because the call below moves the list away.
        std::vector<std::string> arguments{item};
        co_await runAppleScript(kPrepareProToolsScript, std::move(arguments), kPrepareLimit);
    }
}

// Deletes whatever is selected and reports nothing, even when the script failed. That is why
// deleteTracksByName selects the track before each call and reads the track list afterwards.
QCoro::Task<void> ScriptAction::deleteTrack() {
    co_await runAppleScript(kDeleteTrackScript, {}, kDeleteLimit);
}

// Returns true at the first "dismissed" and false once the attempts are used up. A timeout or
// script error counts as one unsuccessful look and does not end the loop. The script pointer must
// stay valid throughout, which holds for the constants above.
QCoro::Task<bool> ScriptAction::dismissDialog(const char* script, int attempts,
                                              std::chrono::milliseconds limit) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // The wait comes before the look, giving the dialog time to appear: one dismissed at the
        // third look has cost 1.5 s of waiting.
        co_await pause(kAttemptWait);
        if (dismissed(co_await runAppleScript(script, {}, limit)))
            co_return true;
    }
    co_return false;
}

// The result is dropped, so the caller cannot tell whether the dialog was closed or never came.
QCoro::Task<void> ScriptAction::skipMissingFiles() {
    co_await dismissDialog(kSkipMissingFilesScript, kMissingFilesAttempts, kMissingFilesLimit);
}

// "not_found" also covers looks that timed out or failed, not just an alert that never came.
QCoro::Task<std::string> ScriptAction::dismissFrameRateAlert() {
    const bool done =
        co_await dismissDialog(kDismissFrameRateAlertScript, kFrameRateAttempts, kFrameRateLimit);
    co_return std::string(done ? kDismissed : kNotFound);
}

// Tab moves on from the current selection. scrollEditWindowToEarliestClip therefore selects the
// track and sets the timeline to zero first, so that the key leads to that track's first clip
// boundary.
QCoro::Task<void> ScriptAction::tabToNextClipBoundary() {
    co_await runAppleScript(kTabToNextClipBoundaryScript, {}, kTabLimit);
}

// The script's answer, which tells how the window was closed, is not read; with no video window
// open nothing is clicked.
QCoro::Task<void> ScriptAction::closeVideoWindow() {
    co_await runAppleScript(kCloseVideoWindowScript, {}, kVideoLimit);
}

// The counterpart of colorTrackProTools, which leaves the palette open so that several tracks can
// be coloured in a row; call this after the last one.
QCoro::Task<void> ScriptAction::closeColorPaletteProTools() {
    co_await runAppleScript(kCloseColorPaletteScript, {}, kPaletteLimit);
}

// Row and column count from 1, as AppleScript indexes do: row 2, column 5 arrive as "2" and "5"
// and are turned back into integers. The script swallows a failed click, so a cell that does not
// exist leaves the colour as it was without an error line.
QCoro::Task<void> ScriptAction::colorTrackProTools(int row, int column) {
    std::vector<std::string> arguments{std::to_string(row), std::to_string(column)};
    co_await runAppleScript(kColorTrackScript, std::move(arguments), kColorLimit);
}

// Changes the channel width, not the height: 2 picks "Stereo" and every other number "Mono", so 6
// would also give mono.
QCoro::Task<void> ScriptAction::setTrackHeight(int channelWidth) {
    std::vector<std::string> arguments{std::to_string(channelWidth)};
    co_await runAppleScript(kSetTrackHeightScript, std::move(arguments), kWidthLimit);
}

// The count is typed into the dialog over the old value. If the dialog is not there after the
// script's 2 s wait, the script ends without an error, so a caller has to check the track list to
// know that duplicates exist.
QCoro::Task<void> ScriptAction::duplicateTrack(int count) {
    std::vector<std::string> arguments{std::to_string(count)};
    co_await runAppleScript(kDuplicateTrackScript, std::move(arguments), kDuplicateLimit);
}

} // namespace mirelo
