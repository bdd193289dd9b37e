/*
 * The colour tables are checked through fixed cells: one map finds a cell's name and template file
 * by colour value, a second view lists the same number of cells in row and column order, and a few
 * special values sit beside them.
 */
#include "test_support.h"
#include "core/operations/color_mapping.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(ColorMapping, PaletteHasEveryCellOnce) {
    const auto& palette = proToolsColorMap();
    // The assertion on the size ends the test early if the table is incomplete.
    ASSERT_EQ(palette.size(), 69u);
    const auto cell = palette.find(0xFFBC1516);
    ASSERT_NE(cell, palette.end());
    EXPECT_EQ(cell->second.name, QStringLiteral("1_8"));
    EXPECT_EQ(cell->second.templ, QStringLiteral("1_8_template.ptx"));
}

TEST(ColorMapping, OrderedColorsRunByRowThenColumn) {
    const auto& ordered = orderedColors();
    ASSERT_EQ(ordered.size(), 69u);
    EXPECT_EQ(ordered.front().first, 0xFF2D2FF3u);
    EXPECT_EQ(ordered.front().second.name, QStringLiteral("1_1"));
    EXPECT_EQ(ordered.back().first, 0xFF122052u);
    EXPECT_EQ(ordered.back().second.name, QStringLiteral("3_23"));
    // Column 10 must follow column 9, not column 1 (numeric, not text order).
    EXPECT_EQ(ordered[8].second.name, QStringLiteral("1_9"));
    EXPECT_EQ(ordered[9].second.name, QStringLiteral("1_10"));
    // A row holds 23 columns, so 2_1 follows 1_23 at index 23 and 3_23 ends the list at index 68.
    EXPECT_EQ(ordered[23].second.name, QStringLiteral("2_1"));
}

TEST(ColorMapping, SpecialValues) {
    EXPECT_EQ(defaultColorValue(), 0xFF0A3E53u);
    EXPECT_EQ(noneColorValue(), 0u);
    // The default colour is the same value as palette cell 3_21.
    EXPECT_EQ(proToolsColorMap().at(defaultColorValue()).name, QStringLiteral("3_21"));
    // Key 0 is also what noneColorValue() returns.
    EXPECT_EQ(specialProToolsColorMap().at(0).templ, QStringLiteral("none_template.ptx"));
}

} // namespace
} // namespace mirelo
