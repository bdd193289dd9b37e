/*
 * Converts import settings and category settings to and from JSON. The settings file and the
 * preset form share the two key writers and readCommonKeys; the file form adds the sub-category
 * keys between the written halves and reads them on top of the common result. Values are read key
 * by key through readField with a fallback, and notes are gathered in the caller's JsonNotes. The
 * reader of the separate category settings is the one that can reject its whole object. A new key
 * needs a matching change in writer and reader.
 */
#include "core/model/import_settings_json.h"

namespace mirelo {

namespace {

// Serves both as a map key and as an element of the order arrays, so a category is spelt alike in
// both places.
std::string categoryKey(Category category) {
    return toJsonText(categoryName(category));
}
std::string textKey(const QString& key) {
    return toJsonText(key);
}
Json argbJson(Color color) {
    return color.argb;
}
Json textJson(const QString& text) {
    return toJsonText(text);
}
Json boolJson(bool flag) {
    return flag;
}

Json categoryListJson(const std::vector<Category>& order) {
    Json array = Json::array();
    for (Category category : order)
        array.push_back(categoryKey(category));
    return array;
}

// A single item that is not a string gives up the whole list, so the field takes its fallback
// order instead of a list with gaps. An empty array is a valid, empty order, and duplicates are
// kept as they come.
std::optional<std::vector<Category>> readCategoryList(const Json& value, JsonNotes& notes) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<Category> order;
    for (const auto& item : value) {
        if (!item.is_string())
            return std::nullopt;
        order.push_back(readCategoryName(item.get_ref<const std::string&>(), notes));
    }
    return order;
}

// Keys 1 to 13 of both forms.
void writeLeadingKeys(Json& json, const ImportSettings& s) {
    // The assignments follow the key order the header promises, so a new key has to go in at its
    // intended position.
    const CategorySettings& c = s.categorySettings;
    json["createBackup"] = s.createBackup;
    json["skipSilence"] = s.skipSilence;
    json["renameOption"] = enumJson(s.renameOption);
    json["trackRenameOption"] = enumJson(s.trackRenameOption);
    json["trackHeight"] = enumJson(s.trackHeight);
    json["colorStyle"] = enumJson(s.colorStyle);
    json["namingStyle"] = enumJson(s.namingStyle);
    json["categoryOrder"] = categoryListJson(c.order);
    json["categoryColors"] = mapJson(c.colors, categoryKey, argbJson);
    json["categoryProToolsColors"] = mapJson(c.proToolsColors, categoryKey, proToolsColorJson);
    json["categorySelectedTracks"] = mapJson(c.selectedProToolsTracks, categoryKey, textJson);
    json["categoryCustomNames"] = mapJson(c.customNames, categoryKey, textJson);
    json["categoryMonoToStereo"] = mapJson(c.monoToStereo, categoryKey, boolJson);
}

// The last three keys of both forms.
void writeTrailingKeys(Json& json, const ImportSettings& s) {
    json["showVideoTracks"] = s.showVideoTracks;
    json["highlightIncompleteMetadata"] = s.highlightIncompleteMetadata;
    json["chainToNextMinute"] = s.chainToNextMinute;
}

// The returned reader holds notes by reference and must not outlive it; here each one is used up
// within its readField call. V is named by the caller because it cannot be deduced from the
// arguments.
template <class V, class Read> auto categoryMapReader(Read read, JsonNotes& notes) {
    return [read, &notes](const Json& value) { return readCategoryMap<V>(value, read, notes); };
}
// Takes no notes, unlike categoryMapReader: these keys are plain text, with no category name to
// resolve.
template <class V, class Read> auto textMapReader(Read read) {
    return [read](const Json& value) { return readTextMap<V>(value, read); };
}

// The 16 keys of the preset form; the rest of the result keeps its built-in empty maps.
ImportSettings readCommonKeys(const Json& o, JsonNotes& notes) {
    // Order, both colour maps and custom names fall back to these defaults, while selected tracks
    // and mono-to-stereo fall back to empty maps.
    const CategorySettings defaults = CategorySettings::defaults();
    ImportSettings s;
    // Filled separately and then moved over the whole of s.categorySettings, which starts out as
    // CategorySettings::defaults(). Filling that member in place would let its default
    // sub-category settings show through in the result.
    CategorySettings c;
    c.order = readField(
        o, "categoryOrder", defaults.order,
        [&notes](const Json& value) { return readCategoryList(value, notes); }, notes);
    c.colors = readField(o, "categoryColors", defaults.colors,
                         categoryMapReader<Color>(readArgb, notes), notes);
    c.proToolsColors = readField(o, "categoryProToolsColors", defaults.proToolsColors,
                                 categoryMapReader<ProToolsColor>(readProToolsColor, notes), notes);
    c.selectedProToolsTracks =
        readField(o, "categorySelectedTracks", decltype(c.selectedProToolsTracks){},
                  categoryMapReader<QString>(readString, notes), notes);
    c.customNames = readField(o, "categoryCustomNames", defaults.customNames,
                              categoryMapReader<QString>(readString, notes), notes);
    c.monoToStereo = readField(o, "categoryMonoToStereo", decltype(c.monoToStereo){},
                               categoryMapReader<bool>(readBool, notes), notes);
    s.categorySettings = std::move(c);

    // The fallbacks are spelt out instead of being taken from s, because they are not all equal to
    // the initial values: a new ImportSettings has colorPalette, but a missing colorStyle reads as
    // defaultColoryStyle.
    s.createBackup = readField(o, "createBackup", false, readBool, notes);
    s.skipSilence = readField(o, "skipSilence", false, readBool, notes);
    s.showVideoTracks = readField(o, "showVideoTracks", true, readBool, notes);
    s.highlightIncompleteMetadata =
        readField(o, "highlightIncompleteMetadata", true, readBool, notes);
    s.chainToNextMinute = readField(o, "chainToNextMinute", true, readBool, notes);

    // The fallback is given twice, once to readField and once to enumReader. Keep the two equal in
    // each of these fields, or the result would depend on which of them had to fall back.
    s.renameOption = readField(o, "renameOption", RenameOption::autoRename,
                               enumReader(RenameOption::autoRename, notes, "renameOption"), notes);
    s.trackRenameOption =
        readField(o, "trackRenameOption", TrackRenameOption::renameAll,
                  enumReader(TrackRenameOption::renameAll, notes, "trackRenameOption"), notes);
    s.trackHeight = readField(o, "trackHeight", TrackHeight::medium,
                              enumReader(TrackHeight::medium, notes, "trackHeight"), notes);
    // A file without a colour style predates the palette: it reads as the default style.
    s.colorStyle =
        readField(o, "colorStyle", ColorStyle::defaultColoryStyle,
                  enumReader(ColorStyle::defaultColoryStyle, notes, "colorStyle"), notes);
    s.namingStyle = readField(o, "namingStyle", NamingStyle::titleCasing,
                              enumReader(NamingStyle::titleCasing, notes, "namingStyle"), notes);
    return s;
}

} // namespace

