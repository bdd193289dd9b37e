/*
 * Lists the clips that have to change tracks after the AAFs are imported under their planned
 * names. Each clip of a merged non-video track is traced through the manifest to its entry and
 * source track, and from there through that entry's plan to the track it lands on. A movement
 * arises only where that landing differs from the merged track's name.
 */
#include "core/operations/multi_aaf/multi_aaf_movements.h"

#include <QHash>

namespace mirelo {

namespace {

using LandingsByEntry = QHash<int, QHash<QString, QString>>;

// None both when the entry has no plan and when its plan does not cover the source track.
std::optional<QString> landingName(const LandingsByEntry& landings, const ClipOrigin& origin) {
    const auto plan = landings.constFind(origin.entryIndex);
    if (plan == landings.cend())
        return std::nullopt;
    const auto landing = plan->constFind(origin.sourceTrackName);
    if (landing == plan->cend())
        return std::nullopt;
    return *landing;
}

} // namespace

QList<ClipMovement> computeMultiAafMovements(const Project& merged,
                                             const MultiAafManifest& manifest,
                                             const QMap<int, EntryImportPlan>& plans,
                                             const QSet<int>& failedEntries, const PrintFn& print) {
    // Landing names by entry and source track, looked up once per clip.
    LandingsByEntry landingOf;
    // The plans' keys must be positions in the manifest's entry list, since origins are looked up
    // by that index.
    for (auto it = plans.cbegin(); it != plans.cend(); ++it) {
        QHash<QString, QString>& landings = landingOf[it.key()];
        for (const auto& [source, landing] : it.value().landingByTrack)
            landings.insert(source, landing);
    }

    QList<ClipMovement> movements;
    for (const Track& track : merged.tracks()) {
        if (track.mediaType() == MediaType::video)
            continue;
        const QString& target = track.proToolsName();
        for (const PlacedClip& placed : track.clips()) {
            const auto origin = manifest.originOf(placed.clipId);
            // Tested before the landing lookup, so clips of failed entries are dropped without a
            // message.
            if (!origin || failedEntries.contains(origin->entryIndex))
                continue;
            const auto landing = landingName(landingOf, *origin);
            if (!landing) {
                print(QStringLiteral("[MultiAafMovements] no import name for clip %1 (entry %2, "
                                     "track \"%3\") — skipping")
                          .arg(placed.clipId.text(), QString::number(origin->entryIndex),
                               origin->sourceTrackName));
                continue;
            }
            if (*landing == target)
                continue; // the clip already lands where it belongs
            ClipMovement movement;
            movement.clipId = placed.clipId;
            movement.clipName = merged.getNameClip(placed.clipId);
            // Track ids are made from the names on both sides, so source and target are told apart
            // by name alone.
            movement.sourceTrackId = TrackId(*landing);
            movement.sourceTrackName = *landing;
            movement.targetTrackId = TrackId(target);
            movement.targetTrackName = target;
            // Counted from position 0 of the merged project, not as absolute time.
            movement.startSample = placed.timelineStartSamples;
            movement.timestamp = QDateTime::currentDateTime();
            movements.append(std::move(movement));
        }
    }
    return movements;
}

} // namespace mirelo
