// The pure parts of the clip context menu: what a right click on a row opens the menu for (a
// clip, or a group from the clip selection or the time selection), which tracks its move
// submenu offers, its texts, and what a move asks of the project and the selection.
#pragma once

#include "core/model/project.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_ui_properties.h"
#include "ui/timeline/track_row_model.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace mirelo::track_row {

// One clip the menu acts on, with the track it is on.
struct MenuClip {
    TrackId fromTrackId;
    PlacedClip placed;
};

// What an opened menu acts on: its first clip (the clicked one, or the group's first), every
// clip a move takes, and the tracks the move submenu offers, in project order.
struct ClipMenuContent {
    MenuClip first;
    QList<MenuClip> clips;
    QList<Track> targets;
};

// The menu for one clip of the row of `rowTrackId`: the targets are the tracks a single clip
// drag onto them would be accepted by (not the row's own, not video, same channel count unless
// empty, no overlap).
ClipMenuContent singleClipMenu(const TrackId& rowTrackId, const PlacedClip& clip,
                               const Project& project);
// The menu for a group: the audio tracks the whole group fits, as a group drag would test.
ClipMenuContent groupClipMenu(QList<MenuClip> clips, const Project& project);

// A right click on a clip of a row: the view state at that moment and the sample under the
// pointer.
struct ClipMenuClick {
    TrackId rowTrackId;
    PlacedClip clip; // under the pointer
    Samples sample = 0;
    bool playing = false;
};
// What the click does: the commands first, in order, then the menu.
struct ClipMenuOpening {
    std::vector<RowCommand> commands;
    ClipMenuContent menu;
};
// A clip of a multi-clip selection opens the menu for the selection (a clip outside it clears
// it first); a click inside a time selection on the row that overlaps several clips opens it
// for those; else the clip's range becomes the time selection (played when the player plays,
// unless a time selection already covers the click) and the menu is the clip's.
ClipMenuOpening planClipMenuOpening(const ClipMenuClick& click, const VisualizerUIProperties& view,
                                    const Project& project);

// "Move to track" for one clip, "Move N clips to track" for more.
QString moveSubmenuTitle(qsizetype clipCount);

// A move of the menu's clips onto `targetId`: the clips not already there, as one request, and
// the selection afterwards (every menu clip on the target, those already there included). None
// when no clip would move.
struct ClipMenuMove {
    QList<ClipMoveRequest> requests;
    ClipRefSet selection;
};
std::optional<ClipMenuMove> planClipMenuMove(const QList<MenuClip>& clips, const TrackId& targetId);

} // namespace mirelo::track_row
