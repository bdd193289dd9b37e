/*
 * Starts from the built-in category settings and swaps in the stored ones when the store runs the
 * load callback.
 */
#include "io/settings/category_settings_notifier.h"

#include "core/model/import_settings_json.h"
#include "io/app_support_path.h"

namespace mirelo {

CategorySettingsNotifier::CategorySettingsNotifier(const QString& supportPath, PrintFn print)
    : Notifier<CategorySettings>(CategorySettings::defaults()),
      store_(supportFilePath(supportPath, QLatin1String(fileName)), std::move(print)) {
    store_.loadLater([this] { loadFromDisk(); });
}

void CategorySettingsNotifier::loadFromDisk() {
    auto loaded = store_.read<CategorySettings>(categorySettingsFromFileJson);
    if (loaded.value)
        setState(std::move(*loaded.value));
    // Written after setState, so the file receives the loaded value if there was one, else the
    // defaults.
    if (loaded.outcome != LoadOutcome::clean)
        (void)store_.writeJson(categorySettingsFileJson(value()));
}

} // namespace mirelo
