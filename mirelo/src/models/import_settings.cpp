/*
 * Finds the categories to combine into stereo by scanning a map of flags, in which an entry set to
 * false counts the same as a missing one.
 */
#include "models/import_settings.h"

namespace mirelo {

std::set<Category> ImportSettings::stereoCategories() const {
    std::set<Category> categories;
    for (const auto& [category, combined] : categorySettings.monoToStereo) {
        if (combined)
            categories.insert(category);
    }
    return categories;
}

// Stops at the first true flag.
bool ImportSettings::anyMonoToStereo() const {
    for (const auto& [category, combined] : categorySettings.monoToStereo) {
        if (combined)
            return true;
    }
    return false;
}

} // namespace mirelo
