// Turns a request into the classifier output block, or an error line, and an exit code.
#pragma once

#include "engine.hpp"
#include "outcome.hpp"
#include "request.hpp"

#include <string>

namespace ambro {

// The verdict, silence or not-found block, lines ended by a line feed.
std::string formatOutcome(const Outcome& outcome);

// "Error: " and the description on one line.
std::string errorLine(const std::string& description);

Response performRequest(const Request& request, Engine& engine);

} // namespace ambro
