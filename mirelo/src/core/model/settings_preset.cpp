/*
 * Converts settings presets and whole settings files to JSON and back, and merges a preset into
 * the current draft. Both readers pass one JsonNotes through every nested read and check it only
 * at the end, so a noted wrong type rejects the whole input and the caller never gets half-read
 * settings. A preset read here is marked as lacking sub-category fields, and applyPresetSettings
 * depends on that mark to keep the draft's own.
 */
#include "core/model/settings_preset.h"

#include "core/model/import_settings_json.h"

namespace mirelo {

ImportSettings applyPresetSettings(const ImportSettings& draft, const ImportSettings& preset,
                                   SubCategoryFields subCategoryFields) {
    switch (subCategoryFields) {
    case SubCategoryFields::carried:
        return preset;
    case SubCategoryFields::absent: {
        ImportSettings next = preset;
        next.categorySettings =
            preset.categorySettings.withSubCategorySettingsOf(draft.categorySettings);
        return next;
    }
    }
    // Both enumerators return above; this keeps a value outside the enum from running off the end.
    return preset;
}

Json settingsPresetJson(const SettingsPreset& preset) {
    Json json = Json::object();
    json["name"] = toJsonText(preset.name);
    json["settings"] = importSettingsToJson(preset.settings);
    if (preset.exportCategories)
        json["exportCategories"] = exportCategoriesJson(*preset.exportCategories);
    return json;
}

std::optional<SettingsPreset> settingsPresetFromJson(const Json& entry) {
    if (!entry.is_object())
        return std::nullopt;
    const auto name = entry.find("name");
    const auto settings = entry.find("settings");
    // The order of the tests matters: an iterator equal to end() must not be dereferenced.
    if (name == entry.end() || !name->is_string() || settings == entry.end() ||
        !settings->is_object())
        return std::nullopt;
    JsonNotes notes;
    SettingsPreset preset;
    preset.name = fromJsonText(name->get_ref<const std::string&>());
    preset.settings = importSettingsFromJson(*settings, notes);
    // Overrides the struct's default of carried; without it, applying the preset would replace the
    // draft's sub-category settings.
    preset.subCategoryFields = SubCategoryFields::absent;
    if (const auto categories = entry.find("exportCategories");
        categories != entry.end() && categories->is_array()) {
        preset.exportCategories = exportCategoriesFromJson(*categories, notes);
        if (!preset.exportCategories)
            return std::nullopt;
    }
    if (notes.hasWrongType())
        return std::nullopt;
    return preset;
}

Json settingsFileJson(const ImportSettings& settings,
                      const std::vector<ExportCategory>& exportCategories) {
    // The settings keys lie at the top level here, not under "settings" as in a preset, so the
    // reader below takes the settings and the category list from the same object.
    Json json = importSettingsToJson(settings);
    json["exportCategories"] = exportCategoriesJson(exportCategories);
    return json;
}

Result<SettingsFileContents> settingsFileFromBytes(const QByteArray& bytes) {
    const auto json = parseJson(bytes);
    if (!json)
        return Error{QStringLiteral("the file is not a settings file (not JSON)")};
    if (!json->is_object())
        return Error{QStringLiteral("the file is not a settings file")};
    JsonNotes notes;
    SettingsFileContents contents;
    contents.settings = importSettingsFromJson(*json, notes);
    if (const auto categories = json->find("exportCategories");
        categories != json->end() && categories->is_array()) {
        contents.exportCategories = exportCategoriesFromJson(*categories, notes);
        if (!contents.exportCategories)
            return Error{QStringLiteral("the file's export categories cannot be read")};
    }
    if (notes.hasWrongType())
        return Error{QStringLiteral("the settings file cannot be read: %1").arg(notes.summary())};
    return contents;
}

} // namespace mirelo
