// Joining clips: the clips of a group held together by transitions become one clip, and
// consecutive clips that continue one take are stitched.
#pragma once

#include "aaf/parser.hpp"
#include "numeric.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace weaver::aaf {

// One clip from the clips of a group (at least two), with each member's own length; a
// trailing transition (a fade-out) is recorded, not cut: the last clip plays through it.
ParsedClip merge_group(const std::vector<ParsedClip>& clips, const std::vector<Samples>& lengths,
                       Samples fade_out);

// Joins consecutive clips of one mob that continue each other on the timeline and in the
// source.
void stitch_clips(std::vector<ParsedClip>& clips);

// The channel side a track name tells: "left", "right" or none.
std::optional<std::string> channel_side_of_name(std::string_view name);

} // namespace weaver::aaf
