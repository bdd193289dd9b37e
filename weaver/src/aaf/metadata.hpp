// Session metadata: facts about the file beside its tracks (start and end timecode, rates,
// media, software, markers), in three tiers.
#pragma once

#include "aaf/parser.hpp"
#include "aaf/values.hpp"

#include <nlohmann/json.hpp>

namespace weaver::aaf {

// {"tier_1", "tier_2", "tier_3"} for the composition the tracks came from.
nlohmann::json build_aaf_metadata(const AafFile& file, const AafObject* composition,
                                  const std::vector<ParsedTrack>& tracks,
                                  const SessionTiming* timing);

// The composition's markers, in slot order and within a slot in component order.
nlohmann::json read_markers(const AafFile& file, const AafObject* composition,
                            std::int64_t start_frames, std::int64_t timecode_fps,
                            bool drop_frame = false);

// The video rate label: shortest round-trip decimal (a whole number with ".0"), then
// "drop-frame" or "non-drop".
std::string rate_label(double rate, bool drop_frame);

} // namespace weaver::aaf
