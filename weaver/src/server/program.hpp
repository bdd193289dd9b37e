// The weaver program: logging set-up, the command line and its two commands.
#pragma once

#include "error.hpp"
#include "server/cli.hpp"

#include <string>
#include <vector>

namespace weaver {

// The `parse` command: the session description of one AAF, to standard output or a file.
Result<void> run_parse(const ParseCommand& command);

// "Error: ..." with its "Caused by:" list, as the program ends with it.
std::string error_report(const Error& error);

// Everything after the process set-up; returns the exit status.
int program_main(const std::vector<std::string>& args);

} // namespace weaver
