/*
 * Turns a fixed table of ARGB values into lookups between colours and palette cells. The palette
 * map, the special map and the ordered list are function-local statics: the first call builds
 * them, and later calls return a reference to the same object. The ordered list is built from the
 * palette map, and the special values are found by name in the special map. Resolving a chosen
 * colour searches the palette first, then the special entries, and reads row and column back out
 * of the entry's name, so the "<row>_<column>" form of the names must be kept.
 */
#include "core/operations/color_mapping.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace mirelo {

namespace {
// A row with more values than this does not compile. A row with fewer is filled up with 0, which
// would put the key 0 into the palette.
constexpr int paletteColumns = 23;

// Row 1 to 3, column 1 to 23.
constexpr std::array<std::array<std::uint32_t, paletteColumns>, 3> paletteRows{{
    {0xFF2D2FF3, 0xFF5230F3, 0xFF8331F3, 0xFFC034F4, 0xFFBE28B3, 0xFFBD1F7A, 0xFFBD1949, 0xFFBC1516,
     0xFFBD1916, 0xFFBB471B, 0xFFB97C25, 0xFFB5BC31, 0xFF74BC2F, 0xFF33BE2E, 0xFF00BE2D, 0xFF00BE3D,
     0xFF00BE53, 0xFF00BB80, 0xFF00BBB8, 0xFF00B9F8, 0xFF077AF5, 0xFF1F43F4, 0xFF202FF3},
    {0xFF201D94, 0xFF331D94, 0xFF501E94, 0xFF6E1F95, 0xFF761B7A, 0xFF751559, 0xFF74113C, 0xFF740C11,
     0xFF741111, 0xFF732A14, 0xFF724718, 0xFF7D7421, 0xFF57741F, 0xFF36741F, 0xFF11741E, 0xFF00741E,
     0xFF007432, 0xFF007449, 0xFF008072, 0xFF008297, 0xFF005E96, 0xFF133E94, 0xFF182194},
    {0xFF171052, 0xFF201052, 0xFF2E1152, 0xFF3C1152, 0xFF45104B, 0xFF410C38, 0xFF41082A, 0xFF41040F,
     0xFF410E0F, 0xFF401A10, 0xFF402712, 0xFF4E4317, 0xFF394015, 0xFF284115, 0xFF194115, 0xFF034214,
     0xFF00411E, 0xFF004129, 0xFF004F43, 0xFF004F53, 0xFF0A3E53, 0xFF102E52, 0xFF122052},
}};

ProToolsColorEntry entryNamed(const QString& name) {
    return {name, name + QStringLiteral("_template.ptx")};
}

// Gives a numeric sort key: "3_21" becomes {3, 21}. A missing or non-numeric part counts as 0.
std::pair<int, int> rowAndColumn(const QString& name) {
    const QStringList parts = name.split(QLatin1Char('_'));
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}
} // namespace

const std::map<std::uint32_t, ProToolsColorEntry>& proToolsColorMap() {
    static const std::map<std::uint32_t, ProToolsColorEntry> map = [] {
        std::map<std::uint32_t, ProToolsColorEntry> m;
        for (size_t row = 0; row < paletteRows.size(); ++row) {
            for (size_t column = 0; column < paletteRows[row].size(); ++column) {
                // The indices start at 0 and the names at 1, so row index 2 and column index 20
                // give "3_21". If a value occurred twice, emplace would keep the earlier cell.
                m.emplace(paletteRows[row][column],
                          entryNamed(QStringLiteral("%1_%2").arg(row + 1).arg(column + 1)));
            }
        }
        return m;
    }();
    return map;
}

const std::map<std::uint32_t, ProToolsColorEntry>& specialProToolsColorMap() {
    static const std::map<std::uint32_t, ProToolsColorEntry> map{
        {0xFF0A3E53, {QStringLiteral("default"), QStringLiteral("3_21_template.ptx")}},
        {0, {QStringLiteral("none"), QStringLiteral("none_template.ptx")}},
    };
    return map;
}

const std::vector<std::pair<std::uint32_t, ProToolsColorEntry>>& orderedColors() {
    static const std::vector<std::pair<std::uint32_t, ProToolsColorEntry>> ordered = [] {
        std::vector<std::pair<std::uint32_t, ProToolsColorEntry>> entries(
            proToolsColorMap().begin(), proToolsColorMap().end());
        // The map iterates by ARGB value, so the cells need sorting. Comparing numbers puts "1_2"
        // before "1_10", which a text comparison would reverse.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return rowAndColumn(a.second.name) < rowAndColumn(b.second.name);
        });
        return entries;
    }();
    return ordered;
}

namespace {
std::uint32_t specialValueNamed(const QString& name) {
    for (const auto& [value, entry] : specialProToolsColorMap()) {
        if (entry.name == name)
            return value;
    }
    // An unknown name gives 0, the same value that "none" has.
    return 0;
}
} // namespace

std::uint32_t defaultColorValue() {
    return specialValueNamed(QStringLiteral("default"));
}

std::uint32_t noneColorValue() {
    return specialValueNamed(QStringLiteral("none"));
}

std::optional<ProToolsColor> proToolsColorForValue(std::uint32_t argb) {
    const ProToolsColorEntry* entry = nullptr;
    // The palette wins over the special entries: 0xFF0A3E53 is in both maps and resolves to cell
    // 3_21 here.
    if (auto it = proToolsColorMap().find(argb); it != proToolsColorMap().end())
        entry = &it->second;
    else if (auto special = specialProToolsColorMap().find(argb);
             special != specialProToolsColorMap().end())
        entry = &special->second;
    if (!entry || entry->name == QLatin1String("none"))
        return std::nullopt;
    const QStringList parts = entry->name.split(u'_');
    if (parts.size() != 2)
        return std::nullopt;
    // The flags tell a part that is not a number from a real 0, since toInt returns 0 for both.
    bool rowRead = false;
    bool columnRead = false;
    const int row = parts[0].toInt(&rowRead);
    const int column = parts[1].toInt(&columnRead);
    if (!rowRead || !columnRead)
        return std::nullopt;
    return ProToolsColor{row, column};
}

} // namespace mirelo
