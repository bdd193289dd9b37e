/*
 * Gives each clip category its rank, index, names and colours, and turns text back into a
 * category. Two ways of reading exist: categoryByName takes exactly the names that categoryName
 * writes, while categoryFromString searches free text for known words. The switches have no
 * default branch, so that a compiler can point out a category they lack; the return after each
 * serves values outside the enum.
 */
#include "core/model/categories.h"

#include <initializer_list>

namespace mirelo {

// The rank mirrors the index, 5 minus categoryIndex, so speech with index 5 has rank 0. It is
// written out by hand, so reordering the enum would change the index but not the ties.
int categoryTieRank(Category category) {
    switch (category) {
    case Category::speech:
        return 0;
    case Category::music:
        return 1;
    case Category::sfx:
        return 2;
    case Category::unknown:
        return 3;
    case Category::others:
        return 4;
    case Category::video:
        return 5;
    }
    return 5;
}

int categoryIndex(Category category) {
    // The index is the position in the enum, so inserting or moving a value changes it for the
    // others.
    return static_cast<int>(category);
}

// categoryByName compares against these names, so a changed name means that text written with the
// old one is no longer recognised.
QString categoryName(Category category) {
    switch (category) {
    case Category::video:
        return QStringLiteral("video");
    case Category::others:
        return QStringLiteral("others");
    case Category::unknown:
        return QStringLiteral("unknown");
    case Category::sfx:
        return QStringLiteral("sfx");
    case Category::music:
        return QStringLiteral("music");
    case Category::speech:
        return QStringLiteral("speech");
    }
    return {};
}

QString categoryText(Category category) {
    return QStringLiteral("Category.") + categoryName(category);
}

std::optional<Category> categoryByName(QStringView name) {
    for (Category category : allCategories) {
        // Case and prefix count: "Speech" does not match, nor does the "Category.speech" that
        // categoryText writes.
        if (categoryName(category) == name)
            return category;
    }
    return std::nullopt;
}

Category categoryByNameOrOthers(QStringView name) {
    return categoryByName(name).value_or(Category::others);
}

namespace {
bool containsAny(const QString& text, std::initializer_list<const char*> needles) {
    // Finds the words inside longer ones and minds case, so the caller lower-cases the text first.
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}
} // namespace

Category categoryFromString(QStringView text) {
    // "Sound Effect" gives sfx through "effect", and "music effect" gives music because that test
    // comes earlier. No word leads to video: a text "video" falls through to others, unlike in
    // categoryByName.
    const QString t = text.toString().toLower().trimmed();
    // Order matters: "voice over music" is speech, "others" reads back as unknown.
    if (containsAny(t, {"speech", "voice", "dialogue"}))
        return Category::speech;
    if (containsAny(t, {"music"}))
        return Category::music;
    if (containsAny(t, {"sound_effect", "sfx", "effect"}))
        return Category::sfx;
    if (containsAny(t, {"other", "not found", "not_found", "unknown"}))
        return Category::unknown;
    return Category::others;
}

QString defaultDisplayName(Category category) {
    switch (category) {
    case Category::video:
        return QStringLiteral("Video");
    case Category::others:
        return QStringLiteral("Others");
    case Category::unknown:
        return QStringLiteral("Unknown");
    case Category::sfx:
        return QStringLiteral("FX");
    case Category::music:
        return QStringLiteral("MX");
    case Category::speech:
        return QStringLiteral("DX");
    }
    return {};
}

Color defaultColor(Category category) {
    switch (category) {
    case Category::video:
        return {0xFF2E7D32};
    case Category::others:
        return {0xFF34495E};
    case Category::unknown:
        return {0xFF95A5A6};
    case Category::sfx:
        return {0xFF3498DB};
    case Category::music:
        return {0xFF2ECC71};
    case Category::speech:
        return {0xFFE74C3C};
    }
    return {};
}

// Video and music share a cell, as do others and unknown, so a cell cannot be turned back into its
// category.
ProToolsColor proToolsColor(Category category) {
    switch (category) {
    case Category::video:
        return {1, 15};
    case Category::others:
        return {3, 23};
    case Category::unknown:
        return {3, 23};
    case Category::sfx:
        return {1, 21};
    case Category::music:
        return {1, 15};
    case Category::speech:
        return {1, 8};
    }
    return {};
}

// The names keep the camel case of the enum values, so subConfidenceText gives
// "SubConfidence.medHigh".
QString subConfidenceName(SubConfidence grade) {
    switch (grade) {
    case SubConfidence::high:
        return QStringLiteral("high");
    case SubConfidence::medHigh:
        return QStringLiteral("medHigh");
    case SubConfidence::medium:
        return QStringLiteral("medium");
    case SubConfidence::medLow:
        return QStringLiteral("medLow");
    }
    return {};
}

QString subConfidenceText(SubConfidence grade) {
    return QStringLiteral("SubConfidence.") + subConfidenceName(grade);
}

} // namespace mirelo
