/*
 * Finds clips whose track name differs between the original and the classified project. Clips are
 * paired by name and start position, and each original occurrence is used up by one match.
 */
#include "core/operations/clip_origin_matcher.h"

#include <QHash>
#include <QStringList>

namespace mirelo {

namespace {

QString clipKey(const Project& project, const PlacedClip& placed) {
    return project.getNameClip(placed.clipId) + u'@' + QString::number(placed.timelineStartSamples);
}

} // namespace

QList<ClipMatch> matchMovedClips(const Project& original, const Project& classified) {
    // One key can stand for several clips, so it keeps a list of track names in track order.
    QHash<QString, QStringList> origins;
    for (const Track& track : original.tracks()) {
        for (const PlacedClip& placed : track.clips())
            origins[clipKey(original, placed)].append(track.proToolsName());
    }

    QList<ClipMatch> matches;
    for (const Track& track : classified.tracks()) {
        for (const PlacedClip& placed : track.clips()) {
            const auto it = origins.find(clipKey(classified, placed));
            if (it == origins.end() || it->isEmpty())
                continue;
            // The clip's own track name is tried first: with origins A and B, a clip on B uses up
            // B, and a following one on C is reported as moved from A.
            if (it->removeOne(track.proToolsName()))
                continue; // kept its track name: no move
            matches.append(ClipMatch{placed.clipId, classified.getNameClip(placed.clipId),
                                     placed.timelineStartSamples, it->takeFirst(),
                                     track.proToolsName(), track.id()});
        }
    }
    return matches;
}

} // namespace mirelo
