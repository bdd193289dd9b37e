// Which mobs lead, through their source references, to which essence-bearing mob.
#pragma once

#include "aaf/aaf_reader.hpp"
#include "aaf/mob_id.hpp"

#include <optional>
#include <set>
#include <unordered_map>

namespace weaver::aaf {

struct MobResolution {
    // Mob -> one essence mob that it reaches (never an essence mob itself).
    std::unordered_map<MobId, MobId> essence_mob_of;
    // Essence mob -> itself and every mob that reaches it.
    std::unordered_map<MobId, MobList> essence_groups;
};

MobResolution resolve_mobs(const AafFile& file);

// The MobID of a mob; none without one.
std::optional<MobId> mob_id_of(const AafObject& mob);
// The SourceID of a source reference; none without one or when it is null.
std::optional<MobId> source_id_of(const AafObject& reference);

// Adds every non-null SourceID on the object, its components and its child segments.
void collect_source_ids(const AafFile& file, const AafObject& object, std::set<MobId>& ids);

// The essence descriptor of a mob.
const AafObject* essence_descriptor(const AafFile& file, const AafObject& mob);

// Objects nest no deeper than this in real files; deeper nesting is treated as empty so
// that a crafted file cannot exhaust the stack.
inline constexpr int max_nesting_depth = 256;

} // namespace weaver::aaf
