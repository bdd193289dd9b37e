#include "aaf/composition.hpp"

#include "aaf/mob_resolver.hpp"
#include "log.hpp"
#include "numeric.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace weaver::aaf {
namespace {

std::uint32_t clamp_u32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

bool has_source_id(const AafObject& o) {
    return o.has(0x1101);
}

bool has_child_segments(const AafFile& file, const AafObject& o) {
    return !file.child_segments(o.path).empty();
}

std::int64_t own_length(const AafObject& o) {
    return o.int64(0x0202).value_or(0);
}

// Text of an indirect value (a tagged value's Value), or none.
std::optional<std::string> indirect_text(const AafProperty* value) {
    if (!value)
        return std::nullopt;
    const auto& v = value->data;
    auto int32_at = [&](std::size_t at) {
        return static_cast<std::int32_t>(std::uint32_t(v[at]) | (std::uint32_t(v[at + 1]) << 8) |
                                         (std::uint32_t(v[at + 2]) << 16) | (std::uint32_t(v[at + 3]) << 24));
    };
    if (v.size() >= 17 && v[1] == 0 && v[2] == 7 && v[3] == 1) {
        if (v.size() < 21)
            return std::nullopt;
        return std::to_string(int32_at(17));
    }
    if (v.size() >= 17 && v[1] == 0 && v[2] == 7 && v[3] == 2) {
        if (v.size() < 25)
            return std::nullopt;
        const std::uint64_t lo = static_cast<std::uint32_t>(int32_at(17));
        const std::uint64_t hi = static_cast<std::uint32_t>(int32_at(21));
        return std::to_string(static_cast<std::int64_t>(lo | (hi << 32)));
    }
    if (v.size() >= 17 && v[1] == 0 && v[2] == 2 && v[3] == 0x10) {
        std::string text = utf16_to_string(std::span(v).subspan(17));
        if (!text.empty())
            return text;
    }
    if (v.size() >= 21)
        return std::to_string(int32_at(17));
    return std::nullopt;
}

// Everything one walk looks up while it builds clips.
struct Walk {
    const AafFile& file;
    std::unordered_map<std::string, std::string> mob_names;
    std::unordered_map<std::string, std::map<std::string, std::string>> mob_metadata;
    OperationTable operations;
    double sample_rate = 48000.0;
    bool warned_depth = false;

    // A nesting deeper than any real file has: treated as empty, reported once per walk.
    bool too_deep(int depth, const AafObject& at) {
        if (depth <= max_nesting_depth)
            return false;
        if (!warned_depth) {
            warned_depth = true;
            const std::string where = at.path.size() > 160 ? at.path.substr(0, 160) + "..." : at.path;
            log::warn("parser", fmt::format("{} nests deeper than {} levels; its contents are skipped", where,
                                            max_nesting_depth));
        }
        return true;
    }

    std::vector<ParsedClip> collect_segment_clips(const AafObject& segment, double edit_rate, int depth);
    std::optional<ParsedClip> build_component_clip(const AafObject& component, std::int64_t position,
                                                   double edit_rate, int depth);
    std::optional<ParsedClip> build_source_clip(const AafObject& source, std::int64_t position,
                                                std::int64_t length, double edit_rate) const;
    std::vector<ParsedClip> walk_sequence(const std::vector<const AafObject*>& components, double edit_rate,
                                          int depth);
    std::optional<ParsedClip> wrapper_clip(const AafObject& component, std::int64_t position, double edit_rate,
                                           int depth);
    std::optional<ParsedClip> selector_clip(const AafObject& component, std::int64_t position, double edit_rate,
                                            int depth);

    struct Member {
        const AafObject* component;
        std::int64_t position;
        std::int64_t length;
    };
    std::optional<ParsedClip> group_clip(const std::vector<Member>& members, std::optional<std::int64_t> trailing,
                                         double edit_rate, int depth);

