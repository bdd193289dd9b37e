/*
 * Turns what one poll saw into a result and keeps no state itself: the caller passes in the miss
 * count and last path and stores what comes back.
 */
#include "services/protools/pt_session_watch.h"

#include <limits>

namespace mirelo {

ProToolsPollResult evaluateProToolsPoll(int misses, const std::string& lastSessionPath,
                                        bool running, const nlohmann::ordered_json& session) {
    ProToolsPollResult result;
    if (!running) {
        // Stops at the largest int, since a further increment would overflow. Misses 0 and 1 give
        // 1 and 2 without a name; 2 gives 3 and the marker.
        result.misses = misses < std::numeric_limits<int>::max() ? misses + 1 : misses;
        if (result.misses >= 3)
            result.sessionName = proToolsClosedMarker;
        return result;
    }
    if (!session.is_object())
        return result;
    auto path = session.find("session_path");
    auto name = session.find("session_name");
    if (path == session.end() || !path->is_string() || path->get<std::string>().empty() ||
        name == session.end() || !name->is_string())
        return result;
    const std::string newPath = path->get<std::string>();
    result.sessionName = name->get<std::string>();
    result.sessionPath = newPath;
    result.lastSessionPath = newPath;
    // An empty last path means no session was seen before, so the first one found is no change.
    result.changedSession = !lastSessionPath.empty() && lastSessionPath != newPath;
    return result;
}

} // namespace mirelo
