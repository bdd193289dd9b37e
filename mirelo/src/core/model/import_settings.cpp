/*
 * Puts names into a chosen letter case, derives changed copies of the import settings and answers
 * which categories combine mono tracks. Nothing here alters its input. The two mono-to-stereo
 * queries read the same map, so stereoCategories is non-empty exactly when anyMonoToStereo is
 * true.
 */
#include "core/model/import_settings.h"

#include "core/support/copy_with.h"

namespace mirelo {

namespace {
// The first character (a whole code point) in upper case, the rest in lower case.
QString capitalized(const QString& text) {
    // A code point beyond the 16-bit range takes two units, so cutting after 1 would split the
    // pair. The text must not be empty, as first(1) would reach past its end; both call sites
    // check.
    const qsizetype first = text.size() > 1 && text.at(0).isHighSurrogate() ? 2 : 1;
    return text.first(first).toUpper() + text.sliced(first).toLower();
}
} // namespace

QString applyNamingStyle(NamingStyle style, const QString& name) {
    if (name.isEmpty())
        return name;
    switch (style) {
    case NamingStyle::titleCasing: {
        QStringList pieces = name.split(u' ');
        for (auto& piece : pieces) {
            // Two spaces in a row leave an empty piece between them; skipping it satisfies
            // capitalized, and the join restores both spaces.
            if (!piece.isEmpty())
                piece = capitalized(piece);
        }
        return pieces.join(u' ');
    }
    case NamingStyle::uppercase:
        return name.toUpper();
    case NamingStyle::capitalize:
        return capitalized(name);
    case NamingStyle::lowercase:
        return name.toLower();
    }
    return name;
}

ImportSettings ImportSettings::copyWith(const ImportSettingsChanges& changes) const {
    ImportSettings next = *this;
    replaceIfGiven(next.categorySettings, changes.categorySettings);
    replaceIfGiven(next.chainToNextMinute, changes.chainToNextMinute);
    replaceIfGiven(next.colorStyle, changes.colorStyle);
    replaceIfGiven(next.createBackup, changes.createBackup);
    replaceIfGiven(next.highlightIncompleteMetadata, changes.highlightIncompleteMetadata);
    replaceIfGiven(next.namingStyle, changes.namingStyle);
    replaceIfGiven(next.showVideoTracks, changes.showVideoTracks);
    replaceIfGiven(next.trackRenameOption, changes.trackRenameOption);
    return next;
}

std::set<Category> ImportSettings::stereoCategories() const {
    std::set<Category> categories;
    for (const auto& [category, combined] : categorySettings.monoToStereo) {
        // An entry holding false counts the same as no entry.
        if (combined)
            categories.insert(category);
    }
    return categories;
}

bool ImportSettings::anyMonoToStereo() const {
    for (const auto& [category, combined] : categorySettings.monoToStereo) {
        if (combined)
            return true;
    }
    return false;
}

} // namespace mirelo
