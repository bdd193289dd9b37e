#pragma once

#include "core/model/media_type.h"
#include "core/state/clip_drag_data.h"
#include "core/support/id.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace mirelo {

// One placement of a clip on a track; the start tells apart several placements of one clip.
struct SelectedClipRef {
    TrackId trackId;
    ClipId clipId;
    Samples timelineStartSamples = 0;

    friend bool operator==(const SelectedClipRef&, const SelectedClipRef&) = default;
    std::size_t hash() const;
    QString toString() const;
};

// A set that keeps the order elements were added in: the first selected track is the primary
// one, the last the anchor of a range selection. Selections are a handful of elements.
template <class T> class InsertionOrderedSet {
public:
    InsertionOrderedSet() = default;
    InsertionOrderedSet(std::initializer_list<T> elements) {
        for (const T& element : elements)
            insert(element);
    }

    bool contains(const T& element) const { return elements_.contains(element); }
    // Appends an absent element; a present one keeps its place.
    void insert(const T& element) {
        if (!contains(element))
            elements_.append(element);
    }
    void remove(const T& element) { elements_.removeOne(element); }

    bool isEmpty() const { return elements_.isEmpty(); }
    qsizetype size() const { return elements_.size(); }
    const T& first() const { return elements_.first(); }
    const T& last() const { return elements_.last(); }
    const QList<T>& elements() const { return elements_; }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

    // Same elements, order aside.
    friend bool operator==(const InsertionOrderedSet& a, const InsertionOrderedSet& b) {
        if (a.size() != b.size())
            return false;
        for (const T& element : a.elements_) {
            if (!b.contains(element))
                return false;
        }
        return true;
    }

private:
    QList<T> elements_;
};

using TrackIdSet = InsertionOrderedSet<TrackId>;
using ClipRefSet = InsertionOrderedSet<SelectedClipRef>;

// What a copy of the view state changes. An absent field keeps the current value, so a field
// that may be empty is emptied only through its flag.
struct VisualizerUIChanges {
    std::optional<double> zoomY = std::nullopt;
    std::optional<bool> zoomYManual = std::nullopt;
    std::optional<bool> showMarkers = std::nullopt;
    std::optional<TrackIdSet> selectedTrackIds = std::nullopt;
    std::optional<ClipRefSet> selectedClipRefs = std::nullopt;
    std::optional<Samples> selectionStart = std::nullopt;
    std::optional<Samples> selectionEnd = std::nullopt;
    std::optional<TrackId> selectionTrackId = std::nullopt;
    std::shared_ptr<const ClipDragData> draggingClipData = nullptr;
    bool clearSelectedClip = false; // empty clip selection, whatever was given
    bool clearSelection = false;    // no time selection, whatever was given
    bool clearDragging = false;     // no drag, whatever was given
};

// The timeline's shared view state: an immutable value replaced whole on every change. The
// horizontal zoom and the scroll positions belong to the screen, not here.
class VisualizerUIProperties {
public:
    static constexpr double defaultZoomY = 0.88;

    VisualizerUIProperties() = default;

    VisualizerUIProperties copyWith(VisualizerUIChanges changes) const;

    double zoomY() const { return zoomY_; }
    // Set once the user chose the vertical zoom; window resizes then no longer refit the rows.
    bool zoomYManual() const { return zoomYManual_; }
    bool showMarkers() const { return showMarkers_; }
    const TrackIdSet& selectedTrackIds() const { return selectedTrackIds_; }
    const ClipRefSet& selectedClipRefs() const { return selectedClipRefs_; }
    const std::optional<Samples>& selectionStart() const { return selectionStart_; }
    const std::optional<Samples>& selectionEnd() const { return selectionEnd_; }
    const std::optional<TrackId>& selectionTrackId() const { return selectionTrackId_; }
    const std::shared_ptr<const ClipDragData>& draggingClipData() const {
        return draggingClipData_;
    }

    // The primary selected track: the first one selected.
    std::optional<TrackId> selectedTrackId() const;
    // The clip of the first selected placement.
    std::optional<ClipId> selectedClipId() const;

    // Sets compare without order, the drag by identity; a NaN zoom equals nothing.
    friend bool operator==(const VisualizerUIProperties& a, const VisualizerUIProperties& b);
    // Agrees with ==: the sets are hashed independently of their order.
    std::size_t hash() const;

private:
    double zoomY_ = defaultZoomY;
    bool zoomYManual_ = false;
    bool showMarkers_ = false;
    TrackIdSet selectedTrackIds_;
    ClipRefSet selectedClipRefs_;
    std::optional<Samples> selectionStart_;
    std::optional<Samples> selectionEnd_;
    std::optional<TrackId> selectionTrackId_;
    std::shared_ptr<const ClipDragData> draggingClipData_;
};

} // namespace mirelo
