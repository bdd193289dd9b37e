#include "aaf/metadata.hpp"

#include "aaf/composition.hpp"
#include "aaf/mob_resolver.hpp"

#include "numeric.hpp"

#include "vellum/names.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

namespace weaver::aaf {
namespace {

using nlohmann::json;

// Length of a component: 8 bytes as signed 64-bit, 4 to 7 as signed 32-bit, fewer: none.
std::optional<std::int64_t> length_of(const AafObject& o) {
    const AafProperty* p = o.property(0x0202);
    if (!p || p->data.size() < 4)
        return std::nullopt;
    return o.int64(0x0202);
}

double snap_rate(double rate) {
    static constexpr double standard[] = {23.976, 24, 25, 29.97, 30, 47.952, 48, 50, 59.94, 60};
    double best = 0;
    double best_distance = 0.05;
    bool found = false;
    for (double s : standard) {
        const double d = std::fabs(rate - s);
        if (d < best_distance) {
            best = s;
            best_distance = d;
            found = true;
        }
    }
    if (found)
        return best;
    return std::round(rate * 1000.0) / 1000.0;
}

// The project type from an indirect value, or null.
json indirect_value(const AafProperty* value) {
    if (!value || value->data.size() < 17 || value->data[1] != 0)
        return nullptr;
    const auto& v = value->data;
    const std::size_t data = v.size() - 17;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(v[at]) | (std::uint32_t(v[at + 1]) << 8) | (std::uint32_t(v[at + 2]) << 16) |
               (std::uint32_t(v[at + 3]) << 24);
    };
    if (v[2] == 2 && v[3] == 0x10) {
        std::string text = utf16_to_string(std::span(v).subspan(17));
        return text.empty() ? json(nullptr) : json(text);
    }
    if (v[2] == 7 && v[3] == 1 && data >= 4)
        return std::to_string(static_cast<std::int32_t>(u32(17)));
    if (v[2] == 7 && v[3] == 2 && data >= 8)
        return std::to_string(static_cast<std::int64_t>(std::uint64_t(u32(17)) | (std::uint64_t(u32(21)) << 32)));
    return nullptr;
}

// %XX with two hexadecimal digits becomes that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_digit(s[i + 1]);
            const int lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

} // namespace

std::string url_to_path(std::string_view url) {
    if (url.substr(0, 7) == "file://")
        url.remove_prefix(7);
    std::string decoded = percent_decode(url);
    return vellum::to_utf16(decoded).ok() ? decoded : std::string(url);
}

std::string rate_label(double rate, bool drop_frame) {
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), rate);
    std::string text(buf.data(), ec == std::errc() ? end : buf.data());
    if (std::isfinite(rate) && text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text + (drop_frame ? " drop-frame" : " non-drop");
}

json read_markers(const AafFile& file, const AafObject* composition, std::int64_t start_frames,
                  std::int64_t timecode_fps, bool drop_frame) {
    json markers = json::array();
    if (!composition)
        return markers;
    for (const AafObject* slot : file.children(composition->path, "Slots-")) {
        double rate = slot->rational(0x4B01).value_or(slot->rational(0x4901).value_or(0.0));
        const AafObject* segment = file.child(slot->path, "Segment-");
        if (!segment)
            continue;
        std::vector<const AafObject*> candidates = file.children(segment->path, "Components-");
        if (slot->class_code() == 0x39) {
            if (!(rate > 0))
                rate = double(timecode_fps);
            if (candidates.empty())
                candidates.push_back(segment);
        }
        for (const AafObject* c : candidates) {
            const std::uint8_t code = c->class_code();
            if (code != 0x06 && code != 0x08 && code != 0x41)
                continue;
            json record = json::object();
            record["type"] = code == 0x06 ? "Event" : code == 0x08 ? "CommentMarker" : "DescriptiveMarker";
            if (c->has(0x0601)) {
                const std::int64_t position = c->int64(0x0601).value_or(0);
                record["position"] = position;
                if (rate > 0 && timecode_fps > 0) {
                    // A 29.97 slot counts the frames of a 30 fps timecode one for one.
                    const std::int64_t frames = std::fabs(rate / double(timecode_fps) - 1.0) < 0.01
                                                    ? position
                                                    : saturate_i64(std::trunc(double(position) / rate * double(timecode_fps)));
                    record["timecode"] = timecode_text(frames + start_frames, timecode_fps, drop_frame);
                }
            }
            if (std::string comment = text_of(*c, 0x0602); !comment.empty())
                record["comment"] = comment;
            // Properties in identifier order, so that a clash of names resolves the same way
            // on every run.
            std::vector<std::uint16_t> pids;
            for (const auto& [pid, property] : c->properties)
                if (pid != 0x0201 && pid != 0x0202 && pid != 0x0601 && pid != 0x0602)
                    pids.push_back(pid);
            std::sort(pids.begin(), pids.end());
            for (std::uint16_t pid : pids) {
                const AafProperty& p = *c->property(pid);
                const auto named = file.property_names.find(pid);
                const std::string key = named != file.property_names.end() ? named->second : fmt::format("pid_0x{:04x}", pid);
                std::string value;
                if (key == "CommentMarkerColor" && p.data.size() >= 6) {
                    auto u16 = [&](std::size_t at) { return p.data[at] | (p.data[at + 1] << 8); };
                    value = fmt::format("{{'red': {}, 'green': {}, 'blue': {}}}", u16(0), u16(2), u16(4));
                } else {
                    value = utf16_to_string(p.data);
                }
                if (!value.empty())
                    record[key] = value;
            }
            markers.push_back(std::move(record));
        }
    }
    return markers;
}

