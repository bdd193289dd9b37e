// The two permissions macOS asks for before this application may script others through
// "System Events": Accessibility and Automation. Each probe is one short run of osascript.
#pragma once

#include "core/support/result.h"
#include "services/process/outside_command.h"

#include <QCoroTask>

#include <chrono>

namespace mirelo {

inline constexpr auto accessibilityProbeScript =
    "tell application \"System Events\" to get UI elements enabled";
// Asks the frontmost application for its name: refused while Automation is not granted.
inline constexpr auto automationProbeScript =
    "tell application \"System Events\"\n"
    "    set frontApp to name of first application process whose frontmost is true\n"
    "    set automationEnabled to false\n"
    "    try\n"
    "      tell application frontApp to get name\n"
    "      set automationEnabled to true\n"
    "    end try\n"
    "    return automationEnabled\n"
    "  end tell\n";

// The System Settings panes where the user grants each permission.
inline constexpr auto accessibilitySettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr auto automationSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

// A probe answers within this or counts as not run (a hung osascript must not hold the start).
inline constexpr std::chrono::milliseconds permissionProbeLimit{10'000};

// What a finished probe's output says. A denial is named on standard error ("not authorized",
// "execution error") or answered "false"; only an explicit "true" grants, so that a probe whose
// output says nothing (empty, garbled) never hides a missing permission.
bool accessibilityGranted(const CommandRun& run);
bool automationGranted(const CommandRun& run);

// Each runs its probe; an error when osascript could not be run at all.
QCoro::Task<Result<bool>>
hasAccessabilityPermission(std::chrono::milliseconds limit = permissionProbeLimit);
QCoro::Task<Result<bool>>
hasAutomationPermission(std::chrono::milliseconds limit = permissionProbeLimit);

} // namespace mirelo
