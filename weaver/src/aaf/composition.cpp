/*
 * Turns the slots of a composition into tracks whose clips are placed in samples. walk_composition
 * makes one Walk for all slots and sets its edit rate before each slot is walked. segment_clips
 * opens the slot's segment, sequence_clips keeps the running position through a row of components,
 * and group_clip joins clips linked by transitions. Below that, clip_of reduces a nested component
 * to at most one clip, ending in source_clip, which finds the media. Track names, channel counts
 * and the slot's origin are applied afterwards, and stitch_clips runs last.
 */
#include "aaf/composition.hpp"

#include "aaf/pid.hpp"
#include "log.hpp"
#include "numeric.hpp"

#include <fmt/format.h>

namespace weaver::aaf {
namespace {

// A missing length counts as 0, so such a component does not move the position in a sequence.
EditUnits own_length(const AafObject& o) {
    return EditUnits(o.int64(pid::component_length).value_or(0));
}

// Everything one walk looks up while it builds clips.
struct Walk {
    // Both references must outlive the walk. The media resolver below is built from them, so it
    // has to stay declared after them.
    const AafFile& file;
    const MobTable& mobs;
    OperationTable operations;
    std::uint32_t sample_rate;
    MediaResolver media{file, mobs};
    Rational edit_rate{24, 1}; // of the slot being walked
    bool warned_depth = false;

    // Uses the edit rate of the current slot, so that rate must be set before any clip of the slot
    // is built.
    Samples samples(EditUnits units) const { return to_samples(units, edit_rate, sample_rate); }

    // A nesting deeper than any real file has: treated as empty, reported once per walk.
    bool too_deep(int depth, const AafObject& at) {
        // The limit itself is still allowed; only a greater depth is cut off.
        if (depth <= max_nesting_depth)
            return false;
        if (!warned_depth) {
            warned_depth = true;
            // Paths grow with the nesting, so the one in the message is cut to 160 characters.
            const std::string where = at.path.size() > 160
                                          ? std::string(at.path.substr(0, 160)) + "..."
                                          : std::string(at.path);
            log::warn("parser",
                      fmt::format("{} nests deeper than {} levels; its contents are skipped", where,
                                  max_nesting_depth));
        }
        return true;
    }

    // The clip a component gives at a position, by its kind.
    std::optional<ParsedClip> clip_of(const AafObject& component, ComponentKind kind,
                                      EditUnits position, int depth);
    std::optional<ParsedClip> source_clip(const AafObject& source, EditUnits position,
                                          EditUnits length);
    std::optional<ParsedClip> operation_group_clip(const AafObject& group, EditUnits position,
                                                   int depth);
    std::optional<ParsedClip> selector_clip(const AafObject& selector, EditUnits position,
                                            int depth);
    std::optional<ParsedClip> sequence_clip(const AafObject& sequence, EditUnits position,
                                            int depth);
    // A wrapper's input or a selector's alternate: a source clip takes the wrapper's length.
    std::optional<ParsedClip> wrapped_clip(const AafObject& inner, EditUnits position,
                                           EditUnits length, int depth);

    // All the clips of a slot's segment, and of a sequence's components.
    std::vector<ParsedClip> segment_clips(const AafObject& segment, int depth);
    std::vector<ParsedClip> sequence_clips(const std::vector<const AafObject*>& components,
                                           int depth);

    // One playing component of a group, with its start and length in edit units.
    struct Member {
        const AafObject* component;
        ComponentKind kind;
        EditUnits position;
        EditUnits length;
    };
    std::optional<ParsedClip> group_clip(const std::vector<Member>& members,
                                         std::optional<EditUnits> fade_out, int depth);

