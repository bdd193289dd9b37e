#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/operations/multi_aaf/import_plan.h"
#include "core/model/project.h"
#include "core/support/ordered_map.h"

namespace mirelo {

// Landing track name -> the earliest session position (label time at the target rate) at
// which a clip of the entry is expected on it, keys in the order first met. Video tracks
// and clips of other entries or without a landing track are left out.
OrderedMap<QString, Samples> stagedTrackTargets(int entryIndex, const MultiAafManifest& manifest,
                                                const EntryImportPlan& plan,
                                                const Project& project);

// How far, in samples, the real-time position of the entry's start lies from its label
// position at the session's frame rate and drop-frame flag: 0 at integer rates without
// drop frame.
Samples entryRealCorrection(const MultiAafManifestEntry& entry, double fps, bool dropFrame,
                            int sampleRate);

} // namespace mirelo
