/*
 * Builds the whole name-to-id table before it looks up any movement, so a name shared by two clips
 * is known to be ambiguous by the time a move asks for it.
 */
#include "services/protools/spot_mapping.h"

#include <optional>
#include <unordered_map>

namespace mirelo {

SpotPlan mapMovementsToClipIds(const std::vector<ValidatedMovement>& movements,
                               const std::vector<nlohmann::ordered_json>& clipList) {
    // Name -> id; a name met twice maps to none for good, as either clip could be meant.
    std::unordered_map<std::string, std::optional<std::string>> idsByName;
    for (const nlohmann::ordered_json& clip : clipList) {
        if (!clip.is_object())
            continue;
        const auto name = clip.find("clip_full_name");
        const auto id = clip.find("clip_id");
        if (name == clip.end() || !name->is_string() || id == clip.end() || !id->is_string())
            continue;
        const auto& idText = id->get_ref<const std::string&>();
        if (idText.empty())
            continue;
        // Clips A/1, A/2 and B/3 leave A with none and B with 3. A third A finds the key taken and
        // stays none; erasing the key instead would let that third one in as if it were unique.
        const auto [it, added] = idsByName.try_emplace(name->get_ref<const std::string&>(), idText);
        if (!added)
            it->second = std::nullopt;
    }

    SpotPlan plan;
    for (const ValidatedMovement& v : movements) {
        if (!v.foundName)
            continue;
        const auto it = idsByName.find(*v.foundName);
        if (it != idsByName.end() && it->second)
            plan.spots.push_back(PlannedSpot{v, *it->second});
    }
    return plan;
}

} // namespace mirelo
