// Which mobs lead, through their source references, to which essence-bearing mob.
#pragma once

#include "aaf/aaf_reader.hpp"

#include <set>
#include <string>
#include <unordered_map>

namespace weaver::aaf {

struct MobResolution {
    // Mob -> one essence mob that it reaches (never an essence mob itself).
    std::unordered_map<std::string, std::string> essence_mob_of;
    // Essence mob -> itself and every mob that reaches it.
    std::unordered_map<std::string, std::set<std::string>> essence_groups;
};

MobResolution resolve_mobs(const AafFile& file);

// The mob id text of a mob (its MobID as hexadecimal); empty without one.
std::string mob_id_text(const AafObject& mob);
// An empty id or one of only "0" characters references nothing.
bool is_null_mob_id(std::string_view id);

// Adds every non-null SourceID on the object, its components and its child segments.
void collect_source_ids(const AafFile& file, const AafObject& object, std::set<std::string>& ids);

// The essence descriptor of a mob: "EssenceDescription-", else "EssenceDesc".
const AafObject* essence_descriptor(const AafFile& file, const AafObject& mob);

// Objects nest no deeper than this in real files; deeper nesting is treated as empty so
// that a crafted file cannot exhaust the stack.
inline constexpr int max_nesting_depth = 256;

} // namespace weaver::aaf
