#pragma once

#include "core/model/color.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace mirelo {

// Top-level category of a clip or a track, in index order.
enum class Category { video, others, unknown, sfx, music, speech };

inline constexpr std::array<Category, 6> allCategories{Category::video,   Category::others,
                                                       Category::unknown, Category::sfx,
                                                       Category::music,   Category::speech};

int categoryIndex(Category category);
// Which of two categories wins a tie: speech, music, sfx, unknown, others, video; the lower
// rank wins.
int categoryTieRank(Category category);
// The name that stands for the category outside memory ("speech", "sfx", ...).
QString categoryName(Category category);
// "Category.<name>".
QString categoryText(Category category);
// The value whose name is exactly the text, walking the values in index order.
std::optional<Category> categoryByName(QStringView name);
// For look-ups that must not fail (settings files, bucket names): others when unknown.
Category categoryByNameOrOthers(QStringView name);
// Reads a free classification text such as a classifier verdict ("others (not found)").
Category categoryFromString(QStringView text);

// Built-in display name ("DX", "MX", "FX", ...), also the short name of log lines.
QString defaultDisplayName(Category category);
Color defaultColor(Category category);
// The default Pro Tools palette cell of the category.
ProToolsColor proToolsColor(Category category);

// Grade of a catalogue entry.
enum class SubConfidence { high, medHigh, medium, medLow };

QString subConfidenceName(SubConfidence grade);
// "SubConfidence.<name>".
QString subConfidenceText(SubConfidence grade);

// One entry of the sub-category catalogue. Its tagId tags clips and is also the id of
// the entry's own default bucket.
struct SubCategory {
    QString tagId;
    QString tagLabel;
    Category macro;
    SubConfidence grade;
    bool flag;
};

} // namespace mirelo
