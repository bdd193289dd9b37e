#include "core/operations/clip_group_move.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace mirelo {

namespace {

struct Span {
    Samples start;
    Samples end;
};

bool startsBefore(const Span& a, const Span& b) {
    return a.start < b.start;
}

// Any span of `moving` overlaps any of `taken`. The taken spans are sorted by start with
// the furthest end reached so far, so each moving span asks one binary search: of the
// taken spans that start before it ends, does any end after it starts?
bool anyOverlapBetween(const std::vector<Span>& moving, std::vector<Span> taken) {
    std::sort(taken.begin(), taken.end(), startsBefore);
    std::vector<Samples> furthestEnd(taken.size());
    for (size_t i = 0; i < taken.size(); ++i)
        furthestEnd[i] = i == 0 ? taken[i].end : std::max(furthestEnd[i - 1], taken[i].end);
    for (const Span& span : moving) {
        const auto startingBefore = std::partition_point(
            taken.begin(), taken.end(), [&](const Span& t) { return t.start < span.end; });
        const auto count = startingBefore - taken.begin();
        if (count > 0 && furthestEnd[static_cast<size_t>(count - 1)] > span.start)
            return true;
    }
    return false;
}

// Any two of the spans overlap. Spans with length overlap when, in start order, one starts
// before the furthest end so far. An empty span overlaps only a span with length that
// strictly contains its position, and never another empty span.
bool anyOverlapAmong(const std::vector<Span>& spans) {
    std::vector<Span> withLength;
    std::vector<Span> empty;
    for (const Span& span : spans)
        (span.start < span.end ? withLength : empty).push_back(span);
    std::sort(withLength.begin(), withLength.end(), startsBefore);
    Samples furthestEnd = 0;
    for (size_t i = 0; i < withLength.size(); ++i) {
        if (i > 0 && withLength[i].start < furthestEnd)
            return true;
        furthestEnd = i == 0 ? withLength[i].end : std::max(furthestEnd, withLength[i].end);
    }
    return anyOverlapBetween(empty, std::move(withLength));
}

} // namespace

bool trackFitsClipGroup(const QList<GroupMoveClip>& group, const QList<OccupiedRange>& occupied,
                        int targetChannelCount, bool targetEmpty, const TrackId& targetId) {
    std::vector<Span> moving;
    std::optional<int> requiredChannels;
    for (const GroupMoveClip& clip : group) {
        if (clip.fromTrackId == targetId)
            continue; // already on the target: it does not move
        if (!requiredChannels)
            requiredChannels = targetEmpty ? clip.channelCount : targetChannelCount;
        if (clip.channelCount != *requiredChannels)
            return false;
        moving.push_back({clip.startSamples, clip.startSamples + clip.durationSamples});
    }
    if (moving.empty())
        return false;
    std::vector<Span> taken;
    taken.reserve(static_cast<size_t>(occupied.size()));
    for (const OccupiedRange& range : occupied)
        taken.push_back({range.start, range.end});
    return !anyOverlapBetween(moving, std::move(taken)) && !anyOverlapAmong(moving);
}

} // namespace mirelo
