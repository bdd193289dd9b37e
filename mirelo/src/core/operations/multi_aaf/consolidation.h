#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/operations/multi_aaf/import_plan.h"
#include "core/model/media_type.h"

#include <QList>
#include <QString>

namespace mirelo {

// A landing track whose clips must be moved onto their merged track.
struct TrackConsolidation {
    QString sourceTrackName;
    QString landingTrackName;
    QString mergedTrackName;

    friend bool operator==(const TrackConsolidation&, const TrackConsolidation&) = default;
};

// Session positions of one clip: [start, end).
struct ClipRange {
    Samples end = 0;
    Samples start = 0;

    friend bool operator==(const ClipRange&, const ClipRange&) = default;
};

// The entry's landing tracks that are not their merged track, sorted by landing name
// (by code units).
QList<TrackConsolidation> consolidationTriples(int entryIndex, const MultiAafManifest& manifest,
                                               const EntryImportPlan& plan);

// The ranges folded into contiguous runs in start order: ranges that overlap or touch join
// one run, a gap of a sample or more separates runs.
QList<ClipRange> contiguousRuns(const QList<ClipRange>& ranges);

} // namespace mirelo
