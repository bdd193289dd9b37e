/*
 * Works out where an entry's clips should land in a merged project, and how far label time and
 * real time differ at the entry's start. The target search turns the plan's landing list into a
 * lookup, then scans the placed clips for the lowest position per landing track. The correction
 * leaves its conversion to labelToRealSamples.
 */
#include "core/operations/multi_aaf/staged_track_targets.h"

#include "core/operations/multi_aaf/tc_shift.h"

#include <QHash>

namespace mirelo {

OrderedMap<QString, Samples> stagedTrackTargets(int entryIndex, const MultiAafManifest& manifest,
                                                const EntryImportPlan& plan,
                                                const Project& project) {
    QHash<QString, QString> landingOf;
    for (const auto& [source, landing] : plan.landingByTrack)
        landingOf.insert(source, landing);

    // A QHash has no fixed iteration order, so landing names are also listed as they are first
    // met.
    QStringList order;
    QHash<QString, Samples> earliest;
    for (const Track& track : project.tracks()) {
        if (track.mediaType() == MediaType::video)
            continue;
        for (const PlacedClip& placed : track.clips()) {
            const auto origin = manifest.originOf(placed.clipId);
            if (!origin || origin->entryIndex != entryIndex)
                continue;
            const auto landing = landingOf.constFind(origin->sourceTrackName);
            if (landing == landingOf.cend())
                continue;
            // Clip positions count from the manifest's origin, so adding it gives the session
            // position.
            const Samples expected = manifest.originSample + placed.timelineStartSamples;
            const auto known = earliest.find(*landing);
            if (known == earliest.end()) {
                earliest.insert(*landing, expected);
                order.append(*landing);
            } else if (expected < *known) {
                *known = expected;
            }
        }
    }
    OrderedMap<QString, Samples> targets;
    for (const QString& landing : order)
        targets.set(landing, earliest.value(landing));
    return targets;
}

Samples entryRealCorrection(const MultiAafManifestEntry& entry, double fps, bool dropFrame,
                            int sampleRate) {
    // One hour at 29.97 without drop frame and 48000 Hz: 172800000 label samples become 172972973,
    // a correction of 172973.
    return labelToRealSamples(entry.startSample, dropFrame, sampleRate, fps) - entry.startSample;
}

} // namespace mirelo
