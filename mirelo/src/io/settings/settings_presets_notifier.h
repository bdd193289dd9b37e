#pragma once

#include "core/model/settings_preset.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

#include <vector>

namespace mirelo {

// The presets in display order, kept in importSettingsPresets.json. An entry of the file
// that is not a readable preset is not shown, and is written back as it was, in its place.
class SettingsPresetsNotifier : public Notifier<std::vector<SettingsPreset>> {
public:
    static constexpr auto fileName = "importSettingsPresets.json";

    explicit SettingsPresetsNotifier(const QString& supportPath, PrintFn print = printToStdout);

    bool isLoaded() const { return store_.isLoaded(); }
    const QString& path() const { return store_.path(); }

    // Replaces the first preset of that name in its place, else appends one.
    Result<void> savePreset(QString name, ImportSettings settings,
                            std::optional<std::vector<ExportCategory>> exportCategories);
    // Removes every preset of that name.
    Result<void> deletePreset(const QString& name);

private:
    // A preset, or an entry of the file that is none, kept as read.
    struct Entry {
        std::optional<SettingsPreset> preset;
        Json kept;
    };

    void loadFromDisk();
    Result<void> saveToDisk();
    void publish();

    SettingsStore store_;
    std::vector<Entry> entries_;
};

} // namespace mirelo
