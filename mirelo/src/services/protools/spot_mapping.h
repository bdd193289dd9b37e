// Pairs located clip moves with the ids of Pro Tools' clip list, so that a clip that Pro Tools
// can name without doubt is placed by id instead of cut and pasted. Pure.
#pragma once

#include "services/protools/movement_batches.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace mirelo {

// A move that Pro Tools can carry out by spotting the clip of `clipId`.
struct PlannedSpot {
    ValidatedMovement validated;
    std::string clipId;
};

struct SpotPlan {
    std::vector<PlannedSpot> spots; // in the order of the validated movements
};

// The validated movements whose found name is the "clip_full_name" of exactly one element of
// the clip list (elements without a text name or with an empty "clip_id" are passed over),
// each with that element's "clip_id". Movements without a found name are never planned.
SpotPlan mapMovementsToClipIds(const std::vector<ValidatedMovement>& movements,
                               const std::vector<nlohmann::ordered_json>& clipList);

} // namespace mirelo
