// The macOS command stand-ins of tools/macos first on PATH for one scope: they log their calls
// to a file and reach the Pro Tools stand-in through its run file. The test program defines
// MACOS_STANDINS_DIR.
#pragma once

#include "common/build_paths.hpp"
#include "scoped_env.h"

#include <QByteArray>

#include <filesystem>

namespace mirelo::testing_support {

class MacosStandinsOnPath {
public:
    MacosStandinsOnPath(const std::filesystem::path& callLog, const std::filesystem::path& runfile)
        : path_("PATH", QByteArray(MACOS_STANDINS_DIR) + ":" + qgetenv("PATH")),
          log_("MACOS_STANDIN_LOG", QByteArray::fromStdString(callLog.string())),
          runfile_("PT_STANDIN_RUNFILE", QByteArray::fromStdString(runfile.string())) {}

private:
    ScopedEnv path_;
    ScopedEnv log_;
    ScopedEnv runfile_;
};

} // namespace mirelo::testing_support