// The 13 leading keys, 11 sub-category keys and 3 trailing keys make up the 27 of the file.
Json importSettingsFileJson(const ImportSettings& s) {
    const CategorySettings& c = s.categorySettings;
    Json json = Json::object();
    writeLeadingKeys(json, s);
    json["subEnabled"] = mapJson(c.subEnabled, textKey, boolJson);
    json["subCustomNames"] = mapJson(c.subCustomNames, textKey, textJson);
    json["subColorOverride"] = mapJson(c.subColorOverride, textKey, argbJson);
    json["subProToolsColorOverride"] =
        mapJson(c.subProToolsColorOverride, textKey, proToolsColorJson);
    json["subTrackOverride"] = mapJson(c.subTrackOverride, textKey, textJson);
    json["subMonoOverride"] = mapJson(c.subMonoOverride, textKey, boolJson);
    // This map and macroExpanded are keyed by category, the sub-category maps around them by text.
    // The reader has to pair them with categoryMapReader and textMapReader accordingly.
    json["subOrder"] = mapJson(c.subOrder, categoryKey, stringListJson);
    json["macroExpanded"] = mapJson(c.macroExpanded, categoryKey, boolJson);
    json["tagHome"] = mapJson(c.tagHome, textKey, textJson);
    json["customSubBuckets"] = mapJson(c.customSubBuckets, textKey, textJson);
    json["removedSubBuckets"] = stringListJson(c.removedSubBuckets);
    writeTrailingKeys(json, s);
    return json;
}

