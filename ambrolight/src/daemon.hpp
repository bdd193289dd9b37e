// The resident daemon and its client. Not part of this build yet: no daemon is asked, so
// every request is classified in process, as when a daemon cannot be used.
#pragma once

#include "constants.hpp"
#include "request.hpp"

#include <optional>

namespace ambro {

// The daemon's answer, or nothing when the request must be classified in process.
std::optional<Response> classifyViaDaemon(const Request& request, const Settings& settings);

// Runs the daemon; gives the process's exit code.
int runDaemon(const Settings& settings);

} // namespace ambro
