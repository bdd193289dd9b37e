// Checks of a classified timeline that every test of the timeline stages shares.
#pragma once

#include "core/support/json_fields.h"

#include <string>
#include <vector>

namespace mirelo::testing_support {

// The pairs of clips of a track that overlap (touching clips do not), each written as the
// two clip names; empty when none do.
std::vector<std::string> overlappingClips(const Json& track);

} // namespace mirelo::testing_support
