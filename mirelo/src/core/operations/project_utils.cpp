/*
 * Answers questions about clips and tracks, chiefly which mono tracks belong together as left and
 * right. A pair comes either from a shared stereoPairId or from matching side suffixes read by
 * stereoSideOfName, and the id is tried first. The display rows, the partner lookup and the
 * project's pair list each search the track list they are given and keep nothing between calls.
 * Results hold copies or ids, so the input tracks stay unchanged.
 */
#include "core/operations/project_utils.h"

#include "core/operations/stereo_side.h"

#include <QHash>
#include <QSet>

namespace mirelo {

QStringList missingMetadataFields(const Clip& clip, Category trackCategory) {
    QStringList missing;
    if (trackCategory != Category::speech)
        return missing;
    // An unset field and an empty one both count as missing.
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
        // An id held by one track, or by three or more, makes no pair here; stereoDisplayTracks
        // then treats those tracks by name.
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
    // The suffix is cut from the original text and not taken from side.base, which is lower case:
    // "Amb L" gives "Amb". The minimum keeps the cut within the text, as chopped requires.
    const qsizetype cut = std::min<qsizetype>(side.family.size(), trimmed.size());
    return trimmedRight(QStringView(trimmed).chopped(cut));
}
} // namespace

QList<Track> stereoDisplayTracks(const QList<Track>& tracks, const CategorySet& categories) {
    if (categories.empty())
        return tracks;
    const QSet<QString> pairedIds = idPairedIds(tracks);

    // Sides are gathered before any row is built, because a right track may stand ahead of its
    // left partner in the list.
    QSet<QString> leftKeys;
    QSet<QString> rightKeys;
    for (const Track& track : tracks) {
        // Tracks paired by id stay out of the name keys, so a third track with a matching name
        // cannot pair with them.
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
            // For an id pair the channel decides which half is hidden, whatever the names say.
            if (track.channel() == QStringLiteral("right"))
                continue;
        } else if (side && side->isRight() && leftKeys.contains(side->pairKey())) {
            continue; // shown through its left partner
        }

        // The row is renamed only when its name carries a side suffix and a partner exists. "Amb
        // L" with "Amb R" shows as "Amb"; a lone "Amb L" keeps its name.
        const bool joinsPair =
            side && (idPaired || (side->isLeft() && rightKeys.contains(side->pairKey())));
        rows.append(joinsPair ? track.copyWith({.name = stereoRowName(track, *side)}) : track);
    }
    return rows;
}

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
    // An id not in the list, or a track outside the given categories, stands alone.
    if (!self || !categories.contains(self->category()))
        return alone;

    // When no other track holds the same id, the search goes on by name below.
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
        // The sides must differ, or two tracks both named "Amb L" would count as partners. The
        // first match in list order is taken.
        if (otherSide && otherSide->pairKey() == side->pairKey() && otherSide->side != side->side)
            return {trackId, other.id()};
    }
    return alone;
}

namespace {
ProjectStereoPair projectStereoPair(const Track& left, const Track& right) {
    const auto side = stereoSideOfName(left.name());
    // The lower tie rank gives the pair its category, and the left track's category stands when
    // the ranks are equal. A left name without a side suffix becomes the base whole, less trailing
    // blanks.
    return {.base = side ? stereoRowName(left, *side) : trimmedRight(left.name()),
            .category = categoryTieRank(right.category()) < categoryTieRank(left.category())
                            ? right.category()
                            : left.category(),
            .left = left.proToolsName(),
            .right = right.proToolsName()};
}
} // namespace

QList<ProjectStereoPair> stereoPairsFromTracks(const QList<Track>& tracks) {
    QList<ProjectStereoPair> pairs;
    QSet<QString> used; // track ids

    // Pairs made by classification, by their shared id, in order of first appearance.
    QList<QString> idOrder;
    QHash<QString, QList<const Track*>> byPairId;
    for (const Track& track : tracks) {
        if (track.mediaType() == MediaType::video || !track.stereoPairId())
            continue;
        auto& group = byPairId[*track.stereoPairId()];
        if (group.isEmpty())
            idOrder.append(*track.stereoPairId());
        group.append(&track);
    }
    for (const QString& pairId : idOrder) {
        const QList<const Track*>& group = byPairId.value(pairId);
        // Tracks of such a group are not marked as used, so the name pass below can still pair
        // them.
        if (group.size() != 2)
            continue;
        // Without a track whose channel is "left", the first one met serves as the left half.
        const Track* left = group.front();
        for (const Track* track : group) {
            if (track->channel() == QStringLiteral("left")) {
                left = track;
                break;
            }
        }
        const Track* right = nullptr;
        for (const Track* track : group) {
            if (track->id() != left->id()) {
                right = track;
                break;
            }
        }
        if (!right)
            continue; // two tracks with one id: nothing to combine
        pairs.append(projectStereoPair(*left, *right));
        // Marked so that the name pass does not put the same tracks into a second pair.
        used.insert(left->id().text());
        used.insert(right->id().text());
    }

    // Pairs by name among the rest; a later track replaces an earlier one of the same side.
    struct Sides {
        const Track* left = nullptr;
        const Track* right = nullptr;
    };
    QList<QString> keyOrder;
    QHash<QString, Sides> byKey;
    for (const Track& track : tracks) {
        if (track.mediaType() == MediaType::video || used.contains(track.id().text()))
            continue;
        const auto side = stereoSideOfName(track.name());
        if (!side)
            continue;
        const QString key = side->pairKey();
        // The hash has no stable order; this list makes the pairs come out in the order their keys
        // first appear.
        if (!byKey.contains(key))
            keyOrder.append(key);
        Sides& sides = byKey[key];
        (side->isLeft() ? sides.left : sides.right) = &track;
    }
    for (const QString& key : keyOrder) {
        const Sides sides = byKey.value(key);
        if (sides.left && sides.right)
            pairs.append(projectStereoPair(*sides.left, *sides.right));
    }
    return pairs;
}

// Binary search in which clips before low start at or before the position and clips after high
// start later. With starts 0, 100, 100, 200 and position 100 the result is 2, the last of the
// equal starts. An empty list skips the loop and gives -1.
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
