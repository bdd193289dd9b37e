/*
 * Works out, from a right click and the current selections, which clips a context menu acts on and
 * which tracks could take them. planClipMenuOpening tries the clip selection first, then the time
 * selection, then the clicked clip alone, and lets groupClipMenu or singleClipMenu collect the
 * targets. Nothing here changes state: view changes are returned as commands that belong before
 * the menu, and planClipMenuMove turns a chosen target into move requests and the selection that
 * should follow them.
 */
#include "ui/timeline/clip_menu_model.h"

#include "core/state/clip_drag_rules.h"

namespace mirelo::track_row {

ClipMenuContent singleClipMenu(const TrackId& rowTrackId, const PlacedClip& clip,
                               const Project& project) {
    ClipMenuContent menu{{rowTrackId, clip}, {{rowTrackId, clip}}, {}};
    // The same test as a drag of this clip alone.
    const ClipDragData drag{clip.clipId, rowTrackId, clip.timelineStartSamples,
                            project.getDurationSamplesClipById(clip.clipId), std::nullopt};
    for (const Track& track : project.tracks())
        if (canAcceptDrop(drag, track, project))
            menu.targets.append(track);
    return menu;
}

ClipMenuContent groupClipMenu(QList<MenuClip> clips, const Project& project) {
    QList<GroupMoveClip> group;
    for (const MenuClip& clip : clips) {
        // A clip the project does not know still takes part in the fit test, as zero samples long
        // and mono.
        const auto known = project.getClip(clip.placed.clipId);
        group.append({clip.fromTrackId, clip.placed.timelineStartSamples,
                      known ? known->durationSamples() : 0, known ? known->channelCount() : 1});
    }
    // Braced initialisers run left to right, so the first clip is copied before the list is moved
    // from. The list must not be empty.
    ClipMenuContent menu{clips.front(), std::move(clips), {}};
    for (const Track& track : project.tracks())
        if (track.mediaType() != MediaType::video && trackFitsGroup(track, group, project))
            menu.targets.append(track);
    return menu;
}

ClipMenuOpening planClipMenuOpening(const ClipMenuClick& click, const VisualizerUIProperties& view,
                                    const Project& project) {
    using Kind = RowCommand::Kind;
    ClipMenuOpening opening;
    const ClipRefSet& refs = view.selectedClipRefs();
    if (refs.size() > 1) {
        if (refs.contains({click.rowTrackId, click.clip.clipId, click.clip.timelineStartSamples})) {
            QList<MenuClip> clips;
            for (const SelectedPlacement& placement : refsAsClips(refs, project))
                clips.append({placement.fromTrackId, placement.placed});
            // When fewer than two placements come back, the click is treated like one without a
            // clip selection, and the selection is left alone.
            if (clips.size() > 1) {
                opening.menu = groupClipMenu(std::move(clips), project);
                return opening;
            }
        } else {
            opening.commands.push_back({Kind::clearClipSelection});
        }
    }
    const auto& start = view.selectionStart();
    const auto& end = view.selectionEnd();
    // Both ends count as inside: with a selection of 100 to 500, clicks at 100 and at 500 are
    // covered. An empty or reversed range covers nothing.
    const bool covered = start && end && *start < *end &&
                         view.selectionTrackId() == click.rowTrackId && *start <= click.sample &&
                         click.sample <= *end;
    if (covered) {
        QList<MenuClip> overlapping;
        if (const Track* row = project.getTrackById(click.rowTrackId);
            row && row->id() == click.rowTrackId) {
            for (const PlacedClip& placed : row->clips()) {
                const Samples clipEnd =
                    placed.timelineStartSamples + project.getDurationSamplesClipById(placed.clipId);
                // Touching is not overlapping: for a selection of 100 to 500, a clip ending at 100
                // or starting at 500 is left out.
                if (placed.timelineStartSamples < *end && *start < clipEnd)
                    overlapping.append({click.rowTrackId, placed});
            }
        }
        if (overlapping.size() > 1) {
            opening.menu = groupClipMenu(std::move(overlapping), project);
            return opening;
        }
    } else {
        // A clip at 1000 that lasts 400 samples makes the time selection 1000 to 1400.
        const Samples a = click.clip.timelineStartSamples;
        const Samples b = a + project.getDurationSamplesClipById(click.clip.clipId);
        opening.commands.push_back({Kind::selectTrack});
        opening.commands.push_back({Kind::setSelection, a, b});
        if (click.playing)
            opening.commands.push_back({Kind::playSelection, a, b});
    }
    opening.menu = singleClipMenu(click.rowTrackId, click.clip, project);
    return opening;
}

QString moveSubmenuTitle(qsizetype clipCount) {
    return clipCount < 2 ? QStringLiteral("Move to track")
                         : QStringLiteral("Move %1 clips to track").arg(clipCount);
}

std::optional<ClipMenuMove> planClipMenuMove(const QList<MenuClip>& clips,
                                             const TrackId& targetId) {
    ClipMenuMove move;
    for (const MenuClip& clip : clips) {
        // With one clip on track A and one on B, a move to B requests only the first but selects
        // both there, each at its old start.
        if (clip.fromTrackId != targetId)
            move.requests.append({clip.placed.clipId, clip.fromTrackId});
        move.selection.insert({targetId, clip.placed.clipId, clip.placed.timelineStartSamples});
    }
    if (move.requests.isEmpty())
        return std::nullopt;
    return move;
}

} // namespace mirelo::track_row
