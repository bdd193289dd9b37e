/*
 * Publishes the import settings as state, keeps the preset name beside them, and mirrors both in
 * one JSON map. The store queues the read, and a change that comes earlier forces it first.
 * Changes, and a load that was not clean, end in saveToDisk, which writes the current state and
 * name together.
 */
#include "io/settings/import_settings_notifier.h"

#include "core/model/import_settings_json.h"
#include "io/app_support_path.h"

namespace mirelo {

namespace {
struct StoredSettings {
    ImportSettings settings;
    std::optional<QString> activePresetName;
};

std::optional<StoredSettings> decodeStored(const Json& json, JsonNotes& notes) {
    if (!json.is_object())
        return std::nullopt;
    StoredSettings stored;
    stored.settings = importSettingsFromFileJson(json, notes);
    stored.activePresetName =
        readOptionalField<QString>(json, "activePresetName", readString, notes);
    return stored;
}
} // namespace

ImportSettingsNotifier::ImportSettingsNotifier(const QString& supportPath, PrintFn print)
    : Notifier<ImportSettings>(ImportSettings{}),
      store_(supportFilePath(supportPath, QLatin1String(fileName)), std::move(print)) {
    // Leaving the name out is how the file says that no preset is active.
    store_.setOccasionalKeys({"activePresetName"});
    store_.loadLater([this] { loadFromDisk(); });
}

Result<void> ImportSettingsNotifier::update(ImportSettings settings,
                                            std::optional<QString> presetName) {
    // Must come before the assignments below: a read that ran later would replace them with the
    // file's values.
    store_.ensureLoaded();
    activePresetName_ = std::move(presetName);
    setState(std::move(settings));
    return saveToDisk();
}

// Publishes no state: the name is kept outside ImportSettings, so only the file and
// activePresetName() change.
Result<void> ImportSettingsNotifier::setActivePresetName(std::optional<QString> name) {
    store_.ensureLoaded();
    activePresetName_ = std::move(name);
    return saveToDisk();
}

void ImportSettingsNotifier::loadFromDisk() {
    auto loaded = store_.read<StoredSettings>(decodeStored);
    switch (loaded.outcome) {
    case LoadOutcome::clean:
    case LoadOutcome::repaired:
        // The store gives a value for both of these outcomes, so the dereference holds.
        activePresetName_ = loaded.value->activePresetName;
        setState(std::move(loaded.value->settings));
        break;
    case LoadOutcome::missing:
    case LoadOutcome::unusable:
        break;
    }
    // Whatever could not be used is replaced by what is in force now.
    if (loaded.outcome != LoadOutcome::clean)
        (void)saveToDisk();
}

Result<void> ImportSettingsNotifier::saveToDisk() {
    Json json = importSettingsFileJson(value());
    // With no name the key is absent, and writeJson does not restore it from the earlier read
    // because it is registered as occasional.
    if (activePresetName_)
        json["activePresetName"] = toJsonText(*activePresetName_);
    return store_.writeJson(std::move(json));
}

} // namespace mirelo
