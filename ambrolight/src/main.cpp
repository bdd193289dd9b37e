// AmbroLight: classifies one audio file, or a range of it, and prints the verdict.
// Everything goes to standard output.
#include "constants.hpp"
#include "program.hpp"

#include <csignal>
#include <cstdio>
#include <malloc.h>

int main(int argc, char** argv) {
    // The model's buffers are megabytes each and come and go with every window: kept in the
    // heap instead of being mapped and unmapped each time, which costs more than the network.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const ambro::Settings settings = ambro::readSettings();
    std::vector<std::string> args(argv, argv + argc);
    // A reader that goes away must not kill the run half-way.
    std::signal(SIGPIPE, SIG_IGN);
    const ambro::Response response = ambro::runRequest(args, settings, ambro::defaultModelLoader());
    std::fwrite(response.text.data(), 1, response.text.size(), stdout);
    std::fflush(stdout);
    return response.exitCode;
}
