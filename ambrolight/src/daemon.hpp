// The resident daemon, which keeps one engine (and so one loaded model) for many requests,
// and its client side, used by every run unless AMBRO_NO_DAEMON is set.
#pragma once

#include "constants.hpp"
#include "model.hpp"
#include "request.hpp"

#include <optional>

namespace ambro {

// The client waits this long for the answer to a request it sent, then works in process.
inline constexpr double kReplyWaitSeconds = 20.0;
// ... and this long for a daemon it started to answer connections.
inline constexpr double kStartWaitSeconds = 10.0;
// The daemon drops a connection whose request line has not come whole within this time.
inline constexpr double kRequestWaitSeconds = 10.0;
// Connections the daemon reads requests from at once; the rest wait in the backlog.
inline constexpr std::size_t kMaxPendingConnections = 64;

// The daemon's answer, or nothing when the request must be classified in process.
std::optional<Response> classifyViaDaemon(const Request& request, const Settings& settings);

// Runs the daemon until it is idle for settings.idleSeconds, a client runs another program
// file, or SIGTERM or SIGINT comes; gives the process's exit code.
int runDaemon(const Settings& settings, ModelLoader loader);

} // namespace ambro
