#pragma once

#include "core/state/notifier.h"
#include "core/state/visualizer_ui_properties.h"

#include <QList>

#include <functional>

namespace mirelo {

// Holds the timeline's view state for the whole run of the application, so that the header
// column, the rows, the toolbar and the keyboard handler read and change one value; a new
// project clears only the selections (clearProjectScopedSelection). It also carries the hook by
// which code outside the screen asks the screen to scroll a row into view.
class VisualizerNotifier : public Notifier<VisualizerUIProperties> {
public:
    static constexpr double minZoomY = 0.5;
    static constexpr double maxZoomY = 3.0;

    VisualizerNotifier() : Notifier(VisualizerUIProperties{}) {}

    // Clamped to minZoomY..maxZoomY; a call without `manual` keeps the manual flag as it is.
    void setZoomY(double value, bool manual = false);
    void setSelectedTrackId(const TrackId& id);
    void toggleTrackSelection(const TrackId& id);
    // From the anchor (the last selected id) to `id`, in the order of `orderedIds`; `id` alone
    // when nothing is selected or either is not in the list.
    void selectTrackRange(const TrackId& id, const QList<TrackId>& orderedIds);
    void clearProjectScopedSelection();
    void clearClipSelection();
    void selectClipRef(const SelectedClipRef& ref);
    void toggleClipRef(const SelectedClipRef& ref);
    void replaceClipSelection(ClipRefSet refs);
    // Stored in order (start <= end); a null track keeps the previous one.
    void setSelection(Samples a, Samples b, const std::optional<TrackId>& trackId);
    void clearSelection();
    // Null ends the drag.
    void setDraggingClip(std::shared_ptr<const ClipDragData> data);
    void toggleMarkers();

    // The screen registers its scroll to a display-track index; the newest screen wins.
    void setOnScrollToTrack(std::function<void(int)> onScrollToTrack) {
        onScrollToTrack_ = std::move(onScrollToTrack);
    }
    // Does nothing before a screen registered.
    void scrollToTrack(int index) const;

private:
    void change(VisualizerUIChanges changes) { setState(value().copyWith(std::move(changes))); }

    std::function<void(int)> onScrollToTrack_;
};

} // namespace mirelo
