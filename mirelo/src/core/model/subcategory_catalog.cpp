/*
 * Holds the fixed table of sub-categories and answers lookups by tag and by category. Both lookups
 * scan the same static array from the front, so results follow the order of its rows. The array
 * lives until the program ends, which keeps the returned span and pointers usable after the call.
 */
#include "core/model/subcategory_catalog.h"

#include <array>

namespace mirelo {

std::span<const SubCategory> subcategoryCatalog() {
    using C = Category;
    using G = SubConfidence;
    // The size is written out: an extra row does not compile, but a removed row would leave a
    // default entry at the end, so change the number together with the rows.
    static const std::array<SubCategory, 18> catalog{{
        {"dx-sync-dialogue", "Sync dialogue", C::speech, G::high, false},
        {"dx-studio-speech", "Studio speech (ADR + VO)", C::speech, G::high, true},
        {"dx-crowd-walla", "Crowd / walla", C::speech, G::medHigh, false},
        {"dx-non-verbal", "Non-verbal vocalizations", C::speech, G::medium, true},
        {"dx-singing", "Singing / vocal performance", C::speech, G::high, false},
        {"mx-instrumental", "Instrumental music", C::music, G::high, true},
        {"mx-music-vocals", "Music with vocals", C::music, G::high, false},
        {"mx-electronic", "Electronic / synthesized music", C::music, G::high, false},
        {"mx-stems", "Music stems / partial mix", C::music, G::medHigh, false},
        {"fx-ambience", "Ambience / backgrounds / room tone", C::sfx, G::high, false},
        {"fx-hard-effects", "Hard effects", C::sfx, G::high, false},
        {"fx-foley", "Foley-type sounds", C::sfx, G::medLow, true},
        {"fx-designed", "Designed / synthesized SFX", C::sfx, G::medium, false},
        {"fx-whooshes", "Whooshes / sweeps", C::sfx, G::high, false},
        {"fx-impacts", "Impacts / hits / stingers", C::sfx, G::high, false},
        {"fx-risers", "Risers / build-ups", C::sfx, G::high, false},
        {"fx-drones", "Drones / textures", C::sfx, G::medHigh, false},
        {"fx-ui-beeps", "UI / beeps / tones", C::sfx, G::high, false},
    }};
    return catalog;
}

const SubCategory* subcategoryById(QStringView tagId) {
    // Iterates by reference because the address of the entry is returned; a copy would dangle.
    for (const SubCategory& entry : subcategoryCatalog()) {
        if (entry.tagId == tagId)
            return &entry;
    }
    return nullptr;
}

std::vector<SubCategory> subcategoriesFor(Category category) {
    // Entries are copied into a new list: Category::music gives the four "mx-" rows.
    std::vector<SubCategory> result;
    for (const SubCategory& entry : subcategoryCatalog()) {
        if (entry.macro == category)
            result.push_back(entry);
    }
    return result;
}

} // namespace mirelo
