#pragma once

#include "core/model/categories.h"
#include "core/model/project.h"
#include "core/support/ordered_map.h"

#include <QString>

#include <optional>

namespace mirelo {

// A number per category, in the order the splitter lists them.
using CategoryCounts = OrderedMap<Category, int>;

// Tracks per category: always the five keys speech, music, sfx, unknown and others (0 for a
// null project); video tracks and tracks of category video are not counted.
CategoryCounts trackCountsFromProject(const Project* project);
// The same walk, counting the placed clips of each track.
CategoryCounts clipCountsFromProject(const Project* project);

// The base of the output filenames: the last path segment without a lower-case ".aaf", ".ptx"
// or ".omf", cut at the first underscore or hyphen and trimmed; "Untitled" when that leaves
// nothing.
QString deriveProjectName(const std::optional<QString>& name);

} // namespace mirelo
