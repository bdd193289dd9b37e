#pragma once

#include "core/model/import_settings.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

#include <optional>

namespace mirelo {

// Owns the import settings and importSettings.json, with the name of the preset that was
// applied or saved last.
class ImportSettingsNotifier : public Notifier<ImportSettings> {
public:
    static constexpr auto fileName = "importSettings.json";

    explicit ImportSettingsNotifier(const QString& supportPath, PrintFn print = printToStdout);

    const std::optional<QString>& activePresetName() const { return activePresetName_; }
    bool isLoaded() const { return store_.isLoaded(); }
    const QString& path() const { return store_.path(); }

    // Makes the settings the state and rewrites the file; the preset name (none: no
    // preset is active) travels with them.
    Result<void> update(ImportSettings settings, std::optional<QString> presetName);
    Result<void> setActivePresetName(std::optional<QString> name);

private:
    void loadFromDisk();
    Result<void> saveToDisk();

    SettingsStore store_;
    std::optional<QString> activePresetName_;
};

} // namespace mirelo
