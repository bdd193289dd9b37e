#pragma once

#include "core/support/print.h"

#include <QString>

namespace mirelo {

// The name of the application's folder in the user's data location.
inline constexpr auto appBundleIdentifier = "mirelo";

// The support folder in which every persisted file lives: the application's folder in the
// XDG data location ($XDG_DATA_HOME, else ~/.local/share), created here. When it cannot
// be had the system's temporary folder is used for the run, and that is printed. The
// start-up resolves it once and hands it to everything that persists a file.
QString resolveAppSupportPath(const PrintFn& print = printToStdout);

// "<support folder>/<file name>".
QString supportFilePath(const QString& supportPath, const QString& fileName);

} // namespace mirelo
