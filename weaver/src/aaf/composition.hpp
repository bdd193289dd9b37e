// The composition walk: the audio and video slots of the composition mob turned into
// tracks of clips, positioned in samples at the session sample rate.
#pragma once

#include "aaf/operations.hpp"
#include "aaf/parser.hpp"

#include <map>
#include <string>
#include <unordered_map>

namespace weaver::aaf {

std::vector<ParsedTrack> walk_composition(const AafFile& file, const AafObject* composition,
                                          std::optional<std::uint32_t> sample_rate);

// Component classes of the walk.
bool is_filler(const AafFile& file, const AafObject& object);
bool is_transition(const AafFile& file, const AafObject& object);
bool is_selector(const AafFile& file, const AafObject& object);

// Channels a sound slot's segment carries: the inputs of the widest channel combiner in it.
std::uint32_t track_channel_count(const AafFile& file, const AafObject& segment, const OperationTable& operations);

// Edit units to samples: converted only when the edit rate differs from the sample rate by
// more than 1.0; truncated toward zero, saturating, NaN giving 0.
std::int64_t to_samples(std::int64_t value, double edit_rate, double sample_rate);

// Metadata of one mob (descriptor facts, creation date, tagged values); empty when none.
std::map<std::string, std::string> mob_metadata(const AafFile& file, const AafObject& mob);

// The channel side a track name tells: "left", "right" or none.
std::optional<std::string> channel_side_of_name(std::string_view name);

// Joins consecutive clips of one mob that continue each other on the timeline and in the
// source.
void stitch_clips(std::vector<ParsedClip>& clips);

} // namespace weaver::aaf