    // Gives a clip the length of what wraps it. A length below 1 leaves the clip as it is;
    // otherwise the source start stays and the source end is worked out again, so that both spans
    // agree.
    void override_length(ParsedClip& clip, EditUnits length) const {
        if (length.value >= 1) {
            clip.duration = samples(length).value;
            clip.source_out = sat_add(clip.source_in, clip.duration);
        }
    }
};

std::optional<ParsedClip> Walk::source_clip(const AafObject& s, EditUnits position,
                                            EditUnits length) {
    // Without a source reference there is nothing to play, hence no clip.
    const AafProperty* source_id = s.property(pid::source_reference_source_id);
    if (s.properties.empty() || !source_id)
        return std::nullopt;
    // Zero is how clip_of asks for the component's own length; a wrapper without a length ends up
    // here too.
    if (length.value <= 0)
        length = own_length(s);
    ParsedClip clip;
    clip.mob_id = MobId::from_bytes(source_id->data);
    const MobInfo* info = nullptr;
    // An identifier that is absent or not in the table leaves info null. The clip is still made,
    // under the name "Unknown" and without metadata, so its time on the track is not lost.
    if (clip.mob_id)
        if (const auto it = mobs.find(*clip.mob_id); it != mobs.end())
            info = &it->second;
    clip.name = info && info->object->has(pid::mob_name) ? text_of(*info->object, pid::mob_name)
                                                         : "Unknown";
    // The name stands in for the path until a URL is found below.
    clip.media_path = clip.name;
    if (info)
        clip.metadata = info->metadata;
    clip.timeline_start = samples(position).value;
    clip.duration = samples(length).value;
    // The start is in edit units of the slot being walked, unlike the offsets further down, which
    // each bring their own edit rate.
    clip.source_in = samples(EditUnits(s.int64(pid::source_clip_start_time).value_or(0))).value;
    if (clip.mob_id && !clip.mob_id->is_null()) {
        // The clip's own slot of the mob it names leads to its file; a sub-clip's or master
        // clip's own start there adds to the clip's.
        MediaSource found = media.resolve(*clip.mob_id, source_slot_of(s));
        if (found.url)
            clip.media_path = std::move(found.path);
        clip.media_url = std::move(found.url);
        clip.embedded_essence = found.embedded;
        clip.media_mob_id = found.mob;
        clip.media_sample_rate = found.sample_rate;
        for (const RatedOffset& offset : found.offsets)
            clip.source_in = sat_add(clip.source_in,
                                     to_samples(offset.start, offset.edit_rate, sample_rate).value);
    }
    // Worked out only after the offsets have moved the source start; done earlier, the end would
    // miss them.
    clip.source_out = sat_add(clip.source_in, clip.duration);
    clip.sample_rate = sample_rate;
    return clip;
}

// Handles one input or alternate. A source clip gets the wrapper's length up front; a clip of any
// other kind is built first and its length replaced after. The depth grows by one on the way into
// clip_of, which is what ends the recursion.
std::optional<ParsedClip> Walk::wrapped_clip(const AafObject& inner, EditUnits position,
                                             EditUnits length, int depth) {
    const ComponentKind kind = component_kind(file, inner);
    if (kind == ComponentKind::source_clip)
        return source_clip(inner, position, length);
    auto clip = clip_of(inner, kind, position, depth + 1);
    if (clip)
        override_length(*clip, length);
    return clip;
}

// Inputs are tried in order and the first that yields a clip wins, so a nested effect gives one
// clip. segment_clips treats an effect at the top of a slot differently.
std::optional<ParsedClip> Walk::operation_group_clip(const AafObject& group, EditUnits position,
                                                     int depth) {
    const EditUnits length = own_length(group);
    for (const AafObject* input : file.child_segments(group.path))
        if (auto clip = wrapped_clip(*input, position, length, depth))
            return clip;
    return std::nullopt;
}

std::optional<ParsedClip> Walk::selector_clip(const AafObject& selector, EditUnits position,
                                              int depth) {
    const EditUnits length = own_length(selector);
    // The selected segment comes first. When it is missing, is filler or yields no clip, the
    // alternates are tried in order.
    if (const AafObject* selected = file.child(selector.path, "Selected")) {
        const ComponentKind kind = component_kind(file, *selected);
        if (kind != ComponentKind::filler)
            if (auto clip = clip_of(*selected, kind, position, depth + 1)) {
                override_length(*clip, length);
                return clip;
            }
    }
    for (const AafObject* alternate : file.children(selector.path, "Alternates"))
        if (auto clip = wrapped_clip(*alternate, position, length, depth))
            return clip;
    return std::nullopt;
}

// Reduces a nested row to one clip at the given position. Fillers and transitions inside are
// dropped and do not shift that position.
std::optional<ParsedClip> Walk::sequence_clip(const AafObject& sequence, EditUnits position,
                                              int depth) {
    std::vector<std::pair<const AafObject*, ComponentKind>> inner;
    for (const AafObject* c : file.children(sequence.path, "Components")) {
        const ComponentKind kind = component_kind(file, *c);
        if (kind != ComponentKind::filler && kind != ComponentKind::transition)
            inner.emplace_back(c, kind);
    }
    if (inner.size() >= 2)
        log::warn(
            "parser",
            fmt::format("nested Sequence wrapper holds {} components — parsing the first that "
                        "yields a clip",
                        inner.size()));
    for (const auto& [c, kind] : inner)
        if (auto clip = clip_of(*c, kind, position, depth + 1))
            return clip;
    return std::nullopt;
}

std::optional<ParsedClip> Walk::clip_of(const AafObject& component, ComponentKind kind,
                                        EditUnits position, int depth) {
    // The mutual recursion of the functions that give a single clip passes through here, so this
    // check bounds it.
    if (too_deep(depth, component))
        return std::nullopt;
    switch (kind) {
    case ComponentKind::filler:
    case ComponentKind::transition:
        return std::nullopt;
    case ComponentKind::source_clip:
        return source_clip(component, position, EditUnits(0));
    case ComponentKind::operation_group:
        // When no input yields a clip, the group may still hold components of its own; the
        // selector case below does the same.
        if (auto clip = operation_group_clip(component, position, depth))
            return clip;
        return sequence_clip(component, position, depth);
    case ComponentKind::selector:
        if (auto clip = selector_clip(component, position, depth))
            return clip;
        return sequence_clip(component, position, depth);
    case ComponentKind::sequence:
        return sequence_clip(component, position, depth);
    }
    return std::nullopt;
}

// Builds the clips of one group. A lone member is returned with its fade-out; several are handed
// to merge_group. Members that yield no clip are left out, and a group where none does gives no
// clip.
std::optional<ParsedClip> Walk::group_clip(const std::vector<Member>& members,
                                           std::optional<EditUnits> fade_out, int depth) {
    // A fade-out overlaps the end of the clip before it, which plays through it.
    const bool fades = fade_out && fade_out->value >= 1;
    const Samples fade = fades ? samples(*fade_out) : Samples(0);
    if (members.size() == 1) {
        const Member& m = members.front();
        auto clip = clip_of(*m.component, m.kind, m.position, depth + 1);
        if (clip && fades)
            clip->fade_out_length = fade.value;
        return clip;
    }
    std::vector<ParsedClip> clips;
    std::vector<Samples> lengths;
    for (const Member& m : members) {
        if (auto clip = clip_of(*m.component, m.kind, m.position, depth + 1)) {
            clips.push_back(std::move(*clip));
            // Added only together with a clip, so that the two vectors keep matching by index for
            // merge_group.
            lengths.push_back(samples(m.length));
        }
    }
    if (clips.empty())
        return std::nullopt;
    if (clips.size() == 1)
        return clips.front();
    // Without a trailing transition, the last clip's own fade-out is passed on.
    return merge_group(clips, lengths, fades ? fade : Samples(clips.back().fade_out_length));
}

// Walks a row of components with x as the position of the next one, in edit units. Clips of 100
// and 50 with a transition of 10 between them form one group: the end goes from 100 back to 90,
// the second clip starts at 90, and the end becomes 140. A filler of 20 after them moves x on to
// 160.
std::vector<ParsedClip> Walk::sequence_clips(const std::vector<const AafObject*>& c, int depth) {
    std::vector<ParsedClip> out;
    const std::size_t n = c.size();
    std::vector<ComponentKind> kinds;
    kinds.reserve(n);
    for (const AafObject* component : c)
        kinds.push_back(component_kind(file, *component));
    auto plays = [&](std::size_t i) {
        return kinds[i] != ComponentKind::filler && kinds[i] != ComponentKind::transition;
    };
    // At most one clip for each component that plays: a sequence of many clips is built in
    // place, never moved to a buffer of twice its size.
    std::size_t playing = 0;
    for (std::size_t k = 0; k < n; ++k)
        playing += plays(k) ? 1 : 0;
    out.reserve(playing);
    EditUnits x;
    std::size_t i = 0;
    while (i < n) {
        const EditUnits length = own_length(*c[i]);
        if (kinds[i] == ComponentKind::filler) {
            x += length;
            ++i;
            continue;
        }
        if (kinds[i] == ComponentKind::transition) {
            // Reached by a transition that no clip before it took in, such as one at the start of
            // the row: what follows begins earlier by its length.
            x -= length;
            ++i;
            continue;
        }
        // A clip and every clip joined to it by a transition.
        std::vector<Member> members{{c[i], kinds[i], x, length}};
        EditUnits end = x + length;
        std::optional<EditUnits> fade_out;
        std::size_t j = i + 1;
        // Each pass takes a transition and, if one follows, the playing component after it, so a
        // chain of any length becomes one group.
        while (j < n && kinds[j] == ComponentKind::transition) {
            const EditUnits overlap = own_length(*c[j]);
            end -= overlap;
            if (j + 1 < n && plays(j + 1)) {
                const EditUnits next = own_length(*c[j + 1]);
                members.push_back({c[j + 1], kinds[j + 1], end, next});
                end += next;
                j += 2;
                continue;
            }
            // Nothing that plays follows, so the transition is a fade-out. A clip of 100 with a
            // transition of 10 then ends the group at 90, and the next component starts there,
            // inside the clip's tail.
            fade_out = overlap;
            ++j;
            break;
        }
        if (auto clip = group_clip(members, fade_out, depth))
            out.push_back(std::move(*clip));
        // Done even when the group gave no clip, so that later clips keep their places.
        i = j;
        x = end;
    }
    return out;
}

// Gives the clips of a segment that sits at the start of a slot, so positions count from 0. Unlike
// clip_of it can return many clips, and it calls itself for the inputs of an effect and for nested
// scopes.
std::vector<ParsedClip> Walk::segment_clips(const AafObject& segment, int depth) {
    if (too_deep(depth, segment))
        return {};
    std::vector<ParsedClip> out;
    const ComponentKind kind = component_kind(file, segment);
    switch (kind) {
    case ComponentKind::filler:
    case ComponentKind::transition:
        return out;
    case ComponentKind::source_clip:
    case ComponentKind::selector:
        if (auto clip = clip_of(segment, kind, EditUnits(0), depth + 1))
            out.push_back(std::move(*clip));
        return out;
    case ComponentKind::operation_group:
        // At a slot's top the inputs are all kept: a channel combiner's inputs are its channels.
        for (const AafObject* s : file.child_segments(segment.path)) {
            // Each input starts again at 0, so clips of different inputs may cover the same time.
            auto clips = segment_clips(*s, depth + 1);
            out.insert(out.end(), std::make_move_iterator(clips.begin()),
                       std::make_move_iterator(clips.end()));
        }
        return out;
    case ComponentKind::sequence:
        if (const auto components = file.children(segment.path, "Components"); !components.empty())
            return sequence_clips(components, depth + 1);
        // A nested scope: its first slot.
        if (const auto scopes = file.children(segment.path, "Slots"); !scopes.empty()) {
            // The scope's slot is itself a segment. Components in it are walked directly; without
            // them it is classified like any other segment.
            const auto inner = file.children(scopes.front()->path, "Components");
            return inner.empty() ? segment_clips(*scopes.front(), depth + 1)
                                 : sequence_clips(inner, depth + 1);
        }
        return out;
    }
    return out;
}

// Finds the largest channel count in the segment and what is nested in it. It takes the maximum
// and not the sum: a combiner with 2 inputs gives 2, and 6 if one of those inputs holds a combiner
// with 6. Past the depth limit it returns 1 without a warning.
std::uint32_t channel_count(const AafFile& file, const AafObject& segment,
                            const OperationTable& operations, int depth) {
    std::uint32_t count = 1;
    if (depth > max_nesting_depth)
        return count;
    const auto inputs = file.child_segments(segment.path);
    if (!inputs.empty()) {
        if (const auto name = collect_effect_operations(file, segment, operations)) {
            std::string folded = *name;
            // Folds ASCII letters only, so the comparison does not depend on the locale.
            for (auto& ch : folded)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
            if (folded == "audio channel combiner")
                count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(inputs.size()));
        }
        for (const AafObject* input : inputs)
            count = std::max(count, channel_count(file, *input, operations, depth + 1));
    }
    for (const AafObject* c : file.children(segment.path, "Components"))
        count = std::max(count, channel_count(file, *c, operations, depth + 1));
    return count;
}

// Falls back step by step: the stored name, then a letter with the physical track number, then the
// slot identifier. A sound slot with number 3 is "A3", a picture slot with number 1 is "V1", and
// one without a number but with identifier 7 is "Track 7".
std::string slot_name(const AafObject& slot, DataKind kind) {
    std::string name = text_of(slot, pid::mob_slot_slot_name);
    if (!name.empty())
        return name;
    if (const auto number = slot.uint(pid::mob_slot_physical_track_number))
        return fmt::format("{}{}", kind == DataKind::Sound ? "A" : "V", *number);
    return fmt::format("Track {}", slot.uint(pid::mob_slot_slot_id).value_or(0));
}

} // namespace

