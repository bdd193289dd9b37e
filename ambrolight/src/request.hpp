// One classification request and its answer; the same values travel to and from the daemon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ambro {

struct Request {
    std::string path;            // exactly as given on the command line
    std::optional<double> start; // seconds, or frames with useSamples
    std::optional<double> end;
    bool useSamples = false;
};

// The output text (an output block or an error line) and the exit code.
struct Response {
    std::string text;
    std::int32_t exitCode = 0;
    bool operator==(const Response&) const = default;
};

} // namespace ambro