    void override_length(ParsedClip& clip, std::int64_t length, double edit_rate) const {
        if (length >= 1) {
            clip.duration = to_samples(length, edit_rate, sample_rate);
            clip.source_out = clip.source_in + clip.duration;
        }
    }
};

std::optional<ParsedClip> Walk::build_source_clip(const AafObject& s, std::int64_t position, std::int64_t length,
                                                  double edit_rate) const {
    if (s.properties.empty())
        return std::nullopt;
    if (length <= 0)
        length = own_length(s);
    const AafProperty* source_id = s.property(0x1101);
    if (!source_id)
        return std::nullopt;
    ParsedClip clip;
    const std::string id = hex_string(source_id->data);
    const auto name = mob_names.find(id);
    clip.name = name == mob_names.end() ? "Unknown" : name->second;
    clip.media_path = clip.name;
    clip.mob_id = id;
    const std::int64_t start = s.int64(0x1201).value_or(0);
    clip.timeline_start = to_samples(position, edit_rate, sample_rate);
    clip.duration = to_samples(length, edit_rate, sample_rate);
    clip.source_in = to_samples(start, edit_rate, sample_rate);
    clip.source_out = clip.source_in + clip.duration;
    if (const auto meta = mob_metadata.find(id); meta != mob_metadata.end())
        clip.metadata = meta->second;
    clip.sample_rate = clamp_u32(sample_rate);
    return clip;
}

std::optional<ParsedClip> Walk::wrapper_clip(const AafObject& component, std::int64_t position, double edit_rate,
                                             int depth) {
    const std::int64_t length = own_length(component);
    for (const AafObject* input : file.child_segments(component.path)) {
        if (has_source_id(*input))
            return build_source_clip(*input, position, length, edit_rate);
        if (auto clip = build_component_clip(*input, position, edit_rate, depth + 1)) {
            override_length(*clip, length, edit_rate);
            return clip;
        }
    }
    return std::nullopt;
}

std::optional<ParsedClip> Walk::selector_clip(const AafObject& component, std::int64_t position, double edit_rate,
                                              int depth) {
    const std::int64_t length = own_length(component);
    if (const AafObject* selected = file.child(component.path, "Selected-"); selected && !is_filler(file, *selected)) {
        if (auto clip = build_component_clip(*selected, position, edit_rate, depth + 1)) {
            override_length(*clip, length, edit_rate);
            return clip;
        }
    }
    for (const AafObject* alternate : file.children(component.path, "Alternates-")) {
        if (has_source_id(*alternate))
            return build_source_clip(*alternate, position, length, edit_rate);
        if (auto clip = build_component_clip(*alternate, position, edit_rate, depth + 1)) {
            override_length(*clip, length, edit_rate);
            return clip;
        }
    }
    return std::nullopt;
}

std::optional<ParsedClip> Walk::build_component_clip(const AafObject& component, std::int64_t position,
                                                     double edit_rate, int depth) {
    if (too_deep(depth, component))
        return std::nullopt;
    if (is_filler(file, component) || is_transition(file, component))
        return std::nullopt;
    if (has_source_id(component))
        return build_source_clip(component, position, 0, edit_rate);
    if (has_child_segments(file, component))
        if (auto clip = wrapper_clip(component, position, edit_rate, depth))
            return clip;
    if (is_selector(file, component))
        if (auto clip = selector_clip(component, position, edit_rate, depth))
            return clip;
    std::vector<const AafObject*> inner;
    for (const AafObject* c : file.children(component.path, "Components-"))
        if (!is_filler(file, *c) && !is_transition(file, *c))
            inner.push_back(c);
    if (inner.size() >= 2)
        log::warn("parser", fmt::format("nested Sequence wrapper holds {} components — parsing the first that "
                                        "yields a clip",
                                        inner.size()));
    for (const AafObject* c : inner)
        if (auto clip = build_component_clip(*c, position, edit_rate, depth + 1))
            return clip;
    return std::nullopt;
}

std::optional<ParsedClip> Walk::group_clip(const std::vector<Member>& members, std::optional<std::int64_t> trailing,
                                           double edit_rate, int depth) {
    const std::int64_t trailing_samples = trailing ? to_samples(*trailing, edit_rate, sample_rate) : 0;
    if (members.size() == 1) {
        auto clip = build_component_clip(*members.front().component, members.front().position, edit_rate, depth + 1);
        if (clip && trailing && *trailing >= 1) {
            clip->duration -= trailing_samples;
            clip->source_out = clip->source_in + clip->duration;
            clip->fade_out_length = trailing_samples;
        }
        return clip;
    }
    std::vector<ParsedClip> clips;
    std::vector<std::int64_t> lengths;
    for (const Member& m : members) {
        if (auto clip = build_component_clip(*m.component, m.position, edit_rate, depth + 1)) {
            clips.push_back(std::move(*clip));
            lengths.push_back(to_samples(m.length, edit_rate, sample_rate));
        }
    }
    if (clips.empty())
        return std::nullopt;
    if (clips.size() == 1)
        return clips.front();

    const ParsedClip& first = clips.front();
    const ParsedClip& last = clips.back();
    ParsedClip merged = first;
    bool same_names = true;
    for (const auto& c : clips)
        same_names = same_names && c.name == first.name;
    merged.name = same_names ? first.name : fmt::format("{} (+{} merged)", first.name, clips.size() - 1);
    merged.source_out = last.source_out;
    merged.fade_out_length = last.fade_out_length;
    merged.duration = last.timeline_start + lengths.back() - trailing_samples - first.timeline_start;
    std::size_t with_ids = 0;
    for (const auto& c : clips)
        with_ids += c.mob_id ? 1 : 0;
    merged.merged_mob_ids.reset();
    merged.merged_overlaps.reset();
    merged.merged_clip_ranges.reset();
    if (with_ids >= 2) {
        merged.merged_mob_ids.emplace();
        merged.merged_overlaps.emplace();
        merged.merged_clip_ranges.emplace();
        for (std::size_t i = 0; i < clips.size(); ++i) {
            if (clips[i].mob_id)
                merged.merged_mob_ids->push_back(*clips[i].mob_id);
            if (i + 1 < clips.size())
                merged.merged_overlaps->push_back(std::max<std::int64_t>(
                    0, clips[i].timeline_start + clips[i].duration - clips[i + 1].timeline_start));
            merged.merged_clip_ranges->emplace_back(clips[i].source_in, clips[i].duration);
        }
    }
    return merged;
}

std::vector<ParsedClip> Walk::walk_sequence(const std::vector<const AafObject*>& c, double edit_rate, int depth) {
    std::vector<ParsedClip> out;
    const std::size_t n = c.size();
    std::int64_t x = 0;
    std::size_t i = 0;
    while (i < n) {
        const std::int64_t len = own_length(*c[i]);
        if (is_filler(file, *c[i])) {
            x += len;
            ++i;
            continue;
        }
        if (is_transition(file, *c[i])) {
            x -= len;
            ++i;
            continue;
        }
        std::vector<Member> members{{c[i], x, len}};
        std::int64_t end = x + len;
        std::optional<std::int64_t> trailing;
        std::size_t j = i + 1;
        while (j < n && is_transition(file, *c[j])) {
            const std::int64_t t = own_length(*c[j]);
            end -= t;
            if (j + 1 < n && !is_filler(file, *c[j + 1]) && !is_transition(file, *c[j + 1])) {
                const std::int64_t p = own_length(*c[j + 1]);
                members.push_back({c[j + 1], end, p});
                end += p;
                j += 2;
                continue;
            }
            trailing = t;
            ++j;
            break;
        }
        if (auto clip = group_clip(members, trailing, edit_rate, depth))
            out.push_back(std::move(*clip));
        i = j;
        x = end;
    }
    return out;
}

std::vector<ParsedClip> Walk::collect_segment_clips(const AafObject& segment, double edit_rate, int depth) {
    if (too_deep(depth, segment))
        return {};
    const auto components = file.children(segment.path, "Components-");
    if (!components.empty())
        return walk_sequence(components, edit_rate, depth + 1);
    if (has_source_id(segment)) {
        std::vector<ParsedClip> out;
        if (auto clip = build_source_clip(segment, 0, 0, edit_rate))
            out.push_back(std::move(*clip));
        return out;
    }
    std::vector<ParsedClip> gathered;
    for (const AafObject* s : file.child_segments(segment.path)) {
        auto clips = collect_segment_clips(*s, edit_rate, depth + 1);
        gathered.insert(gathered.end(), std::make_move_iterator(clips.begin()), std::make_move_iterator(clips.end()));
    }
    if (!gathered.empty())
        return gathered;
    if (is_selector(file, segment)) {
        std::vector<ParsedClip> out;
        if (auto clip = build_component_clip(segment, 0, edit_rate, depth + 1))
            out.push_back(std::move(*clip));
        return out;
    }
    const auto scopes = file.children(segment.path, "Slots-c");
    if (!scopes.empty()) {
        const AafObject& scope = *scopes.front();
        const auto inner = file.children(scope.path, "Components-");
        if (!inner.empty())
            return walk_sequence(inner, edit_rate, depth + 1);
        return collect_segment_clips(scope, edit_rate, depth + 1);
    }
    return {};
}

std::uint32_t channel_count(const AafFile& file, const AafObject& segment, const OperationTable& operations,
                            int depth) {
    std::uint32_t count = 1;
    if (depth > max_nesting_depth)
        return count;
    const auto inputs = file.child_segments(segment.path);
    if (!inputs.empty()) {
        if (const auto name = collect_effect_operations(file, segment, operations)) {
            std::string folded = *name;
            for (auto& ch : folded)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
            if (folded == "audio channel combiner")
                count = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(inputs.size()));
        }
        for (const AafObject* input : inputs)
            count = std::max(count, channel_count(file, *input, operations, depth + 1));
    }
    for (const AafObject* c : file.children(segment.path, "Components-"))
        count = std::max(count, channel_count(file, *c, operations, depth + 1));
    return count;
}

