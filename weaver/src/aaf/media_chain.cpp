#include "aaf/media_chain.hpp"

#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "aaf/values.hpp"

#include <set>

namespace weaver::aaf {
namespace {

// The reference a slot's segment makes, and where in the slot it begins: the segment itself,
// else the first source clip among its components (after the time the ones before it take),
// else the first among its input segments.
struct SlotReference {
    const AafObject* clip = nullptr;
    EditUnits position;
};

SlotReference slot_reference(const AafFile& file, const AafObject& segment) {
    if (segment.has(pid::source_reference_source_id))
        return {&segment, EditUnits(0)};
    EditUnits position;
    for (const AafObject* c : file.children(segment.path, "Components")) {
        if (c->has(pid::source_reference_source_id))
            return {c, position};
        position += EditUnits(c->int64(pid::component_length).value_or(0));
    }
    for (const AafObject* input : file.child_segments(segment.path))
        if (input->has(pid::source_reference_source_id))
            return {input, EditUnits(0)};
    return {};
}

// The slot a reference names: the one with that slot id, or without an id the only slot of
// the mob that references another mob.
const AafObject* referenced_slot(const AafFile& file, const AafObject& mob,
                                 std::optional<std::uint32_t> slot_id) {
    const AafObject* only = nullptr;
    std::size_t referencing = 0;
    for (const AafObject* slot : file.children(mob.path, "Slots")) {
        if (slot_id && slot->uint(pid::mob_slot_slot_id) == slot_id)
            return slot;
        const AafObject* segment = file.child(slot->path, "Segment");
        if (segment && slot_reference(file, *segment).clip) {
            only = slot;
            ++referencing;
        }
    }
    return !slot_id && referencing == 1 ? only : nullptr;
}

} // namespace

std::optional<std::string> locator_url(const AafFile& file, const AafObject& descriptor) {
    for (const AafObject* locator : file.children(descriptor.path, "Locator"))
        if (std::string url = text_of(*locator, pid::network_locator_url_string); !url.empty())
            return url;
    return std::nullopt;
}

std::optional<std::uint32_t> source_slot_of(const AafObject& reference) {
    return reference.uint(pid::source_reference_source_mob_slot_id);
}

std::optional<std::uint32_t> audio_rate_of(const AafObject& descriptor) {
    for (const std::uint16_t id :
         {pid::sound_descriptor_audio_sampling_rate, pid::file_descriptor_sample_rate})
        if (const auto rate = descriptor.rational(id); rate && *rate > 1000.0)
            return saturate_u32(*rate);
    return std::nullopt;
}

MediaResolver::MediaResolver(const AafFile& file, const MobTable& mobs)
    : file_(file), mobs_(mobs) {
    for (const std::string_view path : file.essence_data)
        if (const AafObject* data = file.object(path))
            if (const AafProperty* id = data->property(pid::essence_data_mob_id))
                if (auto mob = MobId::from_bytes(id->data))
                    stored_.insert(*mob);
}

MediaSource MediaResolver::resolve(const MobId& mob, std::optional<std::uint32_t> slot) {
    // -1 stands for "no slot id", which no stored 32-bit id can be.
    const std::pair<MobId, std::int64_t> key{mob, slot ? std::int64_t(*slot) : -1};
    if (const auto it = resolved_.find(key); it != resolved_.end())
        return it->second;
    MediaSource found = follow(mob, slot);
    if (!found.offsets.empty())
        resolved_.emplace(key, found);
    return found;
}

MediaSource MediaResolver::follow(MobId mob, std::optional<std::uint32_t> slot_id) const {
    MediaSource out;
    std::set<std::pair<MobId, std::int64_t>> seen;
    for (int depth = 0; depth <= max_nesting_depth; ++depth) {
        if (!seen.insert({mob, slot_id ? std::int64_t(*slot_id) : -1}).second)
            break;
        const auto found = mobs_.find(mob);
        if (found == mobs_.end())
            break;
        const AafObject& object = *found->second.object;
        // The first mob with a descriptor holds the media; the mobs it references in turn
        // (tapes, imported files) describe where the media came from, not the file played.
        if (const AafObject* descriptor = essence_descriptor(file_, object)) {
            out.mob = mob;
            out.embedded = stored_.count(mob) > 0;
            if ((out.url = locator_url(file_, *descriptor)))
                out.path = url_to_path(*out.url);
            out.sample_rate = audio_rate_of(*descriptor);
            break;
        }
        const AafObject* slot = referenced_slot(file_, object, slot_id);
        const AafObject* segment = slot ? file_.child(slot->path, "Segment") : nullptr;
        const SlotReference next = segment ? slot_reference(file_, *segment) : SlotReference{};
        const auto next_mob = next.clip ? source_id_of(*next.clip) : std::nullopt;
        if (!next_mob)
            break;
        const Rational rate =
            slot->exact_rational(pid::timeline_mob_slot_edit_rate).value_or(Rational{24, 1});
        const EditUnits start(next.clip->int64(pid::source_clip_start_time).value_or(0));
        out.offsets.push_back({start - next.position, rate});
        mob = *next_mob;
        slot_id = source_slot_of(*next.clip);
    }
    return out;
}

} // namespace weaver::aaf
