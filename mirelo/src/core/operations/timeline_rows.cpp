/*
 * Turns the project's tracks into timeline rows and a drag of a row back into a move of tracks.
 * The drag passes through three numberings: positions among the items, separators included, then
 * indexes of the displayed tracks, then indexes of the full project list. An item's index leads
 * from the first to the second, and the track id from the second to the third.
 */
#include "core/operations/timeline_rows.h"

#include "core/time/timeline_timecode.h"

#include <algorithm>

namespace mirelo {

CategorySet timelineStereoCategories(const CategorySet& stereoCategories, bool showingOriginal) {
    // An empty set stays empty, so the original view does not start folding by itself.
    if (showingOriginal && !stereoCategories.empty())
        return CategorySet(allCategories.begin(), allCategories.end());
    return stereoCategories;
}

QList<Track> timelineDisplayTracks(const QList<Track>& tracks, const CategorySet& folded,
                                   bool showVideoTracks) {
    QList<Track> rows = stereoDisplayTracks(tracks, folded);
    if (!showVideoTracks)
        rows.removeIf([](const Track& track) { return track.mediaType() == MediaType::video; });
    return rows;
}

namespace {
qsizetype fullIndexOf(const QList<Track>& tracks, const TrackId& id) {
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks.at(i).id() == id)
            return i;
    }
    return -1;
}

bool isShownAsRow(const QList<Track>& displayTracks, const TrackId& id) {
    return fullIndexOf(displayTracks, id) >= 0;
}

// Whether the tracks at `from` already sit together just where `to` would put them.
bool movesNothing(const QList<qsizetype>& from, qsizetype to) {
    // Needs `from` sorted and not empty. For {2, 3} the span is 3 - 2 + 1 = 2, so a `to` of 2, 3
    // or 4 changes nothing. For {2, 4} the span is 3, so even a `to` of 3 is a move that brings
    // the two together.
    const bool together = from.back() - from.front() + 1 == from.size();
    return together && to >= from.front() && to <= from.back() + 1;
}
} // namespace

std::optional<TrackReorder> planRowReorder(const RowReorderInputs& inputs, qsizetype oldPosition,
                                           qsizetype newPosition) {
    const auto& [items, displayTracks, projectTracks, folded] = inputs;
    if (oldPosition < 0 || oldPosition >= items.size())
        return std::nullopt;
    const auto* moved = std::get_if<AafTrackItem>(&items.at(oldPosition));
    if (!moved || moved->track.mediaType() == MediaType::video)
        return std::nullopt;

    // Dropped where it was picked up: nothing moves.
    if (newPosition == oldPosition || newPosition == oldPosition + 1)
        return std::nullopt;

    const qsizetype rowCount = displayTracks.size();
    qsizetype target = rowCount;
    // A drop on a separator takes the next track row below it as its target; with no track row
    // left the target stays one past the last.
    for (qsizetype i = std::max<qsizetype>(newPosition, 0); i < items.size(); ++i) {
        if (const auto* item = std::get_if<AafTrackItem>(&items.at(i))) {
            target = item->index;
            break;
        }
    }
    // The position right below the video rows is the top of the audio rows, and allowed.
    const auto videoRows =
        std::count_if(displayTracks.cbegin(), displayTracks.cend(),
                      [](const Track& track) { return track.mediaType() == MediaType::video; });
    // Counts on video rows coming first: with two of them, targets 0 and 1 are refused and 2 is
    // allowed.
    if (target < videoRows)
        return std::nullopt;

    const bool severalAafs = std::any_of(items.cbegin(), items.cend(), [](const auto& item) {
        return std::holds_alternative<AafHeaderItem>(item);
    });
    if (severalAafs) {
        // Just above a later block's separator is the end of the block before it.
        const bool aboveSeparator = newPosition >= 0 && newPosition < items.size() &&
                                    std::holds_alternative<AafHeaderItem>(items.at(newPosition)) &&
                                    std::get<AafHeaderItem>(items.at(newPosition)).blockIndex > 0;
        // The row whose block the moved row must share. With rows 0 to 2 in the first block and 3
        // to 5 in the second, a drop on the second separator has target 3 but neighbour 2, while a
        // drop just below that separator has neighbour 3.
        const qsizetype neighbour = target == rowCount || aboveSeparator ? target - 1 : target;
        if (!sameBlock(moved->index, neighbour, items))
            return std::nullopt;
    }

    // A folded pair is one row for two tracks: the hidden partner moves along.
    QList<qsizetype> from;
    for (const TrackId& id : stereoGroupIds(moved->track.id(), projectTracks, folded)) {
        // A partner with a row of its own stays where it is; only one without a row is taken
        // along.
        if (id != moved->track.id() && isShownAsRow(displayTracks, id))
            continue;
        if (const qsizetype index = fullIndexOf(projectTracks, id); index >= 0)
            from.append(index);
    }
    if (from.isEmpty())
        return std::nullopt;
    std::sort(from.begin(), from.end());
    // Hidden tracks make the two lists differ in length, so the target is looked up by id. A drop
    // at the end goes behind hidden tracks as well.
    const qsizetype to = target == rowCount
                             ? projectTracks.size()
                             : fullIndexOf(projectTracks, displayTracks.at(target).id());
    if (to < 0 || movesNothing(from, to))
        return std::nullopt;
    return TrackReorder{from, to};
}

double timecodeStartSeconds(const QString& timecodeStart, double fps) {
    const auto fields = startTimecodeFields(timecodeStart);
    if (!fields)
        return 0;
    const auto [hours, minutes, seconds, frames] = *fields;
    // Frames are divided by the counting rate, not by `fps` directly: where that rate is 24,
    // "1:0:10:12" gives 3600 + 10 + 0.5 = 3610.5.
    return hours * 3600.0 + minutes * 60.0 + seconds + frames / countingFps(fps);
}

} // namespace mirelo
