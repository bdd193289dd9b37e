#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/operations/multi_aaf/import_plan.h"
#include "core/model/clip_movement.h"
#include "core/model/project.h"
#include "core/support/print.h"

#include <QList>
#include <QMap>
#include <QSet>

namespace mirelo {

// The clip moves from landing tracks to merged tracks that a multi-AAF import replays: one
// per clip of an audio track of the merged project whose entry imported and whose landing
// track is not already the track it belongs on. A clip whose landing track is unknown is
// logged and left out.
QList<ClipMovement> computeMultiAafMovements(const Project& merged,
                                             const MultiAafManifest& manifest,
                                             const QMap<int, EntryImportPlan>& plans,
                                             const QSet<int>& failedEntries,
                                             const PrintFn& print = printToStdout);

} // namespace mirelo
