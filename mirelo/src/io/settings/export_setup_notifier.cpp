/*
 * Holds the export set-up in memory, fills it from two files and writes only the categories back.
 * A single callback, registered on the categories store, reads both files, so that store's loaded
 * state stands for both. Each change goes through copyWith and setState.
 */
#include "io/settings/export_setup_notifier.h"

#include "io/app_support_path.h"

namespace mirelo {

namespace {
// Both files are read strictly: a value of another type makes the whole file unusable.
// Unknown names with a stated fallback (a print's channel, a track's type) are not faults.
template <class T, class ReadOne>
std::optional<std::vector<T>> decodeStrictList(const Json& json, ReadOne readOne) {
    // An empty array is a valid, empty list and replaces what is held; nullopt means unusable.
    if (!json.is_array())
        return std::nullopt;
    JsonNotes notes;
    std::vector<T> list;
    for (const auto& item : json) {
        auto element = readOne(item, notes);
        // The notes are shared by the whole list and checked after each element, so the first
        // wrong type ends the decoding.
        if (!element || notes.hasWrongType())
            return std::nullopt;
        list.push_back(std::move(*element));
    }
    return list;
}
} // namespace

ExportSetupNotifier::ExportSetupNotifier(const QString& supportPath, PrintFn print)
    : Notifier<ExportSetupState>({}),
      categoriesStore_(supportFilePath(supportPath, QLatin1String(categoriesFileName)), print),
      favoritesStore_(supportFilePath(supportPath, QLatin1String(favoritesFileName)), print) {
    categoriesStore_.loadLater([this] { loadPersisted(); });
}

void ExportSetupNotifier::loadPersisted() {
    auto categories =
        categoriesStore_.read<std::vector<ExportCategory>>([](const Json& json, JsonNotes&) {
            return decodeStrictList<ExportCategory>(json, exportCategoryFromJson);
        });
    auto favorites =
        favoritesStore_.read<std::vector<PrintDefinition>>([](const Json& json, JsonNotes&) {
            return decodeStrictList<PrintDefinition>(json, printDefinitionFromJson);
        });
    // The files are judged separately: one unusable file does not stop the other from being
    // applied.
    if (!categories.value && !favorites.value)
        return;
    ExportSetupState::Changes changes;
    if (categories.value)
        changes.categories = std::move(*categories.value);
    if (favorites.value) {
        std::vector<PrintDefinition> prints;
        // The flags are forced whatever the file says: a print from this file is a favourite and
        // starts unselected.
        for (auto& print : *favorites.value)
            prints.push_back(print.copyWith({.favorite = true, .selected = false}));
        // The new list replaces the old one whole, so the custom prints already held are carried
        // over, after the favourites.
        for (auto& custom : value().customPrints())
            prints.push_back(std::move(custom));
        changes.prints = std::move(prints);
    }
    setState(value().copyWith(changes));
}

Result<void> ExportSetupNotifier::setAllCategories(std::vector<ExportCategory> categories) {
    // Loading comes first; a load that ran later would overwrite the new categories with those
    // from the file.
    categoriesStore_.ensureLoaded();
    setState(value().copyWith({.categories = std::move(categories)}));
    // Reads from the state because the argument has been moved from. If the write fails, the new
    // categories stay in memory and the caller gets the error.
    return categoriesStore_.write(compactJson(exportCategoriesJson(value().categories)));
}

void ExportSetupNotifier::rehydrateFavorites() {
    categoriesStore_.ensureLoaded();
    std::vector<PrintDefinition> prints;
    // Prints that are not favourites keep their tracks.
    for (const auto& print : value().prints)
        prints.push_back(print.favorite ? print.copyWith({.tracks = std::vector<ExportTrack>()})
                                        : print);
    setState(value().copyWith({.prints = std::move(prints)}));
}

void ExportSetupNotifier::setRouteOutputs(std::vector<RouteOutput> routes) {
    setState(value().copyWith({.routeOutputs = std::move(routes)}));
}

} // namespace mirelo
