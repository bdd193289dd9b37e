#pragma once

#include "core/model/categories.h"
#include "core/model/color.h"
#include "core/model/import_settings.h"
#include "core/model/media_type.h"

#include <QString>

#include <optional>
#include <vector>

namespace mirelo {

// How the timeline colours tracks and clips: video tracks in one green whatever the
// settings; audio tracks by the colour style, where the palette follows the category
// settings and the clips' sub-category buckets.
inline constexpr Color videoTrackColor{0xFF2E7D32};
inline constexpr Color defaultStyleTrackColor{0xFF2196F3};
inline constexpr Color noStyleTrackColor{0xFF000000};

// A track's colour from its clips' sub-category tags (in track order).
Color trackColor(MediaType mediaType, Category category,
                 const std::vector<std::optional<QString>>& clipTags,
                 const ImportSettings& settings);

// A clip's colour on a track of that media type and category.
Color clipColor(MediaType trackMediaType, Category trackCategory,
                const std::optional<QString>& clipTag, const ImportSettings& settings);

} // namespace mirelo