// Also accepts an object in the preset form: its sub-category keys are absent, so those maps
// simply come out empty.
ImportSettings importSettingsFromFileJson(const Json& o, JsonNotes& notes) {
    ImportSettings s = readCommonKeys(o, notes);
    CategorySettings& c = s.categorySettings;
    c.subEnabled =
        readField(o, "subEnabled", decltype(c.subEnabled){}, textMapReader<bool>(readBool), notes);
    c.subMonoOverride = readField(o, "subMonoOverride", decltype(c.subMonoOverride){},
                                  textMapReader<bool>(readBool), notes);
    c.subCustomNames = readField(o, "subCustomNames", decltype(c.subCustomNames){},
                                 textMapReader<QString>(readString), notes);
    c.subTrackOverride = readField(o, "subTrackOverride", decltype(c.subTrackOverride){},
                                   textMapReader<QString>(readString), notes);
    c.tagHome =
        readField(o, "tagHome", decltype(c.tagHome){}, textMapReader<QString>(readString), notes);
    c.customSubBuckets = readField(o, "customSubBuckets", decltype(c.customSubBuckets){},
                                   textMapReader<QString>(readString), notes);
    // argbJson writes these colours and the category colours alike, but they are read by different
    // functions: readArgbNumber here, readArgb there.
    c.subColorOverride = readField(o, "subColorOverride", decltype(c.subColorOverride){},
                                   textMapReader<Color>(readArgbNumber), notes);
    c.subProToolsColorOverride =
        readField(o, "subProToolsColorOverride", decltype(c.subProToolsColorOverride){},
                  textMapReader<ProToolsColor>(readProToolsColor), notes);
    c.subOrder = readField(o, "subOrder", decltype(c.subOrder){},
                           categoryMapReader<QStringList>(readStringList, notes), notes);
    c.macroExpanded = readField(o, "macroExpanded", decltype(c.macroExpanded){},
                                categoryMapReader<bool>(readBool, notes), notes);
    // A bare list without keys, so readStringList is passed directly instead of being wrapped in a
    // map reader.
    c.removedSubBuckets =
        readField(o, "removedSubBuckets", decltype(c.removedSubBuckets){}, readStringList, notes);
    return s;
}

// Calls the same two writers as the file form, which keeps the 16 shared keys identical in both.
// Sub-category settings are dropped, so a round trip through this form loses them.
Json importSettingsToJson(const ImportSettings& s) {
    Json json = Json::object();
    writeLeadingKeys(json, s);
    writeTrailingKeys(json, s);
    return json;
}

// A caller that wants to keep its current sub-category settings has to carry them over into the
// result itself.
ImportSettings importSettingsFromJson(const Json& object, JsonNotes& notes) {
    return readCommonKeys(object, notes);
}

// The keys lack the "category" prefix of the import settings ("order", not "categoryOrder"), so
// the two objects are not interchangeable. Selected tracks and sub-category settings are not
// written.
Json categorySettingsFileJson(const CategorySettings& c) {
    Json json = Json::object();
    json["order"] = categoryListJson(c.order);
    json["colors"] = mapJson(c.colors, categoryKey, argbJson);
    json["proToolsColors"] = mapJson(c.proToolsColors, categoryKey, proToolsColorJson);
    json["customNames"] = mapJson(c.customNames, categoryKey, textJson);
    json["monoToStereo"] = mapJson(c.monoToStereo, categoryKey, boolJson);
    return json;
}

namespace {
// colors and proToolsColors have no fallback to others: a key of no category is unusable.
bool namesOnlyCategories(const Json& object, const char* key) {
    // A missing key or a value that is no object passes, because this test judges names alone:
    // present() deals with absence and readField with a wrong type. So a number under "colors"
    // leads to the default colours, while one unknown name inside a colours object rejects
    // everything.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_object())
        return true;
    for (const auto& [name, value] : it->items()) {
        if (!categoryByName(fromJsonText(name)))
            return false;
    }
    return true;
}

// An explicit null counts as absent, so "order": null makes the category settings unusable.
bool present(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}
} // namespace

std::optional<CategorySettings> categorySettingsFromFileJson(const Json& o, JsonNotes& notes) {
    // All checks come before the first field is read, so a rejected object adds nothing to notes.
    if (!o.is_object() || !present(o, "order") || !present(o, "colors") ||
        !present(o, "proToolsColors") || !namesOnlyCategories(o, "colors") ||
        !namesOnlyCategories(o, "proToolsColors"))
        return std::nullopt;
    const CategorySettings defaults = CategorySettings::defaults();
    CategorySettings c;
    c.order = readField(
        o, "order", defaults.order,
        [&notes](const Json& value) { return readCategoryList(value, notes); }, notes);
    c.colors =
        readField(o, "colors", defaults.colors, categoryMapReader<Color>(readArgb, notes), notes);
    c.proToolsColors = readField(o, "proToolsColors", defaults.proToolsColors,
                                 categoryMapReader<ProToolsColor>(readProToolsColor, notes), notes);
    // Optional, like monoToStereo: without the key the map stays empty, whereas readCommonKeys
    // falls back to the default custom names.
    c.customNames = readField(o, "customNames", decltype(c.customNames){},
                              categoryMapReader<QString>(readString, notes), notes);
    c.monoToStereo = readField(o, "monoToStereo", decltype(c.monoToStereo){},
                               categoryMapReader<bool>(readBool, notes), notes);
    return c;
}

} // namespace mirelo
