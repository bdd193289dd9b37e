// Which mono track pairs of the open session a stereo combine takes, decided from what was
// read before anything changes; PstlService::combineStereoTracks runs it against Pro Tools.
#pragma once

#include "core/model/categories.h"
#include "core/operations/project_utils.h"

#include <QList>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirelo {

// A left and a right mono track that become one stereo track named `base`.
struct StereoPairToCombine {
    std::string base;
    std::string left;
    std::string right;
    Category category = Category::others;
    friend bool operator==(const StereoPairToCombine&, const StereoPairToCombine&) = default;
};

struct StereoCombinePlan {
    // Explicit pairs passed over because the session lacks one of their tracks, as
    // (left, right), in the order given.
    std::vector<std::pair<std::string, std::string>> notInSession;
    // Whether the session holds any pair at all, whatever its category.
    bool anyPair = false;
    // The pairs of the asked categories, in the order they are combined.
    std::vector<StereoPairToCombine> pairs;
};

// Pairs by name come first, in the order of their left tracks: "_L"/".L" with "_R"/".R", the
// ending in any case, the base in its own case; of two tracks of one side and base the later
// counts. Then the explicit pairs (stereoPairsFromTracks of the project) whose left track no
// pair took and whose two tracks the session holds. A pair by name takes the category of its
// side that sorts first (video counting as others; `categoryByName` is the project's, a track
// it lacks counts as others); an explicit pair keeps its own.
StereoCombinePlan planStereoCombine(const std::vector<std::string>& sessionNames,
                                    const std::map<std::string, Category>& categoryByName,
                                    const QList<ProjectStereoPair>& explicitPairs,
                                    const std::set<Category>& categories);

} // namespace mirelo
