// One poll of the session watch, decided from what it saw: whether Pro Tools runs and the
// open session's answer.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace mirelo {

// The session name of a poll result once Pro Tools has been missing for three polls in a row.
inline constexpr auto proToolsClosedMarker = "@@@PROTOOLSCLOSED@@@";

struct ProToolsPollResult {
    int misses = 0;                         // polls in a row without Pro Tools
    std::optional<std::string> sessionName; // none: nothing new to show
    std::optional<std::string> sessionPath;
    std::optional<std::string> lastSessionPath; // the path to remember
    bool changedSession = false;

    friend bool operator==(const ProToolsPollResult&, const ProToolsPollResult&) = default;
};

// `session` is the session query's answer ({"session_name", "session_path", ...}), empty when
// the query failed or was not asked.
ProToolsPollResult evaluateProToolsPoll(int misses, const std::string& lastSessionPath,
                                        bool running, const nlohmann::ordered_json& session);

} // namespace mirelo
