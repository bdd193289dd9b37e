#pragma once

#include "core/model/categories.h"
#include "core/model/categories_settings.h"
#include "core/model/project.h"
#include "core/model/track.h"

#include <functional>
#include <optional>
#include <vector>

namespace mirelo {

// The manifest entry a track of a merged project comes from, or none.
using TrackBlockFn = std::function<std::optional<int>(const Track&)>;

// The project with its tracks in timeline order: video first, then the categories in the
// given order (a category missing from it after the listed ones), inside a category by the
// position of the track's sub-category bucket, unknown and others last; ties keep the
// original order. With `blockOf` each run of tracks of one manifest entry is sorted on its
// own, so the tracks of one AAF stay together.
Project sortProject(const Project& project, const std::vector<Category>& categoryOrder,
                    const CategorySettings& settings, const TrackBlockFn& blockOf = {});

} // namespace mirelo
