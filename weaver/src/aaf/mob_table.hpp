// What the composition walk looks up for each mob that a clip references: where it is and its
// metadata.
#pragma once

#include "aaf/clip_metadata.hpp"
#include "aaf/mob_resolver.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace weaver::aaf {

struct MobInfo {
    const AafObject* object = nullptr;
    // Absent when empty; shared by the clips of the mob.
    std::shared_ptr<const ClipMetadata> metadata;
};

using MobTable = std::unordered_map<MobId, MobInfo>;

MobTable build_mob_table(const AafFile& file);

// Metadata of one mob (descriptor facts, creation date, tagged values); empty when none.
std::map<std::string, std::string> mob_metadata(const AafFile& file, const AafObject& mob);

// The bit depth of the session's audio: the bits per sample that most audio essence
// descriptors give (their QuantizationBits, or the header of a WAVE or AIFC file they keep),
// the larger on a tie; 24 when none gives one.
std::uint32_t audio_bit_depth(const AafFile& file);
// The same depth, or none when no descriptor gives one (a report must not pass a guess).
std::optional<std::uint32_t> found_audio_bit_depth(const AafFile& file);

} // namespace weaver::aaf
