/*
 * Carries a clip drag from grab to drop. buildDragData records positions and lengths in a payload,
 * which canAcceptDrop, ghostSpans and planDrop then read, each asking isGroupDrag first so that
 * they agree on what is moving. Nothing here modifies the project: planDrop only lists the moves,
 * and makes no check of whether they fit, which is canAcceptDrop's answer.
 */
#include "core/state/clip_drag_rules.h"

#include <algorithm>

namespace mirelo {

namespace {
// A clip the project lacks gets length 0 instead of stopping the caller.
Samples durationOf(const Project& project, const ClipId& id) {
    const auto clip = project.getClip(id);
    return clip ? clip->durationSamples() : 0;
}
} // namespace

QList<SelectedPlacement> refsAsClips(const ClipRefSet& refs, const Project& project) {
    QList<SelectedPlacement> placements;
    for (const SelectedClipRef& ref : refs) {
        // Not getTrackById: it falls back to the first track, and a ref to a track that is
        // gone names nothing.
        const auto track = std::find_if(project.tracks().cbegin(), project.tracks().cend(),
                                        [&](const Track& t) { return t.id() == ref.trackId; });
        if (track == project.tracks().cend())
            continue;
        // The same clip may be placed on a track more than once, so the start position has to
        // match too. The break keeps it to one placement per ref.
        for (const PlacedClip& placed : track->clips()) {
            if (placed.clipId == ref.clipId &&
                placed.timelineStartSamples == ref.timelineStartSamples) {
                placements.append({ref.trackId, placed});
                break;
            }
        }
    }
    return placements;
}

ClipDragData buildDragData(const Track& track, const PlacedClip& placed, const Project& project,
                           const ClipRefSet& selection) {
    ClipDragData data{placed.clipId, track.id(), placed.timelineStartSamples,
                      durationOf(project, placed.clipId), std::nullopt};
    // A selection entry is a track, a clip and a start, so grabbing an unselected placement of a
    // clip that is selected elsewhere drags it alone.
    const SelectedClipRef own{track.id(), placed.clipId, placed.timelineStartSamples};
    if (selection.size() > 1 && selection.contains(own)) {
        QList<ClipDragItem> items;
        // Refs that no longer resolve drop out, so `items` can end up with fewer than two entries
        // although the selection had more.
        for (const SelectedPlacement& selected : refsAsClips(selection, project))
            items.append({selected.placed.clipId, selected.fromTrackId,
                          selected.placed.timelineStartSamples,
                          durationOf(project, selected.placed.clipId)});
        data.items = std::move(items);
    }
    return data;
}

bool isGroupDrag(const ClipDragData& data) {
    // With fewer than two items the payload's own clip fields are used, and `items` is ignored.
    return data.items && data.items->size() >= 2;
}

bool trackFitsGroup(const Track& track, const QList<GroupMoveClip>& group, const Project& project) {
    QList<OccupiedRange> occupied;
    occupied.reserve(track.clips().size());
    // The braces give the end first and then the start: a clip at 1000 lasting 500 becomes {1500,
    // 1000}.
    for (const PlacedClip& placed : track.clips())
        occupied.append({placed.timelineStartSamples + durationOf(project, placed.clipId),
                         placed.timelineStartSamples});
    return trackFitsClipGroup(group, occupied, track.channelCount(), track.clips().isEmpty(),
                              track.id());
}

bool canAcceptDrop(const ClipDragData& data, const Track& track, const Project& project) {
    if (track.mediaType() == MediaType::video)
        return false;
    if (isGroupDrag(data)) {
        QList<GroupMoveClip> group;
        for (const ClipDragItem& item : *data.items) {
            const auto clip = project.getClip(item.clipId);
            // A clip the project lacks counts as mono here, while a single drag of such a clip is
            // refused below.
            group.append({item.fromTrackId, item.startSample, item.durationSamples,
                          clip ? clip->channelCount() : 1});
        }
        return trackFitsGroup(track, group, project);
    }
    // This comes after the group branch because a group may include clips that already lie on the
    // target.
    if (data.fromTrackId == track.id())
        return false;
    const auto clip = project.getClip(data.clipId);
    if (!clip)
        return false;
    // Has to precede the channel comparison, since an empty track takes a clip of any channel
    // count.
    if (track.clips().isEmpty())
        return true;
    if (track.channelCount() != clip->channelCount())
        return false;
    const Samples end = data.startSample + data.durationSamples;
    for (const PlacedClip& placed : track.clips()) {
        const Samples start = placed.timelineStartSamples;
        // For a drag over 1000 to 1500, a clip starting at 1500 passes because 1500 < 1500 is
        // false; one at 1400 lasting 300 is refused, as 1400 < 1500 and 1000 < 1700.
        if (start < end && data.startSample < start + durationOf(project, placed.clipId))
            return false;
    }
    return true;
}

QList<std::pair<Samples, Samples>> ghostSpans(const ClipDragData& data, const TrackId& trackId) {
    if (!isGroupDrag(data))
        return {{data.startSample, data.durationSamples}};
    QList<std::pair<Samples, Samples>> spans;
    for (const ClipDragItem& item : *data.items) {
        // Items already on this row stay where they are and need no ghost, so the list is empty
        // when all of them come from it.
        if (item.fromTrackId != trackId)
            spans.append({item.startSample, item.durationSamples});
    }
    return spans;
}

DropPlan planDrop(const ClipDragData& data, const TrackId& targetTrackId) {
    if (!isGroupDrag(data))
        return {{{data.clipId, data.fromTrackId}}, std::nullopt};
    // The selection is created empty but present, which the dereference in the loop relies on.
    DropPlan plan{{}, ClipRefSet{}};
    for (const ClipDragItem& item : *data.items) {
        if (item.fromTrackId != targetTrackId)
            plan.moves.append({item.clipId, item.fromTrackId});
        // Refs include the track, so the old ones would not match the moved clips. With A on T1
        // and B on T2, a drop onto T2 moves A alone but selects both, at their unchanged starts.
        plan.newSelection->insert({targetTrackId, item.clipId, item.startSample});
    }
    return plan;
}

} // namespace mirelo
