#include "aaf/mob_resolver.hpp"

#include "aaf/pid.hpp"
#include "log.hpp"

#include <map>

namespace weaver::aaf {
namespace {

void collect(const AafFile& file, const AafObject& object, std::set<MobId>& ids, int depth,
             bool& too_deep) {
    if (depth > max_nesting_depth) {
        too_deep = true;
        return;
    }
    if (auto id = source_id_of(object))
        ids.insert(*id);
    for (const AafObject* c : file.children(object.path, "Components"))
        collect(file, *c, ids, depth + 1, too_deep);
    for (const AafObject* s : file.child_segments(object.path))
        collect(file, *s, ids, depth + 1, too_deep);
}

} // namespace

std::optional<MobId> mob_id_of(const AafObject& mob) {
    const AafProperty* id = mob.property(pid::mob_mob_id);
    return id ? MobId::from_bytes(id->data) : std::nullopt;
}

std::optional<MobId> source_id_of(const AafObject& reference) {
    const AafProperty* id = reference.property(pid::source_reference_source_id);
    if (!id)
        return std::nullopt;
    auto mob = MobId::from_bytes(id->data);
    return mob && !mob->is_null() ? mob : std::nullopt;
}

const AafObject* essence_descriptor(const AafFile& file, const AafObject& mob) {
    return file.child(mob.path, "EssenceDescription");
}

void collect_source_ids(const AafFile& file, const AafObject& object, std::set<MobId>& ids) {
    bool too_deep = false;
    collect(file, object, ids, 0, too_deep);
    if (too_deep)
        log::warn("mob_resolver", "references of " + std::string(object.path.substr(0, 160)) +
                                      " nest deeper than " + std::to_string(max_nesting_depth) +
                                      " levels; the rest is ignored");
}

MobResolution resolve_mobs(const AafFile& file) {
    MobResolution r;
    // References of every mob with an id; a later mob with the same id replaces the record.
    for (const AafObject* mob : file.mobs()) {
        const auto id = mob_id_of(*mob);
        if (!id)
            continue;
        std::set<MobId> refs;
        for (const AafObject* slot : file.children(mob->path, "Slots"))
            if (const AafObject* segment = file.child(slot->path, "Segment"))
                collect_source_ids(file, *segment, refs);
        r.references[*id] = std::move(refs);
    }

    // The groups while they grow, and member -> essence mobs whose group holds it, kept beside
    // them for the passes.
    std::unordered_map<MobId, std::set<MobId>> groups;
    std::unordered_map<MobId, std::set<MobId>> groups_of;
    for (const AafObject* mob : file.mobs()) {
        const auto id = mob_id_of(*mob);
        if (!id || !essence_descriptor(file, *mob) || !r.references[*id].empty())
            continue;
        groups[*id] = {*id};
        groups_of[*id].insert(*id);
    }

    // Grow the groups until every mob that reaches an essence mob is in its group. Groups
    // only grow, so this ends. In id order, so that the essence mob kept for a mob that
    // reaches several is the same on every run.
    std::map<MobId, const std::set<MobId>*> ordered;
    for (const auto& [mob, refs] : r.references)
        ordered[mob] = &refs;
    bool changed = !ordered.empty();
    while (changed) {
        changed = false;
        for (const auto& [mob, refs] : ordered) {
            std::vector<MobId> reached;
            for (const MobId& ref : *refs) {
                const auto it = groups_of.find(ref);
                if (it == groups_of.end())
                    continue;
                for (const MobId& essence : it->second)
                    if (!groups[essence].count(mob))
                        reached.push_back(essence);
            }
            for (const MobId& essence : reached) {
                if (groups[essence].insert(mob).second) {
                    groups_of[mob].insert(essence);
                    r.essence_mob_of[mob] = essence;
                    changed = true;
                }
            }
        }
    }
    for (auto it = groups.begin(); it != groups.end(); it = groups.erase(it))
        r.essence_groups.emplace(it->first, MobList(it->second.begin(), it->second.end()));
    return r;
}

} // namespace weaver::aaf
