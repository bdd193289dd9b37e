#pragma once

#include "core/model/export_setup.h"
#include "core/model/import_settings.h"
#include "core/model/settings_preset.h"
#include "io/file_dialogs.h"
#include "core/support/result.h"

#include <QString>

#include <optional>
#include <vector>

namespace mirelo {

// The chosen path with ".mirel" appended unless it already ends so (case-sensitive).
QString settingsFilePathFor(const QString& chosen);

// Asks where to save and writes the settings with the export categories as a settings
// file. The path written, or none when the user cancels.
Result<std::optional<QString>>
exportSettingsFile(FileDialogs& dialogs, const ImportSettings& settings,
                   const std::vector<ExportCategory>& exportCategories);

// Asks for a settings file and reads all of it; nothing is applied here, so a file that
// fails anywhere changes nothing. None when the user cancels.
Result<std::optional<SettingsFileContents>> importSettingsFile(FileDialogs& dialogs);

} // namespace mirelo
