/*
 * Works out what is left to move once an entry's tracks have landed in the session. One function
 * compares each landing name with the merged name the manifest gives for the same source track;
 * the other folds clip ranges into continuous stretches.
 */
#include "core/operations/multi_aaf/consolidation.h"

#include <QHash>

#include <algorithm>

namespace mirelo {

QList<TrackConsolidation> consolidationTriples(int entryIndex, const MultiAafManifest& manifest,
                                               const EntryImportPlan& plan) {
    if (entryIndex < 0 || entryIndex >= manifest.entries.size())
        return {};
    QHash<QString, QString> mergedOf;
    for (const MultiAafTrackPlacement& placement : manifest.entries[entryIndex].placements)
        mergedOf.insert(placement.sourceTrackName, placement.mergedTrackName);

    QList<TrackConsolidation> triples;
    for (const auto& [source, landing] : plan.landingByTrack) {
        const auto merged = mergedOf.constFind(source);
        // A source without a placement has no merged track to go to, and one that landed under its
        // merged name is already in place. Source "Dialog" landing on "Dialog.1" with merged track
        // "Dialog" gives a triple.
        if (merged == mergedOf.cend() || *merged == landing)
            continue;
        triples.append({source, landing, *merged});
    }
    std::stable_sort(triples.begin(), triples.end(),
                     [](const TrackConsolidation& a, const TrackConsolidation& b) {
                         return a.landingTrackName < b.landingTrackName;
                     });
    return triples;
}

QList<ClipRange> contiguousRuns(const QList<ClipRange>& ranges) {
    if (ranges.isEmpty())
        return {};
    QList<ClipRange> sorted = ranges;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ClipRange& a, const ClipRange& b) { return a.start < b.start; });
    QList<ClipRange> runs;
    ClipRange current = sorted.front();
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const ClipRange& range = sorted[i];
        // [0, 10), [10, 20) and [21, 30) become [0, 20) and [21, 30). Comparing only with the
        // current run is enough because the ranges are sorted by start.
        if (range.start > current.end) {
            runs.append(current);
            current = range;
        } else if (range.end > current.end) {
            // The end only ever grows: [20, 30) inside [0, 100) leaves 100.
            current.end = range.end;
        }
    }
    // The loop stores a run only when the next one begins, so the last is still open here.
    runs.append(current);
    return runs;
}

} // namespace mirelo
