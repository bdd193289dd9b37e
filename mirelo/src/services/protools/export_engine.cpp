/*
 * Gets the outputs and busses of the open Pro Tools session by running an AppleScript through
 * osascript and parsing what it prints. fetchRouteOutputs() is the way in: it has
 * runScriptBounded() run ioSetupScript under the time limit, refuses a run without usable output
 * by an exception, and hands the text to parseRouteOutputs(). The script and the parser share a
 * text format, so a change to the separator or the comma joining in one must be matched in the
 * other.
 */
#include "services/protools/export_engine.h"

#include <QString>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

namespace mirelo {
namespace {

constexpr std::string_view kActive = "Active.";
constexpr std::array<std::string_view, 2> kMarkers = {" Active. ", " Inactive. "};

// n separators give n + 1 pieces, empty ones included: "a,,b" split at "," gives "a", "" and "b".
// The pieces are views into `text`, which must outlive them, and the separator must not be empty
// or the loop would not end.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        if (at == std::string_view::npos) {
            parts.push_back(text);
            return parts;
        }
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

std::string withoutMarkers(std::string_view piece) {
    std::string name(piece);
    for (const auto marker : kMarkers) {
        // The search resumes where the marker was cut out; "Bus 1 Active. " becomes "Bus 1".
        for (auto at = name.find(marker); at != std::string::npos; at = name.find(marker, at))
            name.erase(at, marker.size());
    }
    return name;
}

// "20s", or "0.25s" for a limit a test shortened.
std::string secondsText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + "s";
    return QString::number(double(limit.count()) / 1000.0).toStdString() + "s";
}

} // namespace

// The separator is spelled out here again and must stay equal to routeSectionSeparator.
const char* const ioSetupScript = R"as(-- readIoSetup
tell application "System Events"
    tell process "Pro Tools"
        if not (exists window "I/O Setup") then
            try
                click menu item "I/O..." of menu "Setup" of menu bar item "Setup" of menu bar 1
            on error
                tell application "Pro Tools" to activate
                keystroke "s" using {control down, shift down}
                keystroke "I/O Setup"
                delay 0.1
                key code 36
                delay 0.2
                repeat 50 times
                    if exists window "I/O Setup" then exit repeat
                    delay 0.1
                end repeat
            end try
        end if
        set ioWindow to window "I/O Setup"
        click UI element 2 of ioWindow
        set outputTitles to title of every UI element of every UI element of every row of table "Output Setup" of ioWindow
        click UI element 3 of ioWindow
        set busTitles to title of UI element 1 of every UI element of every row of table 1 of ioWindow
        click button "Ok" of ioWindow
    end tell
end tell
set AppleScript's text item delimiters to ", "
return (outputTitles as text) & "@@@Tarvo@@@" & (busTitles as text)
)as";

std::vector<RouteOutput> parseRouteOutputs(std::string_view output) {
    // osascript ends what it prints with a line break; it is no part of the last name.
    if (output.ends_with('\n'))
        output.remove_suffix(1);
    const auto sections = split(output, routeSectionSeparator);
    std::vector<RouteOutput> routes;
    const std::array<const char*, 2> types = {"out", "bus"};
    // Text without a separator is taken as outputs alone, and sections after the second are
    // ignored.
    for (std::size_t s = 0; s < sections.size() && s < types.size(); ++s) {
        for (const auto piece : split(sections[s], ",")) {
            // The search is case-sensitive, so a piece that holds only "Inactive." does not match
            // and is dropped.
            if (piece.find(kActive) == std::string_view::npos)
                continue;
            routes.push_back(
                {QString::fromStdString(withoutMarkers(piece)), QString::fromLatin1(types[s])});
        }
    }
    return routes;
}

ExportEngine::ExportEngine() = default;
ExportEngine::ExportEngine(Settings settings) : settings_(std::move(settings)) {}

void ExportEngine::print(std::string_view line) const {
    if (settings_.print)
        settings_.print(line);
    else
        std::printf("%.*s\n", int(line.size()), line.data());
}

// A script that ran but failed still comes back as a run; its exit code is for the caller to
// judge.
QCoro::Task<std::optional<ProcessRun>> ExportEngine::runScriptBounded() {
    // Named locals: GCC 12 cannot take literals into a coroutine's awaited call.
    std::string program = "osascript";
    std::vector<std::string> arguments = {std::string("-e"), std::string(ioSetupScript)};
    ProcessRun run = co_await runProcess(std::move(program), std::move(arguments), settings_.limit);
    if (run.startFailure)
        co_return std::nullopt;
    if (run.overLimit) {
        print("[Export] osascript timed out after " + secondsText(settings_.limit) + " — killed");
        co_return std::nullopt;
    }
    co_return run;
}

QCoro::Task<std::vector<RouteOutput>> ExportEngine::fetchRouteOutputs() {
    const std::optional<ProcessRun> run = co_await runScriptBounded();
    // Output of nothing but white space counts as a failed read, while titles without an active
    // one give an empty list.
    if (!run || run->exitCode != 0 || QString::fromStdString(run->output).trimmed().isEmpty())
        throw ExportRunException();
    co_return parseRouteOutputs(run->output);
}

} // namespace mirelo
