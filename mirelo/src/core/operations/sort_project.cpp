#include "core/operations/sort_project.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <map>
#include <tuple>

namespace mirelo {

namespace {

// Bucket ranks of tracks whose bucket is not in the category's order, and of tracks with
// no bucket at all.
constexpr std::int64_t rankOutsideOrder = 0x80000;
constexpr std::int64_t rankWithoutBucket = 0x100000;
// The position of a category missing from the user's order.
constexpr std::int64_t positionOutsideOrder = 998;

using SortKey = std::tuple<int, std::int64_t, std::int64_t, qsizetype>;

class TrackRanker {
public:
    TrackRanker(const Project& project, const std::vector<Category>& order,
                const CategorySettings& settings)
        : project_(project), order_(order), settings_(settings) {}

    // The tracks compare as their keys do: a group (video, listed categories, unknown and
    // others), then the category position and the bucket rank where they count, then the
    // original index.
    SortKey key(const Track& track, qsizetype index) {
        if (track.category() == Category::video)
            return {0, 0, 0, index};
        if (track.category() == Category::unknown || track.category() == Category::others)
            return {2, 0, 0, index};
        return {1, categoryPosition(track.category()), bucketRank(track), index};
    }

private:
    std::int64_t categoryPosition(Category category) const {
        const auto it = std::find(order_.begin(), order_.end(), category);
        return it == order_.end() ? positionOutsideOrder : it - order_.begin();
    }

    std::int64_t bucketRank(const Track& track) {
        for (const PlacedClip& placed : track.clips()) {
            const auto clip = project_.getClip(placed.clipId);
            if (!clip || !clip->subcategory() || clip->subcategory()->isEmpty())
                continue;
            const QString home = settings_.tagHomeOf(*clip->subcategory());
            if (home.isEmpty())
                return rankWithoutBucket;
            const qsizetype position = bucketOrder(track.category()).indexOf(home);
            return position < 0 ? rankOutsideOrder : position;
        }
        return rankWithoutBucket;
    }

    const QStringList& bucketOrder(Category category) {
        auto it = bucketOrders_.find(category);
        if (it == bucketOrders_.end())
            it = bucketOrders_.emplace(category, settings_.orderedBucketIds(category)).first;
        return it->second;
    }

    const Project& project_;
    const std::vector<Category>& order_;
    const CategorySettings& settings_;
    std::map<Category, QStringList> bucketOrders_;
};

QList<Track> sortedTracks(const QList<Track>& tracks, TrackRanker& ranker) {
    std::vector<std::pair<SortKey, qsizetype>> keyed;
    keyed.reserve(tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i)
        keyed.emplace_back(ranker.key(tracks[i], i), i);
    std::sort(keyed.begin(), keyed.end());
    QList<Track> sorted;
    sorted.reserve(tracks.size());
    for (const auto& [key, index] : keyed)
        sorted.append(tracks[index]);
    return sorted;
}

} // namespace

Project sortProject(const Project& project, const std::vector<Category>& categoryOrder,
                    const CategorySettings& settings, const TrackBlockFn& blockOf) {
    TrackRanker ranker(project, categoryOrder, settings);
    if (!blockOf)
        return project.copyWith({.tracks = sortedTracks(project.tracks(), ranker)});

    // A known entry that differs from the last known one starts a block; tracks without an
    // entry stay with the block they follow.
    QList<QList<Track>> blocks;
    std::optional<int> lastEntry;
    for (const Track& track : project.tracks()) {
        const std::optional<int> entry = blockOf(track);
        if (blocks.isEmpty() || (entry && lastEntry && *entry != *lastEntry))
            blocks.append(QList<Track>{});
        blocks.back().append(track);
        if (entry)
            lastEntry = entry;
    }
    QList<Track> joined;
    joined.reserve(project.tracks().size());
    for (const QList<Track>& block : blocks)
        joined.append(sortedTracks(block, ranker));
    return project.copyWith({.tracks = joined});
}

} // namespace mirelo
