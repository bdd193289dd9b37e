#pragma once

#include "core/model/export_setup.h"
#include "core/model/import_settings.h"
#include "core/support/json_fields.h"
#include "core/support/result.h"

#include <QString>

#include <optional>
#include <vector>

namespace mirelo {

// Whether a preset holds sub-category settings of its own. The preset form on disk does
// not, so a preset read from a file must not clear the user's buckets when applied.
enum class SubCategoryFields { carried, absent };

// A named copy of the import settings, optionally with the export categories of its time.
struct SettingsPreset {
    QString name;
    ImportSettings settings;
    std::optional<std::vector<ExportCategory>> exportCategories;
    SubCategoryFields subCategoryFields = SubCategoryFields::carried;
};

// The draft after applying preset settings: the preset's values, and the draft's own
// sub-category settings when the preset carries none.
ImportSettings applyPresetSettings(const ImportSettings& draft, const ImportSettings& preset,
                                   SubCategoryFields subCategoryFields);

// One entry of importSettingsPresets.json.
Json settingsPresetJson(const SettingsPreset& preset);
// None when the entry is not a preset: not an object, no text name, or a value of the
// wrong type anywhere in it.
std::optional<SettingsPreset> settingsPresetFromJson(const Json& entry);

// The settings file (".mirel"): the preset form followed by the export categories.
inline constexpr auto settingsFileExtension = "mirel";
inline constexpr auto defaultSettingsFileName = "tarvo_settings.mirel";

struct SettingsFileContents {
    ImportSettings settings; // without sub-category settings
    // None when the file holds no list: the current categories stay.
    std::optional<std::vector<ExportCategory>> exportCategories;
};

Json settingsFileJson(const ImportSettings& settings,
                      const std::vector<ExportCategory>& exportCategories);
// Checks the whole file before anything is applied: an error when any part is unusable.
Result<SettingsFileContents> settingsFileFromBytes(const QByteArray& bytes);

} // namespace mirelo
