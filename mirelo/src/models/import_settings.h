#pragma once

#include "models/categories_settings.h"

#include <set>

namespace mirelo {

enum class TrackRenameOption { keepOriginalname, renameAll };
enum class ColorStyle { defaultColoryStyle, colorPalette, none };
enum class NamingStyle { titleCasing, uppercase, capitalize, lowercase };

// The one settings object the whole application reads. Only what the project model needs
// so far; the settings pages complete it.
struct ImportSettings {
    CategorySettings categorySettings = CategorySettings::defaults();
    bool createBackup = false;
    ColorStyle colorStyle = ColorStyle::colorPalette;
    NamingStyle namingStyle = NamingStyle::titleCasing;
    TrackRenameOption trackRenameOption = TrackRenameOption::renameAll;

    // Categories whose left and right mono tracks are combined into stereo tracks.
    std::set<Category> stereoCategories() const;
    bool anyMonoToStereo() const;
};

} // namespace mirelo
