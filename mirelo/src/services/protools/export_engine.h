// Reading the outputs and busses of the open Pro Tools session from its I/O Setup window. PTSL
// does not list them, so a script drives the window through System Events and prints the titles.
#pragma once

#include "core/model/export_setup.h"
#include "services/process/outside_command.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace mirelo {

// The routes could not be read at all: the script was missing, failed, printed nothing or ran
// past its limit. The text is what the user is shown.
class ExportRunException : public std::runtime_error {
public:
    static constexpr auto text = "Could not read Pro Tools I/O Setup.";
    ExportRunException() : std::runtime_error(text) {}
};

// Between the outputs and the busses in the script's output.
inline constexpr std::string_view routeSectionSeparator = "@@@Tarvo@@@";

// The routes in the script's output: outputs (type "out") before the separator, busses (type
// "bus") after it; each comma-separated piece that holds "Active." is a route, named without
// its " Active. "/" Inactive. " marker. Order is kept.
std::vector<RouteOutput> parseRouteOutputs(std::string_view output);

// The script osascript runs; its first line names the action for the command stand-ins.
extern const char* const ioSetupScript;

class ExportEngine {
public:
    struct Settings {
        // How long the script may run before it is killed with what it started.
        std::chrono::milliseconds limit{20'000};
        // Where the time-out line goes; empty: standard output.
        std::function<void(std::string_view)> print;
    };
    ExportEngine();
    explicit ExportEngine(Settings settings);

    // Runs the script through `osascript -e`; none when it could not be started or ran past
    // the limit.
    QCoro::Task<std::optional<ProcessRun>> runScriptBounded();
    // The routes Pro Tools shows. A run that gives none, fails (a non-zero exit code) or
    // prints nothing throws ExportRunException: a failed read is never "no routes".
    QCoro::Task<std::vector<RouteOutput>> fetchRouteOutputs();

private:
    void print(std::string_view line) const;

    Settings settings_;
};

} // namespace mirelo
