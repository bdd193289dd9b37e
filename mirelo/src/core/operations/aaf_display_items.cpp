/*
 * Flattens the track list into display rows, putting a header wherever the AAF name changes, and
 * compares tracks by the header above them.
 */
#include "core/operations/aaf_display_items.h"

#include <optional>

namespace mirelo {

QList<AafDisplayItem> buildAafDisplayItems(const QList<Track>& tracks) {
    QList<AafDisplayItem> items;
    std::optional<QString> previous;
    // Incremented before use, so the first header gets block 0. Tracks from A, A, B, A give
    // headers 0, 1 and 2: a name that returns opens a new block.
    int block = -1;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks.at(i);
        const auto& aafName = track.sourceAafName();
        if (aafName && aafName != previous)
            items.append(AafHeaderItem{*aafName, ++block});
        // A track from no AAF ends the block: the next named track opens a new one.
        previous = aafName;
        items.append(AafTrackItem{track, i});
    }
    return items;
}

namespace {
std::optional<int> blockOf(qsizetype index, const QList<AafDisplayItem>& items) {
    std::optional<int> lastHeader;
    for (const AafDisplayItem& item : items) {
        if (const auto* header = std::get_if<AafHeaderItem>(&item))
            lastHeader = header->blockIndex;
        else if (std::get<AafTrackItem>(item).index == index)
            return lastHeader;
    }
    return lastHeader;
}
} // namespace

bool sameBlock(qsizetype indexA, qsizetype indexB, const QList<AafDisplayItem>& items) {
    // Two empty results compare equal, so tracks above the first header share a block.
    return blockOf(indexA, items) == blockOf(indexB, items);
}

} // namespace mirelo
