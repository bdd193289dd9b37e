/*
 * Pins down the fixed tables behind categories and subcategories: how free text becomes a
 * category, which index, names and colours each category has, and which catalog entries sit under
 * it. The tests call free functions and share no mutable state, so they can run in any order.
 * Categories are compared with literal rows, while the catalog is checked at a few positions and
 * then for properties of the whole list, such as unique ids.
 */
#include "core/model/categories.h"
#include "core/model/subcategory_catalog.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

struct FromStringCase {
    const char* text;
    Category expected;
};

// Reading is lenient about letter case, outer spaces and underscores. Text that no rule recognises
// gives others, and so do the empty text and "video", although a category of that name exists.
TEST(CategoryFromString, ReadsFreeClassificationTexts) {
    const FromStringCase cases[] = {
        {"Speech", Category::speech},
        {"  Voice Over Music  ", Category::speech}, // the first rule wins
        {"Dialogue", Category::speech},
        {"music", Category::music},
        {"Sound_Effect", Category::sfx},
        {"SFX", Category::sfx},
        {"effects", Category::sfx},
        {"others", Category::unknown}, // "other" is tested before the fallback
        {"others (not found)", Category::unknown},
        {"not_found", Category::unknown},
        {"Unknown", Category::unknown},
        {"drums", Category::others},
        {"", Category::others},
        {"video", Category::others},
    };
    // All rows share one expectation, so the streamed text is what tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(categoryFromString(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(Category, NamesIndexesAndDefaults) {
    struct Row {
        Category category;
        int index;
        const char* name;
        const char* displayName;
        std::uint32_t color;
        ProToolsColor proTools;
    };
    // Rows stand in index order because the loop also compares them with allCategories by
    // position. Two pairs share a Pro Tools colour, video with music and unknown with others, so
    // that colour can't be mapped back to a category.
    const Row rows[] = {
        {Category::video, 0, "video", "Video", 0xFF2E7D32, {1, 15}},
        {Category::others, 1, "others", "Others", 0xFF34495E, {3, 23}},
        {Category::unknown, 2, "unknown", "Unknown", 0xFF95A5A6, {3, 23}},
        {Category::sfx, 3, "sfx", "FX", 0xFF3498DB, {1, 21}},
        {Category::music, 4, "music", "MX", 0xFF2ECC71, {1, 15}},
        {Category::speech, 5, "speech", "DX", 0xFFE74C3C, {1, 8}},
    };
    // Must be an ASSERT: with fewer categories than rows, the loop would index past the end of
    // allCategories.
    ASSERT_EQ(std::size(rows), allCategories.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(allCategories[i], row.category);
        EXPECT_EQ(categoryIndex(row.category), row.index);
        EXPECT_EQ(categoryName(row.category), QString(row.name));
        // The text form is the plain name behind a prefix, for example "Category.sfx" for "sfx".
        EXPECT_EQ(categoryText(row.category), QStringLiteral("Category.") + row.name);
        EXPECT_EQ(categoryByName(QString(row.name)), row.category);
        EXPECT_EQ(defaultDisplayName(row.category), QString(row.displayName));
        EXPECT_EQ(defaultColor(row.category).argb, row.color);
        EXPECT_EQ(proToolsColor(row.category), row.proTools);
    }
}

TEST(Category, LookupByNameIsExactAndFallsBackToOthers) {
    // Unlike categoryFromString, this lookup neither trims nor folds case, so "Speech" finds
    // nothing here while the free-text reader accepts it.
    EXPECT_FALSE(categoryByName(u"Speech"));
    EXPECT_FALSE(categoryByName(u" speech"));
    EXPECT_EQ(categoryByNameOrOthers(u"Speech"), Category::others);
    EXPECT_EQ(categoryByNameOrOthers(u"music"), Category::music);
}

TEST(SubCategoryCatalog, HoldsEighteenEntriesInOrder) {
    const auto catalog = subcategoryCatalog();
    // Stops the test before the fixed positions below are read from a shorter catalog.
    ASSERT_EQ(catalog.size(), 18u);
    EXPECT_EQ(catalog.front().tagId, QStringLiteral("dx-sync-dialogue"));
    EXPECT_EQ(catalog[1].tagLabel, QStringLiteral("Studio speech (ADR + VO)"));
    EXPECT_EQ(catalog[1].grade, SubConfidence::high);
    EXPECT_TRUE(catalog[1].flag);
    EXPECT_EQ(catalog[11].tagId, QStringLiteral("fx-foley"));
    EXPECT_EQ(catalog[11].grade, SubConfidence::medLow);
    EXPECT_EQ(catalog.back().tagId, QStringLiteral("fx-ui-beeps"));

    // A set drops repeats, so 18 ids left from 18 entries means no id occurs twice.
    QSet<QString> ids;
    for (const SubCategory& entry : catalog) {
        ids.insert(entry.tagId);
        // Every id starts with the prefix of its category.
        const QString prefix = entry.macro == Category::speech  ? "dx-"
                               : entry.macro == Category::music ? "mx-"
                                                                : "fx-";
        EXPECT_TRUE(entry.tagId.startsWith(prefix)) << entry.tagId.toStdString();
    }
    EXPECT_EQ(ids.size(), 18);
}

TEST(SubCategoryCatalog, LookupByIdIsCaseSensitive) {
    EXPECT_EQ(subcategoryById(u"DX-SYNC-DIALOGUE"), nullptr);
    const SubCategory* last = subcategoryById(u"fx-ui-beeps");
    ASSERT_NE(last, nullptr);
    // Compares addresses, not contents: the lookup must point into the catalog's own storage, and
    // repeated calls must expose that same storage.
    EXPECT_EQ(last, &subcategoryCatalog().back());
    EXPECT_EQ(subcategoryById(u""), nullptr);
}

TEST(SubCategoryCatalog, EntriesOfACategory) {
    // The counts add up to the whole catalog, 5 + 4 + 9 = 18, and the other three categories have
    // no entries.
    const struct {
        Category category;
        size_t count;
    } cases[] = {{Category::speech, 5},  {Category::music, 4},  {Category::sfx, 9},
                 {Category::unknown, 0}, {Category::others, 0}, {Category::video, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(subcategoriesFor(c.category).size(), c.count)
            << categoryName(c.category).toStdString();
    const auto music = subcategoriesFor(Category::music);
    EXPECT_EQ(music.front().tagId, QStringLiteral("mx-instrumental"));
    EXPECT_EQ(music.back().tagId, QStringLiteral("mx-stems"));
}

TEST(SubConfidence, TextForms) {
    EXPECT_EQ(subConfidenceText(SubConfidence::medHigh), QStringLiteral("SubConfidence.medHigh"));
    EXPECT_EQ(subConfidenceName(SubConfidence::medLow), QStringLiteral("medLow"));
}

} // namespace
} // namespace mirelo
