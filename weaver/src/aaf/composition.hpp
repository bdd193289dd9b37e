// The composition walk: the audio and video slots of the composition mob turned into
// tracks of clips, positioned in samples at the session sample rate.
#pragma once

#include "aaf/component_kind.hpp"
#include "aaf/media_chain.hpp"
#include "aaf/mob_table.hpp"
#include "aaf/operations.hpp"
#include "aaf/parser.hpp"
#include "aaf/stitch.hpp"

namespace weaver::aaf {

std::vector<ParsedTrack> walk_composition(const AafFile& file, const AafObject* composition,
                                          std::uint32_t sample_rate, const MobTable& mobs);
// The same, resolving the file's mobs first.
std::vector<ParsedTrack> walk_composition(const AafFile& file, const AafObject* composition,
                                          std::uint32_t sample_rate);

// The slots of the composition that become tracks (sound and picture slots with a segment),
// in the order of the tracks.
std::vector<const AafObject*> track_slots(const AafFile& file, const AafObject& composition);

// Channels a sound slot's segment carries: the inputs of the widest channel combiner in it.
std::uint32_t track_channel_count(const AafFile& file, const AafObject& segment,
                                  const OperationTable& operations);

} // namespace weaver::aaf
