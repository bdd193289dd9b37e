/*
 * Makes edited copies of export set-up values and converts them from and to JSON. Reading works
 * field by field: an object reader gives up only when its input is not an object, absent fields
 * take fallbacks, and one JsonNotes is passed down through nested readers to gather remarks. Lists
 * are stricter, as one unreadable element rejects the whole list. Only routes and categories are
 * written here, while tracks and prints are just read.
 */
#include "core/model/export_setup.h"

#include "core/support/copy_with.h"

#include <QHashFunctions>
#include <QRegularExpression>
#include <QUuid>

namespace mirelo {

namespace {
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

// Works on a copy, because equality, hashing and JSON use the full name with its marker.
QString RouteOutput::displayName() const {
    static const QRegularExpression marker(QStringLiteral("Active. |Inactive. "));
    QString shown = name;
    shown.remove(marker);
    // The marker pattern takes one space with it, so a name with two spaces after "Active." still
    // has one left to drop here.
    if (shown.startsWith(u' '))
        shown.remove(0, 1);
    return shown;
}

// Hashes the same two fields that equality compares. has_value() goes in as well, since a missing
// type and an empty one are unequal but would otherwise hash alike.
size_t qHash(const RouteOutput& route, size_t seed) {
    return qHashMulti(seed, route.name, route.type.value_or(QString()), route.type.has_value());
}

ExportCategory ExportCategory::create(QString name) {
    ExportCategory category;
    category.id = newId();
    category.name = std::move(name);
    return category;
}

ExportCategory ExportCategory::copyWith(const Changes& changes) const {
    ExportCategory next = *this;
    replaceIfGiven(next.name, changes.name);
    // The outer optional tells whether to change the route, the inner one is the new route. To
    // keep the route, leave the outer one empty.
    replaceIfGiven(next.routeOutput, changes.routeOutput);
    return next;
}

// Each call makes a new id, so several entries named "Custom" can still be told apart.
std::vector<ExportCategory> withCustomCategoryAdded(std::vector<ExportCategory> categories) {
    categories.push_back(ExportCategory::create(QStringLiteral("Custom")));
    return categories;
}

PrintDefinition PrintDefinition::copyWith(const Changes& changes) const {
    PrintDefinition next = *this;
    replaceIfGiven(next.tracks, changes.tracks);
    replaceIfGiven(next.favorite, changes.favorite);
    replaceIfGiven(next.selected, changes.selected);
    return next;
}

// Returns copies in track order; changing them does not change the print.
std::vector<ExportTrack> PrintDefinition::selectedTracks() const {
    std::vector<ExportTrack> chosen;
    for (const auto& track : tracks) {
        if (track.selected)
            chosen.push_back(track);
    }
    return chosen;
}

// Starts from an empty state and not from *this, so even a call without changes drops the tracks
// and resets the bounce options. A field added to the state is reset too unless it is copied here.
ExportSetupState ExportSetupState::copyWith(const Changes& changes) const {
    ExportSetupState next;
    next.prints = prints;
    next.categories = categories;
    next.routeOutputs = routeOutputs;
    replaceIfGiven(next.prints, changes.prints);
    replaceIfGiven(next.categories, changes.categories);
    replaceIfGiven(next.routeOutputs, changes.routeOutputs);
    return next;
}

std::vector<PrintDefinition> ExportSetupState::customPrints() const {
    std::vector<PrintDefinition> custom;
    for (const auto& print : prints) {
        if (!print.favorite)
            custom.push_back(print);
    }
    return custom;
}

Json routeOutputJson(const RouteOutput& route) {
    Json json = Json::object();
    json["name"] = toJsonText(route.name);
    // A missing type is written as null, so the key is present either way. Both branches are Json
    // because the conditional needs one common type.
    json["type"] = route.type ? Json(toJsonText(*route.type)) : Json(nullptr);
    return json;
}

Json exportCategoryJson(const ExportCategory& category) {
    Json json = Json::object();
    json["id"] = toJsonText(category.id);
    json["name"] = toJsonText(category.name);
    json["routeOutput"] =
        category.routeOutput ? routeOutputJson(*category.routeOutput) : Json(nullptr);
    json["colorArgb"] = category.colorArgb;
    json["selected"] = category.selected;
    return json;
}

Json exportCategoriesJson(const std::vector<ExportCategory>& categories) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json array = Json::array();
    for (const auto& category : categories)
        array.push_back(exportCategoryJson(category));
    return array;
}

namespace {

// Only a non-object is refused; a route without a name is read with an empty one.
std::optional<RouteOutput> routeFromJson(const Json& o, JsonNotes& notes) {
    if (!o.is_object())
        return std::nullopt;
    RouteOutput route;
    route.name = readField(o, "name", QString(), readString, notes);
    route.type = readOptionalField<QString>(o, "type", readString, notes);
    return route;
}

// A route object, or null for none.
std::optional<RouteOutput> readRouteField(const Json& o, JsonNotes& notes) {
    return readOptionalField<RouteOutput>(
        o, "routeOutput", [&notes](const Json& v) { return routeFromJson(v, notes); }, notes);
}

// Takes the bare number out of the colour, as the export types store a plain 32-bit value.
std::optional<std::uint32_t> readArgbValue(const Json& value) {
    if (auto color = readArgb(value))
        return color->argb;
    return std::nullopt;
}

// A key holding null counts as absent, so callers go on to the older key or a new id.
bool has(const Json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && !it->is_null();
}

// An array whose elements are all objects read by `read`.
template <class T, class Read> auto listReader(Read read, JsonNotes& notes) {
    // The returned reader holds notes by reference and must not outlive it; here each one is used
    // within the expression that makes it.
    return [read, &notes](const Json& value) -> std::optional<std::vector<T>> {
        if (!value.is_array())
            return std::nullopt;
        std::vector<T> list;
        for (const auto& item : value) {
            auto element = read(item, notes);
            // One bad element rejects the list: [object, 5, object] gives none, not two entries.
            // An empty array gives an empty list.
            if (!element)
                return std::nullopt;
            list.push_back(std::move(*element));
        }
        return list;
    };
}

} // namespace

std::optional<ExportCategory> exportCategoryFromJson(const Json& o, JsonNotes& notes) {
    if (!o.is_object())
        return std::nullopt;
    ExportCategory category;
    // Entries stored without an id get a new one instead of sharing an empty id. Reading such an
    // entry twice therefore gives two unequal values.
    category.id = has(o, "id") ? readField(o, "id", newId(), readString, notes) : newId();
    // Older files name these two categoryName and color.
    const char* nameKey = has(o, "name") ? "name" : "categoryName";
    category.name = readField(o, nameKey, QString(), readString, notes);
    category.routeOutput = readRouteField(o, notes);
    // Each key is chosen on its own, so an object mixing old and new names is still read in full.
    // When both are present, the newer key wins.
    const char* colorKey = has(o, "colorArgb") ? "colorArgb" : "color";
    category.colorArgb = readField(o, colorKey, defaultExportCategoryArgb, readArgbValue, notes);
    category.selected = readField(o, "selected", false, readBool, notes);
    return category;
}

std::optional<std::vector<ExportCategory>> exportCategoriesFromJson(const Json& array,
                                                                    JsonNotes& notes) {
    return listReader<ExportCategory>(exportCategoryFromJson, notes)(array);
}

std::optional<ExportTrack> exportTrackFromJson(const Json& o, JsonNotes& notes) {
    if (!o.is_object())
        return std::nullopt;
    ExportTrack track;
    track.id = has(o, "id") ? readField(o, "id", newId(), readString, notes) : newId();
    track.name = readField(o, "name", QString(), readString, notes);
    track.type = readField(o, "type", PtTrackType::audio,
                           enumReader(PtTrackType::audio, notes, "type"), notes);
    track.parent = readField(o, "parent", QString(), readString, notes);
    track.input = readField(o, "input", QString(), readString, notes);
    track.output = readField(o, "output", QString(), readString, notes);
    track.colorArgb = readField(o, "colorArgb", std::uint32_t{0xFF000000}, readArgbValue, notes);
    track.selected = readField(o, "selected", false, readBool, notes);
    // Absent means exportable, as in the struct's initial value, whereas an absent selected means
    // false.
    track.isExportable = readField(o, "isExportable", true, readBool, notes);
    return track;
}

std::optional<PrintDefinition> printDefinitionFromJson(const Json& o, JsonNotes& notes) {
    if (!o.is_object())
        return std::nullopt;
    PrintDefinition print;
    print.id = has(o, "id") ? readField(o, "id", newId(), readString, notes) : newId();
    print.name = readField(o, "name", QString(), readString, notes);
    // A track that is not an object makes this whole list unreadable, not just that track; the
    // print's other fields are still read.
    print.tracks = readField(o, "tracks", std::vector<ExportTrack>(),
                             listReader<ExportTrack>(exportTrackFromJson, notes), notes);
    print.individualTracks = readField(o, "individualTracks", false, readBool, notes);
    print.channel = readField(o, "channel", StemChannel::stereo,
                              enumReader(StemChannel::stereo, notes, "channel"), notes);
    // The one flag of a print that is true when absent; the others fall back to false.
    print.soloMode = readField(o, "soloMode", true, readBool, notes);
    print.categories = readField(o, "categories", std::vector<ExportCategory>(),
                                 listReader<ExportCategory>(exportCategoryFromJson, notes), notes);
    print.routeOutput = readRouteField(o, notes);
    // Only the outer shape is checked. The content is kept as raw JSON and not interpreted here.
    print.selectionTimeline = readOptionalField<Json>(
        o, "selectionTimeline",
        [](const Json& v) { return v.is_object() ? std::optional<Json>(v) : std::nullopt; }, notes);
    print.favorite = readField(o, "favorite", false, readBool, notes);
    print.fromShortcut = readField(o, "fromShortcut", false, readBool, notes);
    print.selected = readField(o, "selected", false, readBool, notes);
    return print;
}

} // namespace mirelo
