/*
 * Answers questions about lists of tracks and clips: which metadata a speech clip lacks, which
 * tracks form a stereo pair and how a pair is shown as one row, and which clip starts last before
 * a position. Tracks pair through a shared stereoPairId or through names with the same pair key
 * and opposite sides. An empty category set turns pairing off. The functions keep no state between
 * calls.
 */
#include "utils/project_utils.h"

#include "utils/stereo_side.h"

#include <QHash>
#include <QSet>

namespace mirelo {

QStringList missingMetadataFields(const Clip& clip, Category trackCategory) {
    QStringList missing;
    if (trackCategory != Category::speech)
        return missing;
    if (!clip.scene() || clip.scene()->isEmpty())
        missing.append(QStringLiteral("scene"));
    if (!clip.take() || clip.take()->isEmpty())
        missing.append(QStringLiteral("take"));
    return missing;
}

namespace {
// Tracks that share a stereoPairId with exactly one other track.
QSet<QString> idPairedIds(const QList<Track>& tracks) {
    QHash<QString, int> counts;
    for (const Track& track : tracks) {
        if (track.stereoPairId())
            ++counts[*track.stereoPairId()];
    }
    QSet<QString> paired;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // An id carried by one track or by three is no pair here; such tracks can still pair by
        // name.
        if (it.value() == 2)
            paired.insert(it.key());
    }
    return paired;
}

bool inIdPair(const Track& track, const QSet<QString>& pairedIds) {
    return track.stereoPairId() && pairedIds.contains(*track.stereoPairId());
}

// The name of a pair's row: the name without the left suffix's length.
QString stereoRowName(const Track& track, const NameSide& side) {
    const QString trimmed = trimmedRight(track.name());
    // The cut is capped at the length of the name because chopped() must not remove more than
    // there is. With a family of 2 characters, "Dx L" becomes "Dx".
    const qsizetype cut = std::min<qsizetype>(side.family.size(), trimmed.size());
    return trimmedRight(QStringView(trimmed).chopped(cut));
}
} // namespace

QList<Track> stereoDisplayTracks(const QList<Track>& tracks, const CategorySet& categories) {
    if (categories.empty())
        return tracks;
    const QSet<QString> pairedIds = idPairedIds(tracks);

    // The keys of the whole list are gathered first, since a partner may come later in it. Tracks
    // paired by id are left out, so they cannot also pair by name with a third track.
    QSet<QString> leftKeys;
    QSet<QString> rightKeys;
    for (const Track& track : tracks) {
        if (inIdPair(track, pairedIds))
            continue;
        if (const auto side = stereoSideOfName(track.name()))
            (side->isLeft() ? leftKeys : rightKeys).insert(side->pairKey());
    }

    QList<Track> rows;
    for (const Track& track : tracks) {
        if (!categories.contains(track.category())) {
            rows.append(track);
            continue;
        }
        const auto side = stereoSideOfName(track.name());
        const bool idPaired = inIdPair(track, pairedIds);
        if (idPaired) {
            if (track.channel() == QStringLiteral("right"))
                continue;
        } else if (side && side->isRight() && leftKeys.contains(side->pairKey())) {
            continue; // shown through its left partner
        }

        // Even an id pair needs a side in the name, because the side tells how much to cut;
        // otherwise the track keeps its name.
        const bool joinsPair =
            side && (idPaired || (side->isLeft() && rightKeys.contains(side->pairKey())));
        rows.append(joinsPair ? track.copyWith({.name = stereoRowName(track, *side)}) : track);
    }
    return rows;
}

// Gives the asked id first and then the first partner found, or the asked id alone when it is
// unknown, outside the categories or unpaired.
QList<TrackId> stereoGroupIds(const TrackId& trackId, const QList<Track>& tracks,
                              const CategorySet& categories) {
    const QList<TrackId> alone{trackId};
    if (categories.empty())
        return alone;
    const Track* self = nullptr;
    for (const Track& track : tracks) {
        if (track.id() == trackId) {
            self = &track;
            break;
        }
    }
    if (!self || !categories.contains(self->category()))
        return alone;

    if (self->stereoPairId()) {
        for (const Track& other : tracks) {
            if (other.id() != trackId && other.stereoPairId() == self->stereoPairId())
                return {trackId, other.id()};
        }
    }
    const auto side = stereoSideOfName(self->name());
    if (!side)
        return alone;
    for (const Track& other : tracks) {
        if (other.id() == trackId)
            continue;
        const auto otherSide = stereoSideOfName(other.name());
        if (otherSide && otherSide->pairKey() == side->pairKey() && otherSide->side != side->side)
            return {trackId, other.id()};
    }
    return alone;
}

// Binary search; `clips` must be sorted by start. For starts 0, 100, 200 and position 150, low
// moves to 2, high drops to 1, and the result is 1. Equal starts give the last of them. An empty
// list or a position before the first clip gives -1.
qsizetype lastClipIndexStartingAtOrBefore(const QList<PlacedClip>& clips, Samples position) {
    qsizetype low = 0;
    qsizetype high = clips.size() - 1;
    while (high >= low) {
        const qsizetype middle = low + (high - low) / 2;
        if (position < clips.at(middle).timelineStartSamples)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return low - 1;
}

} // namespace mirelo
