/*
 * Runs one of two scripts through osascript and reads a yes or no from the text it leaves. A run
 * that failed becomes an error, kept apart from a plain false, and the exit code is not consulted.
 */
#include "services/process/permission_probes.h"

#include <string_view>
#include <utility>
#include <vector>

namespace mirelo {
namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

enum class Probe { accessibility, automation };

QCoro::Task<Result<bool>> probe(Probe which, std::chrono::milliseconds limit) {
    std::vector<std::string> arguments{
        "-e", which == Probe::accessibility ? accessibilityProbeScript : automationProbeScript};
    const CommandRun run = co_await runCommand("osascript", std::move(arguments), limit);
    if (run.failure)
        co_return Error{QString::fromStdString(*run.failure)};
    co_return which == Probe::accessibility ? accessibilityGranted(run) : automationGranted(run);
}

} // namespace

bool accessibilityGranted(const CommandRun& run) {
    // Denials are looked for first, so output holding both "false" and "true" counts as refused.
    if (contains(run.error, "not authorized") || contains(run.output, "false"))
        return false;
    return contains(run.output, "true");
}

bool automationGranted(const CommandRun& run) {
    // An answer of "false" needs no test of its own, as it does not contain "true".
    if (contains(run.error, "execution error"))
        return false;
    return contains(run.output, "true");
}

QCoro::Task<Result<bool>> hasAccessabilityPermission(std::chrono::milliseconds limit) {
    return probe(Probe::accessibility, limit);
}

QCoro::Task<Result<bool>> hasAutomationPermission(std::chrono::milliseconds limit) {
    return probe(Probe::automation, limit);
}

} // namespace mirelo
