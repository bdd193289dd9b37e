#pragma once

#include "core/model/media_type.h"
#include "core/support/id.h"

#include <QList>

namespace mirelo {

// One clip of a group dragged on the timeline.
struct GroupMoveClip {
    TrackId fromTrackId;
    Samples startSamples = 0;
    Samples durationSamples = 0;
    int channelCount = 1; // the timeline passes 1 for an unknown clip
};

// A span already taken on the target track: [start, end).
struct OccupiedRange {
    Samples end = 0;
    Samples start = 0;
};

// Whether the dragged clips may be dropped on the target track: some clip really moves,
// every moving clip has the required channel count (the first moving clip's on an empty
// track, else the track's), and no moving clip overlaps a taken span or another moving
// clip. Spans are half-open, so clips that only touch fit.
bool trackFitsClipGroup(const QList<GroupMoveClip>& group, const QList<OccupiedRange>& occupied,
                        int targetChannelCount, bool targetEmpty, const TrackId& targetId);

} // namespace mirelo
