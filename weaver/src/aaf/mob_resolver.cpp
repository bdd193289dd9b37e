#include "aaf/mob_resolver.hpp"

#include "log.hpp"

#include <map>

namespace weaver::aaf {
namespace {

void collect(const AafFile& file, const AafObject& object, std::set<std::string>& ids, int depth,
             bool& too_deep) {
    if (depth > max_nesting_depth) {
        too_deep = true;
        return;
    }
    if (const AafProperty* source = object.property(0x1101)) {
        std::string id = hex_string(source->data);
        if (!is_null_mob_id(id))
            ids.insert(std::move(id));
    }
    for (const AafObject* c : file.children(object.path, "Components-"))
        collect(file, *c, ids, depth + 1, too_deep);
    for (const AafObject* s : file.child_segments(object.path))
        collect(file, *s, ids, depth + 1, too_deep);
}

} // namespace

std::string mob_id_text(const AafObject& mob) {
    const AafProperty* id = mob.property(0x4401);
    return id ? hex_string(id->data) : std::string();
}

bool is_null_mob_id(std::string_view id) {
    return id.find_first_not_of('0') == std::string_view::npos;
}

const AafObject* essence_descriptor(const AafFile& file, const AafObject& mob) {
    if (const AafObject* d = file.child(mob.path, "EssenceDescription-"))
        return d;
    return file.child(mob.path, "EssenceDesc");
}

void collect_source_ids(const AafFile& file, const AafObject& object, std::set<std::string>& ids) {
    bool too_deep = false;
    collect(file, object, ids, 0, too_deep);
    if (too_deep)
        log::warn("mob_resolver", "references of " + object.path.substr(0, 160) + " nest deeper than " +
                                      std::to_string(max_nesting_depth) + " levels; the rest is ignored");
}

MobResolution resolve_mobs(const AafFile& file) {
    // References of every mob with an id; a later mob with the same id replaces the record.
    std::map<std::string, std::set<std::string>> references;
    for (const AafObject* mob : file.mobs()) {
        if (!mob->has(0x4401))
            continue;
        std::set<std::string> refs;
        for (const AafObject* slot : file.children(mob->path, "Slots-"))
            if (const AafObject* segment = file.child(slot->path, "Segment-"))
                collect_source_ids(file, *segment, refs);
        references[mob_id_text(*mob)] = std::move(refs);
    }

    MobResolution r;
    // member -> essence mobs whose group holds it, kept beside the groups for the passes.
    std::unordered_map<std::string, std::set<std::string>> groups_of;
    for (const AafObject* mob : file.mobs()) {
        if (!mob->has(0x4401) || !essence_descriptor(file, *mob))
            continue;
        const std::string id = mob_id_text(*mob);
        if (!references[id].empty())
            continue;
        r.essence_groups[id] = {id};
        groups_of[id].insert(id);
    }

    // Grow the groups until every mob that reaches an essence mob is in its group. Groups
    // only grow, so this ends.
    bool changed = !references.empty();
    while (changed) {
        changed = false;
        for (const auto& [mob, refs] : references) {
            std::vector<std::string> reached;
            for (const std::string& ref : refs) {
                const auto it = groups_of.find(ref);
                if (it == groups_of.end())
                    continue;
                for (const std::string& essence : it->second)
                    if (!r.essence_groups[essence].count(mob))
                        reached.push_back(essence);
            }
            for (const std::string& essence : reached) {
                if (r.essence_groups[essence].insert(mob).second) {
                    groups_of[mob].insert(essence);
                    r.essence_mob_of[mob] = essence;
                    changed = true;
                }
            }
        }
    }
    return r;
}

} // namespace weaver::aaf