json build_aaf_metadata(const AafFile& file, const AafObject* composition, const std::vector<ParsedTrack>& tracks,
                        const SessionTiming* timing) {
    // Timecode from the composition's first timecode slot.
    std::int64_t start_frames = 0;
    std::int64_t tc_fps = 25;
    double frame_rate = 25.0; // the real rate of those frames: 29.97 for a 30 fps timecode of NTSC
    bool drop = false;
    std::vector<const AafObject*> slots;
    if (composition)
        slots = file.children(composition->path, "Slots-");
    auto segment_of = [&](const AafObject* slot) { return file.child(slot->path, "Segment-"); };
    for (const AafObject* slot : slots) {
        const AafObject* seg = segment_of(slot);
        if (!seg || seg->data_kind() != DataKind::Timecode)
            continue;
        start_frames = seg->int64(0x1501).value_or(0);
        tc_fps = seg->uint(0x1502).value_or(25);
        frame_rate = double(tc_fps);
        const double slot_rate = slot->rational(0x4B01).value_or(0.0);
        if (tc_fps > 0 && slot_rate > 0 && std::fabs(slot_rate / double(tc_fps) - 1.0) < 0.01)
            frame_rate = slot_rate;
        const AafProperty* d = seg->property(0x1503);
        drop = d && !d->data.empty() && d->data[0] != 0;
        break;
    }

    // Video rate.
    std::optional<double> video_rate;
    const AafObject* rate_slot = nullptr;
    for (const AafObject* slot : slots) {
        const double r = slot->rational(0x4B01).value_or(0.0);
        if (!(r > 0 && r <= 240))
            continue;
        const AafObject* seg = segment_of(slot);
        if (seg && seg->data_kind() == DataKind::Timecode) {
            rate_slot = slot;
            break;
        }
        if (!rate_slot)
            rate_slot = slot;
    }
    if (rate_slot) {
        video_rate = snap_rate(*rate_slot->rational(0x4B01));
    } else {
        bool any_video = false;
        for (const auto& t : tracks)
            any_video = any_video || t.is_video;
        if (any_video && timing)
            video_rate = timing->timeline_fps;
    }

    // Media references.
    const bool embedded = !file.essence_data.empty();
    std::vector<std::string> urls;
    for (const AafObject* mob : file.mobs()) {
        const AafObject* descriptor = essence_descriptor(file, *mob);
        if (!descriptor)
            continue;
        for (const AafObject* locator : file.children(descriptor->path, "Locator-"))
            if (std::string url = text_of(*locator, 0x4001); !url.empty())
                urls.push_back(std::move(url));
    }
    const bool referenced = !urls.empty();
    std::string status;
    if (embedded && !referenced) {
        status = "online";
    } else if (urls.empty()) {
        status = "unknown";
    } else {
        status = "online";
        for (const auto& url : urls) {
            std::error_code ec;
            // Only the location the URL names: a path made relative would be looked up in the
            // service's working folder and could match an unrelated file.
            if (!std::filesystem::exists(std::filesystem::path(url_to_path(url)), ec)) {
                status = "offline";
                break;
            }
        }
    }
    bool audio_metadata = false;
    for (const AafObject* mob : file.mobs())
        audio_metadata = audio_metadata || file.child(mob->path, "EssenceDesc") != nullptr;

    // First clip and end, in frames of the start timecode.
    const double sample_rate = timing ? double(timing->sample_rate) : 48000.0;
    std::optional<std::int64_t> first_clip_frames;
    {
        std::optional<std::int64_t> first;
        for (const auto& t : tracks)
            if (!t.is_video && !t.clips.empty())
                first = first ? std::min(*first, t.clips.front().timeline_start) : t.clips.front().timeline_start;
        if (first)
            first_clip_frames = saturate_i64(std::trunc(frame_rate * (double(*first) / sample_rate) + 1e-6));
    }
    std::optional<std::int64_t> end_frames;
    {
        std::optional<std::int64_t> end;
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                end = end ? std::max(*end, c.timeline_start + c.duration) : c.timeline_start + c.duration;
        if (end && *end > 0) {
            end_frames = saturate_i64(std::round(frame_rate * (double(*end) / sample_rate)));
        } else {
            for (const AafObject* slot : slots) {
                const AafObject* seg = segment_of(slot);
                if (!seg || seg->data_kind() != DataKind::Timecode)
                    continue;
                if (const auto len = length_of(*seg); len && *len > 0) {
                    end_frames = *len;
                    break;
                }
            }
        }
    }

    // Identification.
    json software = nullptr;
    json software_version = nullptr;
    if (const AafObject* header = file.header()) {
        const auto idents = file.children(header->path, "Identifi");
        if (!idents.empty()) {
            if (idents.front()->has(0x3C02))
                software = text_of(*idents.front(), 0x3C02);
            if (idents.front()->has(0x3C04))
                software_version = text_of(*idents.front(), 0x3C04);
        }
    }

    // Project type.
    json project_type = nullptr;
    bool project_type_set = false;
    if (composition) {
        for (const AafObject* tagged : file.tagged_values(composition->path)) {
            if (!tagged->has(0x5001))
                continue;
            const std::string name = text_of(*tagged, 0x5001);
            if (name == "SEQUERNCE_FORMAT_STRING" || (name == "SEQUERNCE_FORMAT_TYPE" && !project_type_set)) {
                project_type = indirect_value(tagged->property(0x5003));
                project_type_set = !project_type.is_null();
            }
        }
    }

    json markers = read_markers(file, composition, start_frames, tc_fps, drop);

    json tier1 = json::object();
    tier1["type"] = embedded && referenced ? "AAF Embedded + Referenced"
                    : referenced           ? "AAF Referenced"
                    : embedded             ? "AAF Embedded"
                                           : "AAF";
    tier1["aaf_start"] = timecode_text(start_frames, tc_fps, drop);
    tier1["aaf_end"] = end_frames ? json(timecode_text(*end_frames + start_frames, tc_fps, drop)) : json(nullptr);
    tier1["aaf_first_clip"] =
        first_clip_frames ? json(timecode_text(*first_clip_frames + start_frames, tc_fps, drop)) : json(nullptr);
    json video = json::object();
    video["fps"] = video_rate && std::isfinite(*video_rate) ? json(*video_rate) : json(nullptr);
    video["drop_frame"] = drop;
    video["label"] = video_rate ? json(rate_label(*video_rate, drop)) : json(nullptr);
    tier1["video_rate"] = video;
    json tc = json::object();
    tc["fps"] = tc_fps;
    tc["drop_frame"] = drop;
    tc["label"] = fmt::format("{} {}", tc_fps, drop ? "drop-frame" : "non-drop");
    tier1["timecode_rate"] = tc;
    tier1["media_status"] = status;
    tier1["audio_metadata"] = audio_metadata;

    json tier2 = json::object();
    tier2["source_software"] = software;
    tier2["source_software_version"] = software_version;
    tier2["project_type"] = project_type;
    tier2["source_file_paths"] = urls.empty() ? json(nullptr) : json(urls);
    tier2["markers"] = markers.empty() ? json(nullptr) : markers;
    tier2["muted_clips"] = false;

    json tier3 = json::object();
    tier3["session_name"] = composition && composition->has(0x4402) ? json(text_of(*composition, 0x4402)) : json(nullptr);
    json version = nullptr;
    if (const AafObject* header = file.header())
        if (const AafProperty* v = header->property(0x3B05); v && v->data.size() >= 2)
            version = fmt::format("AAF {}.{}", v->data[0], v->data[1]);
    tier3["version_format"] = version;
    const std::string created = composition ? timestamp_text(*composition, 0x4405) : std::string();
    tier3["creation_date"] = created.empty() ? json(nullptr) : json(created);
    tier3["composition_length"] = end_frames ? json(frames_to_timecode(*end_frames, tc_fps)) : json(nullptr);

    json out = json::object();
    out["tier_1"] = std::move(tier1);
    out["tier_2"] = std::move(tier2);
    out["tier_3"] = std::move(tier3);
    return out;
}

} // namespace weaver::aaf
