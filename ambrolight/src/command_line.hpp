// The program's command line: a request, the daemon, or a message to print and an exit code.
#pragma once

#include "request.hpp"

#include <string>
#include <variant>
#include <vector>

namespace ambro {

struct RunDaemon {};

using Command = std::variant<Request, RunDaemon, Response>;

// args[0] is the program name as invoked. A request's path exists when this returns it.
Command parseCommandLine(const std::vector<std::string>& args);

std::string usageText(const std::string& programName);

} // namespace ambro