std::uint32_t track_channel_count(const AafFile& file, const AafObject& segment,
                                  const OperationTable& operations) {
    return channel_count(file, segment, operations, 0);
}

// Keeps the slots that carry sound or picture, in the order of the composition. A returned slot
// has a "Segment" child, and walk_composition relies on that when it uses the segment without a
// null check.
std::vector<const AafObject*> track_slots(const AafFile& file, const AafObject& composition) {
    std::vector<const AafObject*> out;
    for (const AafObject* slot : file.children(composition.path, "Slots"))
        if (const AafObject* segment = file.child(slot->path, "Segment")) {
            const DataKind kind = segment->data_kind();
            if (kind == DataKind::Sound || kind == DataKind::Picture)
                out.push_back(slot);
        }
    return out;
}

std::vector<ParsedTrack> walk_composition(const AafFile& file, const AafObject* composition,
                                          std::uint32_t sample_rate) {
    // Callers that already have a mob table use the other overload and save building it again.
    const MobTable mobs = build_mob_table(file);
    return walk_composition(file, composition, sample_rate, mobs);
}

std::vector<ParsedTrack> walk_composition(const AafFile& file, const AafObject* composition,
                                          std::uint32_t sample_rate, const MobTable& mobs) {
    std::vector<ParsedTrack> tracks;
    if (!composition)
        return tracks;
    // Shared by all slots, so the depth warning appears once per composition and one media
    // resolver serves every track. The initializers follow the order of the members.
    Walk walk{file, mobs, effect_operation_id(file), sample_rate};
    for (const AafObject* slot : track_slots(file, *composition)) {
        const AafObject* segment = file.child(slot->path, "Segment");
        const DataKind kind = segment->data_kind();
        // Must come before segment_clips, or the clips would be converted at the previous slot's
        // rate. A slot without a rate is taken as 24/1.
        walk.edit_rate =
            slot->exact_rational(pid::timeline_mob_slot_edit_rate).value_or(Rational{24, 1});
        ParsedTrack track;
        track.name = slot_name(*slot, kind);
        track.original_aaf_index =
            static_cast<std::int32_t>(slot->uint(pid::mob_slot_slot_id).value_or(0));
        track.clips = walk.segment_clips(*segment, 0);
        if (const auto origin = slot->int64(pid::timeline_mob_slot_origin);
            origin && *origin != 0) {
            // The origin is in the slot's edit units; it moves the clips on the timeline and
            // leaves their source range alone.
            const Samples shift = walk.samples(EditUnits(*origin));
            for (auto& clip : track.clips)
                clip.timeline_start = sat_add(clip.timeline_start, shift.value);
        }
        track.is_video = kind == DataKind::Picture;
        track.track_channels =
            track.is_video ? 1 : track_channel_count(file, *segment, walk.operations);
        // Clips carry the count of the whole track, not one of their own.
        for (auto& clip : track.clips)
            clip.channel_count = track.track_channels;
        if (!track.is_video)
            track.channel = track.track_channels > 1 ? std::optional<std::string>("stereo")
                                                     : channel_side_of_name(track.name);
        // Comes last, so that it works on clips with their final timeline starts and channel
        // counts.
        stitch_clips(track.clips);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace weaver::aaf
