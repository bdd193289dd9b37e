// Several analysed AAFs merged onto one timeline: their starts snapped to frames, their clips,
// tracks and markers brought to one sample rate, and the header the home page shows while the
// analysis runs.
#pragma once

#include "core/model/project.h"
#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/support/json_fields.h"

#include <QList>
#include <QMap>

#include <optional>
#include <utility>

namespace mirelo {

// One classified AAF to merge, with its start snapped to a frame, at its own rate.
struct MergeInput {
    Project project;
    Samples startSample = 0;
};

// What the merge made of one entry.
struct MergeEntryDraft {
    // Source clip id -> merged clip id, for every clip of the source project.
    QMap<ClipId, ClipId> clipIdMap;
    // One per source track, in track order.
    QList<MultiAafTrackPlacement> placements;
};

struct MergeResult {
    Project project{ProjectFields{}};
    QList<MergeEntryDraft> drafts; // in entry order
    Samples originSample = 0;      // the earliest start at the target rate: merged position 0
};

// An entry's start snapped down to the first sample of its frame at the target rate and
// frame rate: (at the source rate, at the target rate).
std::pair<Samples, Samples> quantizeEntryStart(int sourceRate, Samples start, int targetRate,
                                               double targetFps);

// The entries merged into one project named "Multi-AAF" at the target rates. Preserved mode
// gives every source track a merged track of its own; consolidated mode puts the k-th track of
// one kind (media type, category, mono, stereo or side of a pair) of every entry on one merged
// track. Touches no file.
MergeResult mergeProjects(const QList<MergeInput>& entries, MultiAafImportMode mode, int targetRate,
                          double targetFps);

// The header shown while the arrangement is analysed ({session_info, summary}); none without
// entries.
std::optional<Json> synthesizeMultiAafSessionInfo(const MultiAafArrangeSpec& arrangement);

} // namespace mirelo
