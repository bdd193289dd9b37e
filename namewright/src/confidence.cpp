/*
 * Turns the hits found for one name into a capped confidence, a share per category and a score per
 * instrument hit. Each instrument hit is weighed on its own, the weights are summed by category,
 * and the leading category's share is then scaled by its best hit and by how much of the name the
 * hits cover. General-info hits count only towards that coverage. Nothing is kept between calls.
 */
#include "confidence.hpp"

#include "unicode_text.hpp"

#include <algorithm>

namespace namewright::Confidence {

double baseWeight(const std::optional<Option>& option) {
    if (!option)
        return noOptionWeight;
    switch (*option) {
    case Option::main:
        return mainWeight;
    case Option::strong:
        return strongWeight;
    case Option::info:
        return infoWeight;
    case Option::weak:
        return weakWeight;
    }
    return noOptionWeight;
}

namespace {

double hitScore(const Hit& hit) {
    // Such a hit takes a fixed score; its option, length and form are ignored.
    if (hit.entryId == -1)
        return groupHitScore;
    const auto length = hit.matchedLength > 0
                            ? static_cast<double>(hit.matchedLength)
                            : static_cast<double>(unicode::characterCount(hit.keyword));
    // Longer matches count for more: 3 characters give 0.645, 6 give 0.99, and from 7 on the
    // factor stays at 1.
    const double lengthFactor = std::min(1.0, 0.3 + 0.115 * length);
    // A form shared by 2 categories counts half, by 3 a third; counts of 0 or 1 leave the score
    // alone and avoid a division by zero.
    const double formFactor =
        hit.formCategoryCount >= 2 ? 1.0 / static_cast<double>(hit.formCategoryCount) : 1.0;
    const double canonicalFactor = hit.isCanonical ? 1.0 : nonCanonicalFactor;
    return baseWeight(hit.option) * lengthFactor * formFactor * canonicalFactor;
}

struct CategoryTally {
    std::string category;
    double sum = 0;
    double maximum = 0;
};

} // namespace

double coverage(const HitList& instruments, const HitList& generalInfo,
                std::string_view normalized) {
    const auto nonSpace = static_cast<std::size_t>(
        std::count_if(normalized.begin(), normalized.end(), [](char c) { return c != ' '; }));
    if (nonSpace == 0)
        return 0;
    std::vector<bool> covered(normalized.size(), false);
    std::size_t marked = 0;
    auto cover = [&](const Hit* hit) {
        // Clamped at both ends, as the positions index bytes of `normalized` directly.
        const auto bound =
            std::min<std::int64_t>(hit->end, static_cast<std::int64_t>(normalized.size()));
        for (std::int64_t p = std::max<std::int64_t>(hit->start, 0); p < bound; ++p) {
            const auto i = static_cast<std::size_t>(p);
            // Overlaps count once: over "bass drum", hits at 0-4 and 0-9 mark 8 characters, not
            // 12.
            if (normalized[i] != ' ' && !covered[i]) {
                covered[i] = true;
                ++marked;
            }
        }
    };
    std::for_each(instruments.begin(), instruments.end(), cover);
    std::for_each(generalInfo.begin(), generalInfo.end(), cover);
    return static_cast<double>(marked) / static_cast<double>(nonSpace);
}

Score score(const HitList& instruments, const HitList& generalInfo, std::string_view normalized) {
    Score result;
    if (instruments.empty())
        return result;

    // Categories in the order of their first hit, which also settles an exact tie for the top.
    std::vector<CategoryTally> tallies;
    result.hitScores.reserve(instruments.size());
    for (const Hit* hit : instruments) {
        const double s = hitScore(*hit);
        // Parallel to `instruments`, since the caller pairs them by index. Only this copy is
        // capped; the tallies add the raw score.
        result.hitScores.push_back(std::min(s, 1.0));
        const std::string category = hit->category.value_or("UNKNOWN");
        auto it = std::find_if(tallies.begin(), tallies.end(),
                               [&](const CategoryTally& t) { return t.category == category; });
        if (it == tallies.end())
            it = tallies.insert(tallies.end(), CategoryTally{category, 0, 0});
        it->sum += s;
        it->maximum = std::max(it->maximum, s);
    }

    double total = 0;
    for (const CategoryTally& t : tallies)
        total += t.sum;
    const CategoryTally* top = nullptr;
    double topShare = 0;
    // With a zero total, no shares are recorded and the confidence ends as 0.
    if (total > 0) {
        for (const CategoryTally& t : tallies) {
            const double share = t.sum / total;
            result.categoryScores[t.category] = share;
            if (!top || share > topShare) {
                top = &t;
                topShare = share;
            }
        }
    }
    const double general = top ? 0.55 + 0.3 * std::min(1.0, top->maximum) : 0.55;
    const double c = coverage(instruments, generalInfo, normalized);
    // For sums of 0.9 and 0.3, a best hit of 0.9 and half the name covered: 0.75 * (0.82 + 0.075)
    // = 0.67.
    result.confidence = std::min(1.0, topShare * (general + 0.15 * c));
    return result;
}

} // namespace namewright::Confidence
