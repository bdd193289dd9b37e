#pragma once

#include "core/model/categories_settings.h"
#include "core/state/notifier.h"
#include "io/settings/settings_store.h"

namespace mirelo {

// A category settings value of its own in categorySettings.json: order, colours, Pro Tools
// colours, names and mono-to-stereo flags. Nothing changes it after loading; a file it
// cannot use is replaced by the built-in value.
class CategorySettingsNotifier : public Notifier<CategorySettings> {
public:
    static constexpr auto fileName = "categorySettings.json";

    explicit CategorySettingsNotifier(const QString& supportPath, PrintFn print = printToStdout);

    bool isLoaded() const { return store_.isLoaded(); }
    const QString& path() const { return store_.path(); }

private:
    void loadFromDisk();

    SettingsStore store_;
};

} // namespace mirelo
