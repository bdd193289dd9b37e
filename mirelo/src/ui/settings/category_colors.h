// The rules behind the category rows and the categories page: a template track's colour text
// to a colour, the label of the template-track button,
// the template's shown name and the order after a drag.
#pragma once

#include "core/model/categories.h"
#include "core/model/color.h"
#include "core/model/template_track.h"
#include "core/operations/color_mapping.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace mirelo {

// Mid grey: a template track colour that does not read as hex.
inline constexpr std::uint32_t unreadableTrackColor = 0xFF888888;

// A template track's stored colour: every "#" dropped, six hex digits are an opaque colour,
// otherwise the low 32 bits are ARGB; text that is not hex is mid grey.
Color ptColorFromHex(const QString& text);

// The colour of the first cached track of that name that has a colour text; none without a
// cache, for an empty name, or when no such track has a colour.
std::optional<Color> trackColorForName(const std::optional<std::vector<TemplateTrack>>& tracks,
                                       const QString& name);

// The template-track button's text: "Select track" without a track, else the name, its first
// 14 characters and "…" when longer.
inline constexpr int trackButtonNameLimit = 14;
QString trackButtonText(const std::optional<QString>& track);

// The template's shown name: the path's last "/" segment with every ".ptxt", then every
// ".ptx", removed; none without a path.
std::optional<QString> templateDisplayName(const std::optional<QString>& path);

// The categories the page lists, in `order`: all but unknown and others.
std::vector<Category> listedCategories(const std::vector<Category>& order);

// `order` after the listed entry at position `from` was dropped at position `to` (positions
// among the listed categories): taken out, and put back at to - 1 when from < to, else at
// to. Unknown and others keep their places in `order` wherever they stand; a position outside
// the list changes nothing.
std::vector<Category> reorderedCategories(const std::vector<Category>& order, int from, int to);

} // namespace mirelo
