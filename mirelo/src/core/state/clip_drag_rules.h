// The rules of dragging clips between tracks, over the project and the view state's clip
// selection: what a drag carries, which track accepts it, and what a drop changes. A clip keeps
// its timeline position; a drag changes only its track.
#pragma once

#include "core/model/project.h"
#include "core/operations/clip_group_move.h"
#include "core/state/clip_drag_data.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_ui_properties.h"

#include <QList>

#include <optional>
#include <utility>

namespace mirelo {

// A selected clip resolved to its placement.
struct SelectedPlacement {
    TrackId fromTrackId;
    PlacedClip placed;
};

// The selected refs that still name a placement of the project, in the selection's order.
QList<SelectedPlacement> refsAsClips(const ClipRefSet& refs, const Project& project);

// The payload of a drag grabbed on `placed` of `track`: the whole selection when the clip is
// part of a selection of several, else the clip alone.
ClipDragData buildDragData(const Track& track, const PlacedClip& placed, const Project& project,
                           const ClipRefSet& selection);

// A payload of at least two items moves as a group; any other moves its own clip.
bool isGroupDrag(const ClipDragData& data);

// Whether the group fits `track`: the clips not already on it can all go there at their own
// positions (channel counts, overlaps).
bool trackFitsGroup(const Track& track, const QList<GroupMoveClip>& group, const Project& project);

// Whether the row of `track` accepts the payload: never a video track; a group through
// trackFitsGroup; a single clip not onto its own track, not when the project lacks it, onto an
// empty track always, else with the same channel count and without overlapping a clip (clips
// that only touch do not overlap).
bool canAcceptDrop(const ClipDragData& data, const Track& track, const Project& project);

// Where the ghosts of a payload go on the row of `trackId`: the clip's span for a single drag,
// the spans of the items coming from other tracks for a group.
QList<std::pair<Samples, Samples>> ghostSpans(const ClipDragData& data, const TrackId& trackId);

// What a drop onto `targetTrackId` asks of the project: a group moves the items coming from
// other tracks in one batch and then selects every item on the target; a single drag moves its
// clip and leaves the selection alone.
struct DropPlan {
    QList<ClipMoveRequest> moves;
    std::optional<ClipRefSet> newSelection;
};
DropPlan planDrop(const ClipDragData& data, const TrackId& targetTrackId);

} // namespace mirelo
