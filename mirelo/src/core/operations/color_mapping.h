#pragma once

#include "core/model/color.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace mirelo {

// A cell of the Pro Tools colour palette: "<row>_<column>" and its template session.
struct ProToolsColorEntry {
    QString name;
    QString templ;
};

// The palette by ARGB value: rows 1 to 3 by columns 1 to 23.
const std::map<std::uint32_t, ProToolsColorEntry>& proToolsColorMap();
// The two special entries: "default" (the value of cell 3_21) and "none" (0).
const std::map<std::uint32_t, ProToolsColorEntry>& specialProToolsColorMap();
// The palette entries sorted by row, then column; computed once.
const std::vector<std::pair<std::uint32_t, ProToolsColorEntry>>& orderedColors();
std::uint32_t defaultColorValue();
std::uint32_t noneColorValue();

// The palette cell of a chosen ARGB value; none for "default", "none" and values outside the
// colour table.
std::optional<ProToolsColor> proToolsColorForValue(std::uint32_t argb);

} // namespace mirelo
