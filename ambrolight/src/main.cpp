// AmbroLight: classifies one audio file, or a range of it, and prints the verdict.
// Everything goes to standard output.
#include "constants.hpp"
#include "program.hpp"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    const ambro::Settings settings = ambro::readSettings();
    std::vector<std::string> args(argv, argv + argc);
    // A reader that goes away must not kill the run half-way.
    std::signal(SIGPIPE, SIG_IGN);
    const ambro::Response response = ambro::runRequest(args, settings, ambro::defaultModelLoader());
    std::fwrite(response.text.data(), 1, response.text.size(), stdout);
    std::fflush(stdout);
    return response.exitCode;
}
