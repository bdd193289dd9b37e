/*
 * Merges partial changes into a new view state and defines equality and hashing for it. copyWith
 * is the single way a changed state is made here: it starts from a copy, applies the given fields,
 * then the clear flags. operator== and hash() must cover the same fields in compatible ways, since
 * equal states have to hash alike; a field added to the class belongs in both.
 */
#include "core/state/visualizer_ui_properties.h"

#include "core/support/copy_with.h"

#include <QHash>

#include <functional>

namespace mirelo {

namespace {
// Depends on the order of its arguments through the shifted seed, so fields must be combined in a
// fixed sequence.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t hashText(const QString& text) {
    return qHash(text);
}

// Order-independent: a sum of the elements' hashes.
template <class T, class Hash>
std::size_t unorderedHash(const InsertionOrderedSet<T>& set, Hash hashOf) {
    // Addition gives {A, B} and {B, A} the same sum, as the sets' == requires; combine() would
    // tell them apart. Overflow of the unsigned sum just wraps.
    std::size_t sum = 0;
    for (const T& element : set)
        sum += hashOf(element);
    return sum;
}

// The added 1 keeps a present value whose hash is 0 apart from an absent one.
template <class T> std::size_t optionalHash(const std::optional<T>& value) {
    return value ? std::hash<T>{}(*value) + 1 : 0;
}
} // namespace

// Mixes in all three fields that == compares, so two placements of one clip on one track usually
// hash differently.
std::size_t SelectedClipRef::hash() const {
    std::size_t seed = hashText(trackId.text());
    seed = combine(seed, hashText(clipId.text()));
    return combine(seed, std::hash<Samples>{}(timelineStartSamples));
}

QString SelectedClipRef::toString() const {
    return QStringLiteral("SelectedClipRef(%1, %2, %3)")
        .arg(trackId.text(), clipId.text(), QString::number(timelineStartSamples));
}

// The flags are applied last and therefore win: a change with selectionStart 100 and
// clearSelection set ends with no time selection.
VisualizerUIProperties VisualizerUIProperties::copyWith(VisualizerUIChanges changes) const {
    VisualizerUIProperties next = *this;
    replaceIfGiven(next.zoomY_, changes.zoomY);
    replaceIfGiven(next.zoomYManual_, changes.zoomYManual);
    replaceIfGiven(next.showMarkers_, changes.showMarkers);
    replaceIfGiven(next.selectedTrackIds_, changes.selectedTrackIds);
    replaceIfGiven(next.selectedClipRefs_, changes.selectedClipRefs);
    // Tests presence, not value, so a start at sample 0 is stored. The start, end and track are
    // merged separately, and one given alone leaves the other two as they were.
    if (changes.selectionStart)
        next.selectionStart_ = changes.selectionStart;
    if (changes.selectionEnd)
        next.selectionEnd_ = changes.selectionEnd;
    if (changes.selectionTrackId)
        next.selectionTrackId_ = changes.selectionTrackId;
    // The pointer has no separate "absent" state: null means no change here, and only
    // clearDragging below ends a drag.
    if (changes.draggingClipData)
        next.draggingClipData_ = std::move(changes.draggingClipData);
    if (changes.clearSelectedClip)
        next.selectedClipRefs_ = {};
    if (changes.clearSelection) {
        next.selectionStart_.reset();
        next.selectionEnd_.reset();
        next.selectionTrackId_.reset();
    }
    if (changes.clearDragging)
        next.draggingClipData_.reset();
    return next;
}

std::optional<TrackId> VisualizerUIProperties::selectedTrackId() const {
    // first() on an empty list is undefined behaviour, so an empty selection is answered before
    // it.
    if (selectedTrackIds_.isEmpty())
        return std::nullopt;
    return selectedTrackIds_.first();
}

std::optional<ClipId> VisualizerUIProperties::selectedClipId() const {
    if (selectedClipRefs_.isEmpty())
        return std::nullopt;
    return selectedClipRefs_.first().clipId;
}

// Comparing the shared pointers compares addresses: two drags with equal contents in separate
// objects make the states differ.
bool operator==(const VisualizerUIProperties& a, const VisualizerUIProperties& b) {
    return a.zoomY_ == b.zoomY_ && a.zoomYManual_ == b.zoomYManual_ &&
           a.showMarkers_ == b.showMarkers_ && a.selectedTrackIds_ == b.selectedTrackIds_ &&
           a.selectedClipRefs_ == b.selectedClipRefs_ && a.selectionStart_ == b.selectionStart_ &&
           a.selectionEnd_ == b.selectionEnd_ && a.selectionTrackId_ == b.selectionTrackId_ &&
           a.draggingClipData_ == b.draggingClipData_;
}

std::size_t VisualizerUIProperties::hash() const {
    std::size_t seed = std::hash<double>{}(zoomY_);
    seed = combine(seed, zoomYManual_);
    seed = combine(seed, showMarkers_);
    seed = combine(seed, unorderedHash(selectedTrackIds_,
                                       [](const TrackId& id) { return hashText(id.text()); }));
    seed = combine(seed, unorderedHash(selectedClipRefs_,
                                       [](const SelectedClipRef& ref) { return ref.hash(); }));
    seed = combine(seed, optionalHash(selectionStart_));
    seed = combine(seed, optionalHash(selectionEnd_));
    // Hashes the id's text, with the same offset of 1 as optionalHash for a present value.
    seed = combine(seed, selectionTrackId_ ? hashText(selectionTrackId_->text()) + 1 : 0);
    // Uses the address of the drag data, matching the pointer comparison in ==; no drag hashes as
    // a null pointer.
    return combine(seed, std::hash<const void*>{}(draggingClipData_.get()));
}

} // namespace mirelo
