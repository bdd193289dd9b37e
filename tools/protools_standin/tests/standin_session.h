// The settings of a Pro Tools stand-in in this process that the macOS command stand-ins must
// reach.
#pragma once

#include <filesystem>

#include "support.h"

namespace mirelo::test {

// A stand-in on free ports, its control port open and its run file (pid and ports) at `runfile`:
// the command stand-ins read the run file to reach it.
inline standin::Config standinReachedByRunFile(const std::filesystem::path& home,
                                               const std::filesystem::path& runfile) {
    standin::Config config;
    config.port = 0;
    config.control_port = 0;
    config.home = home;
    config.runfile = runfile;
    return config;
}

} // namespace mirelo::test
