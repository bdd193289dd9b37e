// The import manifest of a merged project: for every analysed AAF, where it starts, which raw
// track each parsed track came from, and which source track every merged clip lies on.
#pragma once

#include "core/model/project.h"
#include "core/operations/multi_aaf/merge_projects.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/support/print.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace mirelo {

// What the analysis kept of one AAF for its manifest entry.
struct ManifestInput {
    Project classified{ProjectFields{}};
    QString name;
    Project original{ProjectFields{}}; // as extracted, unclassified
    QString path;
    QStringList rawTrackNames;
    Samples startSampleTarget = 0; // snapped, at the target rate
};

// Parsed track name -> index of the raw track it came from. Parsed names made unique with
// ".1", ".2" and raw names carrying " (Stereo)" or " (Mono)" still meet; each raw track is
// claimed once, in order. A parsed name without a raw track is absent.
QMap<QString, int> mapParsedTracksToRawIndices(const QStringList& rawNames,
                                               const QStringList& parsedNames);

// The manifest of the merge; `inputs` are in the order of the merge's drafts. Parsed tracks
// without a raw track are printed and left out, never a failure.
MultiAafManifest buildMultiAafManifest(const QList<ManifestInput>& inputs, MultiAafImportMode mode,
                                       const MergeResult& merge, int targetRate, double targetFps,
                                       const PrintFn& print);

} // namespace mirelo
