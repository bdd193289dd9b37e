#pragma once

#include "core/model/categories_settings.h"
#include "core/model/import_settings.h"
#include "core/support/json_fields.h"

#include <optional>

namespace mirelo {

// importSettings.json: the 27 keys, in order.
Json importSettingsFileJson(const ImportSettings& settings);
// Reads each key on its own: absent or null takes the key's fallback, and so does a value
// of the wrong type (noted), so one bad value never costs the rest of the file.
ImportSettings importSettingsFromFileJson(const Json& object, JsonNotes& notes);

// The preset form shared by presets and the settings file: 16 keys, no sub-category
// settings.
Json importSettingsToJson(const ImportSettings& settings);
// Reads the preset form with the fallbacks of the file form; the sub-category settings of
// the result are empty.
ImportSettings importSettingsFromJson(const Json& object, JsonNotes& notes);

// categorySettings.json: order, colors, proToolsColors, customNames, monoToStereo.
Json categorySettingsFileJson(const CategorySettings& settings);
// None when the object is unusable: order, colors or proToolsColors missing, or a key of
// colors or proToolsColors that names no category.
std::optional<CategorySettings> categorySettingsFromFileJson(const Json& object, JsonNotes& notes);

} // namespace mirelo
