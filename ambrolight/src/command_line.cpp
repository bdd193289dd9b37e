/*
 * Sorts the argument list into one of three outcomes: a daemon run, a filled request, or text to
 * print with exit code 1. The first problem found ends parsing, so a missing file is reported
 * before a bad option.
 */
#include "command_line.hpp"

#include "constants.hpp"

#include <sys/stat.h>

namespace ambro {

std::string usageText(const std::string& programName) {
    return "Usage: " + programName +
           " <audio_file_path> [--start <value>] [--end <value>] [--samples]\n"
           "  --start    Start point (seconds by default, samples with --samples)\n"
           "  --end      End point (seconds by default, samples with --samples)\n"
           "  --samples  Interpret start/end as sample offsets instead of seconds\n";
}

Command parseCommandLine(const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return Response{usageText(args.empty() ? std::string() : args[0]), 1};
    }
    // Recognised only as the first argument, and whatever follows it is ignored; after a path it
    // counts as unknown.
    if (args[1] == "--daemon") {
        return RunDaemon{};
    }
    Request request;
    request.path = args[1];
    // Tested before any option is looked at.
    struct stat st {};
    if (::stat(request.path.c_str(), &st) != 0) {
        return Response{"Error: File not found at path: " + request.path + "\n", 1};
    }
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--start" || arg == "--end") {
            const std::optional<double> value =
                i + 1 < args.size() ? parseNumber(args[i + 1]) : std::nullopt;
            // A missing value and an unreadable one end alike: in "--start --end 5", "--end" is
            // taken as the value and refused. A repeated option keeps its last value.
            if (!value) {
                return Response{"Error: " + arg + " requires a numeric value\n", 1};
            }
            (arg == "--start" ? request.start : request.end) = value;
            ++i;
        } else if (arg == "--samples") {
            request.useSamples = true;
        } else {
            return Response{"Error: Unknown argument '" + arg + "'\n", 1};
        }
    }
    return request;
}

} // namespace ambro
