#include "aaf/mob_resolver.hpp"

#include "aaf/pid.hpp"
#include "log.hpp"

#include <algorithm>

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
    const std::vector<const AafObject*> mobs = file.mobs();
    // The ids of the mobs, each once and numbered in id order: the passes below keep sets of
    // these numbers, which list mobs in id order as sets of ids would, at a fraction of the
    // memory (a file may hold a mob per clip).
    std::vector<MobId> ids;
    ids.reserve(mobs.size());
    for (const AafObject* mob : mobs)
        if (auto id = mob_id_of(*mob))
            ids.push_back(std::move(*id));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    auto number = [&](const MobId& id) -> std::optional<std::uint32_t> {
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        if (it == ids.end() || *it != id)
            return std::nullopt;
        return static_cast<std::uint32_t>(it - ids.begin());
    };

    // References of every mob with an id; a later mob with the same id replaces the record.
    // Any reference keeps a mob from being an essence mob itself; only references to mobs of
    // the file can lead to one.
    std::vector<std::vector<std::uint32_t>> references(ids.size());
    std::vector<bool> references_any(ids.size());
    for (const AafObject* mob : mobs) {
        const auto id = mob_id_of(*mob);
        if (!id)
            continue;
        std::set<MobId> found;
        for (const AafObject* slot : file.children(mob->path, "Slots"))
            if (const AafObject* segment = file.child(slot->path, "Segment"))
                collect_source_ids(file, *segment, found);
        const std::uint32_t n = *number(*id);
        references[n].clear();
        for (const MobId& ref : found)
            if (const auto k = number(ref))
                references[n].push_back(*k);
        references[n].shrink_to_fit();
        references_any[n] = !found.empty();
    }

    // The groups while they grow (essence mob -> members, in the order of the first mob of
    // each essence mob), and member -> essence mobs whose group holds it, kept beside them for
    // the passes.
    std::unordered_map<MobId, std::set<std::uint32_t>> groups;
    std::vector<std::set<std::uint32_t>*> group_of(ids.size(), nullptr);
    std::vector<std::set<std::uint32_t>> groups_of(ids.size());
    for (const AafObject* mob : mobs) {
        const auto id = mob_id_of(*mob);
        if (!id)
            continue;
        const std::uint32_t n = *number(*id);
        if (!essence_descriptor(file, *mob) || references_any[n])
            continue;
        auto& group = groups[*id];
        group = {n};
        group_of[n] = &group;
        groups_of[n].insert(n);
    }

    // Grow the groups until every mob that reaches an essence mob is in its group. Groups
    // only grow, so this ends. In id order, so that the essence mob kept for a mob that
    // reaches several is the same on every run.
    bool changed = !ids.empty();
    while (changed) {
        changed = false;
        for (std::uint32_t mob = 0; mob < ids.size(); ++mob) {
            std::vector<std::uint32_t> reached;
            for (const std::uint32_t ref : references[mob])
                for (const std::uint32_t essence : groups_of[ref])
                    if (!group_of[essence]->count(mob))
                        reached.push_back(essence);
            for (const std::uint32_t essence : reached) {
                if (group_of[essence]->insert(mob).second) {
                    groups_of[mob].insert(essence);
                    r.essence_mob_of[ids[mob]] = ids[essence];
                    changed = true;
                }
            }
        }
    }
    for (auto it = groups.begin(); it != groups.end(); it = groups.erase(it)) {
        MobList members;
        members.reserve(it->second.size());
        for (const std::uint32_t n : it->second)
            members.push_back(ids[n]);
        r.essence_groups.emplace(it->first, std::move(members));
    }
    return r;
}

} // namespace weaver::aaf
