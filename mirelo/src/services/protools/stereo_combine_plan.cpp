/*
 * Collects left and right tracks by their name endings, joins those with a common base, then adds
 * the explicit pairs whose left track is still free. Pairs of all categories gather in one list
 * first, and the filter by category comes last. The functions only compute on their arguments and
 * change nothing in the session.
 */
#include "services/protools/stereo_combine_plan.h"

#include <algorithm>
#include <optional>

#include "core/operations/stereo_side.h"

namespace mirelo {
namespace {

// Which of two categories a pair found by name takes: the smaller order, with video and others
// counting alike.
int categoryOrder(Category category) {
    // A rank behind that of others is cut down to it, so such a category ties with others instead
    // of losing to it.
    return std::min(categoryTieRank(category), categoryTieRank(Category::others));
}

} // namespace

StereoCombinePlan planStereoCombine(const std::vector<std::string>& sessionNames,
                                    const std::map<std::string, Category>& categoryByName,
                                    const QList<ProjectStereoPair>& explicitPairs,
                                    const std::set<Category>& categories) {
    const std::set<std::string> inSession(sessionNames.begin(), sessionNames.end());

    std::vector<std::string> leftBases;
    std::map<std::string, std::string> leftOf, rightOf;
    // Sides by name: the ending in any case, the base in its own; a later name of a base
    // replaces the earlier one.
    for (const auto& name : sessionNames) {
        const auto side = shortSideSuffix(name);
        if (!side)
            continue;
        // The endings are two characters long, so "Kick_L" and "Kick.r" both give the base "Kick"
        // and can meet.
        const std::string base = name.substr(0, name.size() - 2);
        if (side == ShortSide::left) {
            // The base keeps the place of its first left track even when a later one takes over
            // the name.
            if (!leftOf.contains(base))
                leftBases.push_back(base);
            leftOf[base] = name;
        } else {
            rightOf[base] = name;
        }
    }

    auto categoryOf = [&categoryByName](const std::string& name) {
        auto it = categoryByName.find(name);
        return it == categoryByName.end() ? Category::others : it->second;
    };

    StereoCombinePlan plan;
    std::vector<StereoPairToCombine> found;
    std::set<std::string> usedLeft;
    for (const auto& base : leftBases) {
        auto right = rightOf.find(base);
        if (right == rightOf.end())
            continue;
        const std::string& left = leftOf[base];
        const Category l = categoryOf(left), r = categoryOf(right->second);
        // The right side wins only with a strictly smaller order; on a tie the left side's
        // category stands.
        found.push_back({base, left, right->second, categoryOrder(r) < categoryOrder(l) ? r : l});
        usedLeft.insert(left);
    }
    for (const auto& pair : explicitPairs) {
        std::string left = pair.left.toStdString(), right = pair.right.toStdString();
        if (usedLeft.contains(left))
            continue;
        if (inSession.contains(left) && inSession.contains(right)) {
            usedLeft.insert(left);
            found.push_back(
                {pair.base.toStdString(), std::move(left), std::move(right), pair.category});
        } else {
            plan.notInSession.emplace_back(std::move(left), std::move(right));
        }
    }
    // Set before the filter, so a session without pairs differs from one whose pairs are all of
    // other categories.
    plan.anyPair = !found.empty();
    for (auto& pair : found)
        if (categories.contains(pair.category))
            plan.pairs.push_back(std::move(pair));
    return plan;
}

} // namespace mirelo
