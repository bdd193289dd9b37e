/*
 * Keeps two views of the presets: entries_ mirrors the file, unreadable items included, and the
 * published state holds just the readable ones. Changes edit entries_, then call publish and
 * saveToDisk, so both views follow from the same list.
 */
#include "io/settings/settings_presets_notifier.h"

#include "io/app_support_path.h"

#include <algorithm>

namespace mirelo {

namespace {
// A template because Entry is private to the notifier and cannot be named here; loadFromDisk
// supplies it.
template <class Entry>
std::optional<std::vector<Entry>> decodeEntries(const Json& json, JsonNotes& notes) {
    if (!json.is_array())
        return std::nullopt;
    std::vector<Entry> entries;
    for (const auto& item : json) {
        if (auto preset = settingsPresetFromJson(item)) {
            entries.push_back({std::move(preset), {}});
        } else {
            // Each item adds one entry, so size plus one is its position: a bad third item is
            // noted as "preset 3". The note makes the outcome repaired, so the store backs the
            // file up before the next write.
            notes.wrongType(QStringLiteral("preset %1").arg(entries.size() + 1));
            entries.push_back({std::nullopt, item});
        }
    }
    return entries;
}
} // namespace

SettingsPresetsNotifier::SettingsPresetsNotifier(const QString& supportPath, PrintFn print)
    : Notifier<std::vector<SettingsPreset>>({}),
      store_(supportFilePath(supportPath, QLatin1String(fileName)), std::move(print)) {
    store_.loadLater([this] { loadFromDisk(); });
}

Result<void>
SettingsPresetsNotifier::savePreset(QString name, ImportSettings settings,
                                    std::optional<std::vector<ExportCategory>> exportCategories) {
    store_.ensureLoaded();
    SettingsPreset preset{std::move(name), std::move(settings), std::move(exportCategories),
                          SubCategoryFields::carried};
    // Unreadable entries have no preset and are skipped, so a save never replaces one.
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.preset && entry.preset->name == preset.name;
    });
    if (same != entries_.end())
        same->preset = std::move(preset);
    else
        entries_.push_back({std::move(preset), {}});
    publish();
    return saveToDisk();
}

Result<void> SettingsPresetsNotifier::deletePreset(const QString& name) {
    store_.ensureLoaded();
    std::erase_if(entries_,
                  [&](const Entry& entry) { return entry.preset && entry.preset->name == name; });
    publish();
    return saveToDisk();
}

void SettingsPresetsNotifier::loadFromDisk() {
    auto loaded = store_.read<std::vector<Entry>>(decodeEntries<Entry>);
    // A repaired file also has a value and is shown, but is not rewritten here.
    if (!loaded.value)
        return; // the list stays empty; the file is left until the first change
    entries_ = std::move(*loaded.value);
    publish();
}

Result<void> SettingsPresetsNotifier::saveToDisk() {
    Json array = Json::array();
    for (const auto& entry : entries_)
        array.push_back(entry.preset ? settingsPresetJson(*entry.preset) : entry.kept);
    // Uses write rather than writeJson, as an array has no keys to merge.
    return store_.write(compactJson(array));
}

// Positions can differ from entries_: A, unreadable, B is published as A, B. Call it after every
// change to entries_.
void SettingsPresetsNotifier::publish() {
    std::vector<SettingsPreset> presets;
    for (const auto& entry : entries_) {
        if (entry.preset)
            presets.push_back(*entry.preset);
    }
    setState(std::move(presets));
}

} // namespace mirelo