std::string slot_name(const AafObject& slot, DataKind kind) {
    std::string name = text_of(slot, 0x4802);
    if (!name.empty())
        return name;
    if (const auto number = slot.uint(0x4804))
        return fmt::format("{}{}", kind == DataKind::Sound ? "A" : "V", *number);
    return fmt::format("Track {}", slot.uint(0x4801).value_or(0));
}

} // namespace

std::int64_t to_samples(std::int64_t value, double edit_rate, double sample_rate) {
    if (edit_rate > 0 && std::fabs(edit_rate - sample_rate) > 1.0)
        return saturate_i64(std::trunc(double(value) * (sample_rate / edit_rate)));
    return value;
}

bool is_filler(const AafFile& file, const AafObject& o) {
    if (o.class_code() == 0x09)
        return true;
    if (has_source_id(o) || o.has(0x1801) || !file.children(o.path, "Components-").empty() ||
        has_child_segments(file, o))
        return false;
    return o.properties.size() < 4;
}

bool is_transition(const AafFile& file, const AafObject& o) {
    if (o.class_code() == 0x17)
        return true;
    if ((o.has(0x1801) || o.has(0x1201)) && !has_source_id(o))
        return true;
    if (!has_source_id(o) && !has_child_segments(file, o))
        return !file.children(o.path, "OperationGroup-1801").empty();
    return false;
}

