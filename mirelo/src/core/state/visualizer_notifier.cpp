/*
 * Translates user actions on the timeline into changes of one shared view state. A setter fills in
 * only the fields it touches, and change() merges them into a copy of the current value and
 * publishes it, so track selection, clip selection, time selection and drag stay independent.
 * Emptying a time selection or a drag needs a clear flag, because an absent field means "keep".
 * Scrolling bypasses the state and goes straight to the registered callback.
 */
#include "core/state/visualizer_notifier.h"

#include <algorithm>

namespace mirelo {

// A value of 5.0 is stored as 3.0 and 0.2 as 0.5. Without `manual` the flag's field stays absent,
// so an automatic refit doesn't undo the user's choice.
void VisualizerNotifier::setZoomY(double value, bool manual) {
    VisualizerUIChanges changes{.zoomY = std::clamp(value, minZoomY, maxZoomY)};
    if (manual)
        changes.zoomYManual = true;
    change(std::move(changes));
}

void VisualizerNotifier::setSelectedTrackId(const TrackId& id) {
    change({.selectedTrackIds = TrackIdSet{id}});
}

// A track toggled off and on again moves to the end of the set and becomes the range anchor;
// removing the first one makes the next the primary.
void VisualizerNotifier::toggleTrackSelection(const TrackId& id) {
    TrackIdSet ids = value().selectedTrackIds();
    if (ids.contains(id))
        ids.remove(id);
    else
        ids.insert(id);
    change({.selectedTrackIds = std::move(ids)});
}

void VisualizerNotifier::selectTrackRange(const TrackId& id, const QList<TrackId>& orderedIds) {
    const TrackIdSet& selected = value().selectedTrackIds();
    // The empty test comes first because last() needs an element.
    const qsizetype anchor = selected.isEmpty() ? -1 : orderedIds.indexOf(selected.last());
    const qsizetype clicked = orderedIds.indexOf(id);
    if (anchor < 0 || clicked < 0) {
        setSelectedTrackId(id);
        return;
    }
    TrackIdSet range;
    // Runs upwards whichever end was clicked: anchor 4 and click 1 select rows 1 to 4, with row 1
    // as the primary track. The old selection is replaced, not extended.
    for (qsizetype i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i)
        range.insert(orderedIds.at(i));
    change({.selectedTrackIds = std::move(range)});
}

void VisualizerNotifier::clearProjectScopedSelection() {
    change({.selectedTrackIds = TrackIdSet{},
            .clearSelectedClip = true,
            .clearSelection = true,
            .clearDragging = true});
}

void VisualizerNotifier::clearClipSelection() {
    change({.clearSelectedClip = true});
}

void VisualizerNotifier::selectClipRef(const SelectedClipRef& ref) {
    change({.selectedClipRefs = ClipRefSet{ref}});
}

void VisualizerNotifier::toggleClipRef(const SelectedClipRef& ref) {
    ClipRefSet refs = value().selectedClipRefs();
    if (refs.contains(ref))
        refs.remove(ref);
    else
        refs.insert(ref);
    change({.selectedClipRefs = std::move(refs)});
}

// An empty set counts as given, so it clears the clip selection.
void VisualizerNotifier::replaceClipSelection(ClipRefSet refs) {
    change({.selectedClipRefs = std::move(refs)});
}

// Accepts the ends in either order: a drag leftwards from 900 to 300 is stored as 300 to 900.
void VisualizerNotifier::setSelection(Samples a, Samples b, const std::optional<TrackId>& trackId) {
    change({.selectionStart = std::min(a, b),
            .selectionEnd = std::max(a, b),
            .selectionTrackId = trackId});
}

void VisualizerNotifier::clearSelection() {
    change({.clearSelection = true});
}

void VisualizerNotifier::setDraggingClip(std::shared_ptr<const ClipDragData> data) {
    // A null pointer in draggingClipData would read as "not given" and leave the drag running,
    // hence the flag.
    if (data)
        change({.draggingClipData = std::move(data)});
    else
        change({.clearDragging = true});
}

void VisualizerNotifier::toggleMarkers() {
    change({.showMarkers = !value().showMarkers()});
}

void VisualizerNotifier::scrollToTrack(int index) const {
    // Calling an empty std::function throws, so the hook is tested first.
    if (onScrollToTrack_)
        onScrollToTrack_(index);
}

} // namespace mirelo
