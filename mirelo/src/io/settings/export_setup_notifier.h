#pragma once

#include "core/model/export_setup.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

#include <optional>
#include <vector>

namespace mirelo {

// The export set-up: the export categories (kept in exportCategories.json), the favourite
// prints (read from exportFavoritePrints.json, never written) and the routes last read from
// Pro Tools (memory only).
class ExportSetupNotifier : public Notifier<ExportSetupState> {
public:
    static constexpr auto categoriesFileName = "exportCategories.json";
    static constexpr auto favoritesFileName = "exportFavoritePrints.json";

    explicit ExportSetupNotifier(const QString& supportPath, PrintFn print = printToStdout);

    bool isLoaded() const { return categoriesStore_.isLoaded(); }
    const QString& categoriesPath() const { return categoriesStore_.path(); }

    // Replaces the categories and rewrites their file.
    Result<void> setAllCategories(std::vector<ExportCategory> categories);
    // Every favourite print again without tracks; order is kept.
    void rehydrateFavorites();
    void setRouteOutputs(std::vector<RouteOutput> routes);

private:
    void loadPersisted();

    SettingsStore categoriesStore_;
    SettingsStore favoritesStore_;
};

// A destination for a session export that the import run would add as its last step.
class PendingSessionExportNotifier : public Notifier<std::optional<QString>> {
public:
    PendingSessionExportNotifier() : Notifier<std::optional<QString>>(std::nullopt) {}
    void clear() { setState(std::nullopt); }
};

} // namespace mirelo