bool is_selector(const AafFile& file, const AafObject& o) {
    if (o.class_code() == 0x0E)
        return true;
    if (has_source_id(o) || has_child_segments(file, o))
        return false;
    return file.child(o.path, "Selected-") != nullptr || !file.children(o.path, "Alternates-").empty();
}

std::uint32_t track_channel_count(const AafFile& file, const AafObject& segment, const OperationTable& operations) {
    return channel_count(file, segment, operations, 0);
}

std::map<std::string, std::string> mob_metadata(const AafFile& file, const AafObject& mob) {
    std::map<std::string, std::string> meta;
    const AafObject* descriptor = essence_descriptor(file, mob);
    if (descriptor) {
        if (const auto channels = descriptor->uint(0x3D07); channels && *channels != 0)
            meta["channel_count"] = std::to_string(*channels);
        if (const auto bits = descriptor->uint(0x3D01))
            meta["bit_depth"] = std::to_string(*bits);
        if (const auto rate = descriptor->rational(0x3D03))
            meta["essence_sample_rate"] = std::to_string(clamp_u32(*rate));
        for (const AafObject* locator : file.children(descriptor->path, "Locator-")) {
            std::string url = text_of(*locator, 0x4001);
            if (!url.empty()) {
                meta["original_file_path"] = std::move(url);
                break;
            }
        }
    } else if (mob.class_code() == 0x36) {
        std::size_t sound = 0;
        for (const AafObject* slot : file.children(mob.path, "Slots-"))
            if (const AafObject* segment = file.child(slot->path, "Segment-"); segment && segment->data_kind() == DataKind::Sound)
                ++sound;
        if (sound > 0)
            meta["channel_count"] = std::to_string(sound);
    }
    if (std::string created = timestamp_text(mob, 0x4405); !created.empty())
        meta["creation_date"] = std::move(created);
    for (const AafObject* tagged : file.tagged_values(mob.path)) {
        if (!tagged->has(0x5001))
            continue;
        if (auto value = indirect_text(tagged->property(0x5003)); value && !value->empty())
            meta[text_of(*tagged, 0x5001)] = std::move(*value);
    }
    return meta;
}

