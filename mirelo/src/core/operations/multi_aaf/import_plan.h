#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/operations/name_pool.h"
#include "core/support/ordered_map.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace mirelo {

// Under which names one manifest entry's tracks arrive in the session. Built once per
// entry and kept for the whole run.
struct EntryImportPlan {
    // Raw AAF track index in decimal -> the name the track must carry in the imported copy
    // of the AAF; only tracks whose name changes, in raw index order. What the AAF service
    // receives as its track renames.
    OrderedMap<QString, QString> trackRenames;
    // Source track name -> the Pro Tools track its clips land on, in raw index order; only
    // raw tracks that have a parsed track.
    OrderedMap<QString, QString> landingByTrack;

    friend bool operator==(const EntryImportPlan&, const EntryImportPlan&) = default;
};

// The merged track names that placements of two or more entries target, in the order
// first met.
QStringList sharedMergedTrackNames(const QList<MultiAafManifestEntry>& entries);

// A track lands directly on its merged track when only this entry feeds that track and no
// lower raw index of the entry claimed it already; every other track lands on a staging
// track named after its source track, made unique by the run's pool. Tracks dropped at
// parsing get a pool name too, so that they cannot land on a merged track. Landing
// directly relies on the merged names being in the pool's seed.
EntryImportPlan buildEntryImportPlan(const MultiAafManifestEntry& entry, NamePool& pool,
                                     const QStringList& sharedNames);

} // namespace mirelo
