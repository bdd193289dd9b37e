/*
 * Finds the overlaps of one track by sorting its clips by start and sweeping once, holding the
 * latest end so far and the name of the clip that reaches it.
 */
#include "timeline_checks.h"

#include <algorithm>
#include <cstdint>

namespace mirelo::testing_support {

std::vector<std::string> overlappingClips(const Json& track) {
    struct Span {
        std::int64_t start;
        std::int64_t end;
        std::string name;
    };
    std::vector<Span> spans;
    const auto clips = track.find("clips");
    // A track without a clip list gives an empty result, not an error.
    if (clips == track.end() || !clips->is_array())
        return {};
    for (const auto& clip : *clips) {
        const auto start = clip.value("timeline_start_samples", std::int64_t{0});
        spans.push_back(Span{start, start + clip.value("duration_samples", std::int64_t{0}),
                             clip.value("clip_name", "")});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<std::string> overlaps;
    // Sorted by start, a clip overlaps an earlier one exactly when it starts before the
    // latest end so far.
    std::int64_t latestEnd = 0;
    std::string latestName;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        // With [0,100), [10,20) and [50,60) both later clips are reported against the first, since
        // the end stays at 100. Clips of no or negative length are never reported as the later
        // one.
        if (i > 0 && spans[i].start < latestEnd && spans[i].end > spans[i].start)
            overlaps.push_back(latestName + " / " + spans[i].name);
        if (i == 0 || spans[i].end > latestEnd) {
            latestEnd = spans[i].end;
            latestName = spans[i].name;
        }
    }
    return overlaps;
}

} // namespace mirelo::testing_support