std::optional<std::string> channel_side_of_name(std::string_view name) {
    if (name.size() < 2)
        return std::nullopt;
    std::string upper(name);
    for (auto& ch : upper)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    auto ends = [&](std::string_view suffix) {
        return upper.size() >= suffix.size() && std::string_view(upper).substr(upper.size() - suffix.size()) == suffix;
    };
    if (ends("_L") || ends(".L") || (upper.size() >= 3 && ends("(L)")))
        return "left";
    if (ends("_R") || ends(".R") || ends("(R)"))
        return "right";
    return std::nullopt;
}

void stitch_clips(std::vector<ParsedClip>& clips) {
    std::vector<ParsedClip> kept;
    kept.reserve(clips.size());
    for (auto& clip : clips) {
        if (!kept.empty()) {
            ParsedClip& last = kept.back();
            // Continuing on the timeline is not enough: the source must continue too, or the
            // joined clip would play the wrong audio (a jump cut within one take).
            if (last.mob_id && clip.mob_id && *last.mob_id == *clip.mob_id &&
                std::llabs(last.timeline_start + last.duration - clip.timeline_start) <= 2 &&
                std::llabs(last.source_out - clip.source_in) <= 2) {
                if (!last.merged_mob_ids) {
                    last.merged_mob_ids = std::vector<std::string>{*last.mob_id};
                    last.merged_overlaps = std::vector<std::int64_t>{};
                    last.merged_clip_ranges = std::vector<std::pair<std::int64_t, std::int64_t>>{
                        {last.source_in, last.duration}};
                }
                last.merged_mob_ids->push_back(*clip.mob_id);
                last.merged_overlaps->push_back(0);
                last.merged_clip_ranges->emplace_back(clip.source_in, clip.duration);
                last.duration += clip.duration;
                last.source_out = clip.source_out;
                last.name += " (+ stitched)";
                continue;
            }
        }
        kept.push_back(std::move(clip));
    }
    clips = std::move(kept);
}

std::vector<ParsedTrack> walk_composition(const AafFile& file, const AafObject* composition,
                                          std::optional<std::uint32_t> sample_rate) {
    std::vector<ParsedTrack> tracks;
    if (!composition)
        return tracks;
    Walk walk{file, {}, {}, effect_operation_id(file), double(sample_rate.value_or(48000)), false};
    for (const AafObject* mob : file.mobs()) {
        if (!mob->has(0x4401))
            continue;
        const std::string id = mob_id_text(*mob);
        walk.mob_names[id] = mob->has(0x4402) ? text_of(*mob, 0x4402) : "Unknown";
        auto meta = mob_metadata(file, *mob);
        if (meta.empty())
            walk.mob_metadata.erase(id);
        else
            walk.mob_metadata[id] = std::move(meta);
    }

    for (const AafObject* slot : file.children(composition->path, "Slots-")) {
        const AafObject* segment = file.child(slot->path, "Segment-");
        if (!segment)
            continue;
        const DataKind kind = segment->data_kind();
        if (kind != DataKind::Sound && kind != DataKind::Picture)
            continue;
        const double edit_rate = slot->rational(0x4B01).value_or(24.0);
        ParsedTrack track;
        track.name = slot_name(*slot, kind);
        track.original_aaf_index = static_cast<std::int32_t>(slot->uint(0x4801).value_or(0));
        track.clips = walk.collect_segment_clips(*segment, edit_rate, 0);
        if (const auto origin = slot->int64(0x4B02); origin && *origin != 0) {
            const std::int64_t shift = to_samples(*origin, edit_rate, walk.sample_rate);
            for (auto& clip : track.clips)
                clip.timeline_start += shift;
        }
        track.is_video = kind == DataKind::Picture;
        track.track_channels = track.is_video ? 1 : track_channel_count(file, *segment, walk.operations);
        for (auto& clip : track.clips)
            clip.channel_count = track.track_channels;
        if (!track.is_video)
            track.channel = track.track_channels > 1 ? std::optional<std::string>("stereo") : channel_side_of_name(track.name);
        stitch_clips(track.clips);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace weaver::aaf
