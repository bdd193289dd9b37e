/*
 * Traces merged clips back to the AAF entry they came from; the other two lookups rest on
 * originOf, so the first entry in list order that knows a clip wins throughout.
 */
#include "core/operations/multi_aaf/multi_aaf_manifest.h"

namespace mirelo {

std::optional<ClipOrigin> MultiAafManifest::originOf(const ClipId& clipId) const {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto it = entries[i].trackOfClip.constFind(clipId);
        if (it != entries[i].trackOfClip.cend())
            return ClipOrigin{static_cast<int>(i), *it};
    }
    return std::nullopt;
}

std::optional<int> MultiAafManifest::entryOf(const ClipId& clipId) const {
    const auto origin = originOf(clipId);
    return origin ? std::optional<int>(origin->entryIndex) : std::nullopt;
}

std::optional<int> MultiAafManifest::entryOfTrack(const Track& track) const {
    // Clips without an origin are passed over, so a track gets none when it is empty or no clip is
    // known.
    for (const PlacedClip& placed : track.clips()) {
        if (const auto entry = entryOf(placed.clipId))
            return entry;
    }
    return std::nullopt;
}

} // namespace mirelo
