#pragma once

#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/state/notifier.h"

#include <optional>

namespace mirelo {

// The manifest of the current multi-AAF flow, or none: a project without one is imported
// as a single AAF.
class MultiAafManifestNotifier : public Notifier<std::optional<MultiAafManifest>> {
public:
    MultiAafManifestNotifier() : Notifier(std::nullopt) {}

    // A successful multi-AAF analysis replaces the manifest whole.
    void set(MultiAafManifest manifest) { setState(std::move(manifest)); }
    // A new single- or multi-AAF analysis, or a new flow, drops it.
    void clear() { setState(std::nullopt); }
};

} // namespace mirelo
