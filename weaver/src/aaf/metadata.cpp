/*
 * Turns a parsed AAF file and the tracks built from it into the JSON summary of a session, grouped
 * in three tiers. The first timecode slot is read before the rest, because its start frame, frame
 * count per second and drop flag are what markers, clip positions and labels are later expressed
 * in. Clip positions arrive in samples and are converted to frames before the start frame is
 * added. Values that cannot be found mostly become JSON null, so the keys of the three tiers stay
 * the same from file to file.
 */
#include "aaf/metadata.hpp"

#include "common/little_endian.hpp"

#include "aaf/class_code.hpp"
#include "aaf/composition.hpp"
#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "aaf/values.hpp"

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
    const AafProperty* p = o.property(pid::component_length);
    if (!p || p->data.size() < 4)
        return std::nullopt;
    return o.int64(pid::component_length);
}

// Gives the nearest standard rate less than 0.05 away, else the rate rounded to three decimals.
// Nearest matters because 23.976 and 24 both lie within reach of each other: 23.98 is 0.02 from 24
// but 0.004 from 23.976, so it becomes 23.976. A rate such as 12.5 matches nothing and stays 12.5.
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

} // namespace

// Writes the shortest decimal text that reads back as the same double, and adds ".0" to whole
// numbers: 25 gives "25.0 non-drop", 29.97 gives "29.97 drop-frame". Infinity and NaN have neither
// point nor exponent, so the finite test keeps ".0" off them.
std::string rate_label(double rate, bool drop_frame) {
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), rate);
    std::string text(buf.data(), ec == std::errc() ? end : buf.data());
    if (std::isfinite(rate) && text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text + (drop_frame ? " drop-frame" : " non-drop");
}

// Collects event and marker components slot by slot, in stored order and not sorted by time.
// `start_frames`, `timecode_fps` and `drop_frame` must come from the same timecode slot, since
// each marker's timecode is its position converted to that count plus the start. A null
// composition gives an empty array.
json read_markers(const AafFile& file, const AafObject* composition, std::int64_t start_frames,
                  std::int64_t timecode_fps, bool drop_frame) {
    json markers = json::array();
    if (!composition)
        return markers;
    for (const AafObject* slot : file.children(composition->path, "Slots")) {
        // A slot has its edit rate under one of two properties, depending on its kind; 0 means
        // that neither was readable.
        double rate = slot->rational(pid::timeline_mob_slot_edit_rate)
                          .value_or(slot->rational(pid::event_mob_slot_edit_rate).value_or(0.0));
        const AafObject* segment = file.child(slot->path, "Segment");
        if (!segment)
            continue;
        std::vector<const AafObject*> candidates = file.children(segment->path, "Components");
        if (slot->class_code() == class_code::event_mob_slot) {
            // Without a usable rate of its own, an event slot is taken to count in timecode
            // frames, so its positions pass through unchanged.
            if (!(rate > 0))
                rate = double(timecode_fps);
            // An event slot's segment may be the event itself and not a sequence of them; it is
            // then examined like a component.
            if (candidates.empty())
                candidates.push_back(segment);
        }
        for (const AafObject* c : candidates) {
            const std::uint8_t code = c->class_code();
            if (code != class_code::event && code != class_code::comment_marker &&
                code != class_code::descriptive_marker)
                continue;
            json record = json::object();
            record["type"] = code == class_code::event            ? "Event"
                             : code == class_code::comment_marker ? "CommentMarker"
                                                                  : "DescriptiveMarker";
            if (c->has(pid::event_position)) {
                const std::int64_t position = c->int64(pid::event_position).value_or(0);
                record["position"] = position;
                // Rates within 1% are treated as the same count; others are converted through
                // seconds and cut to whole frames. Position 48 in a 24 fps slot under a 25 fps
                // timecode gives 48 / 24 * 25 = 50, while at 29.97 against 30 it stays 48. With
                // either rate unusable the record keeps its raw position but gets no timecode.
                if (rate > 0 && timecode_fps > 0) {
                    // A 29.97 slot counts the frames of a 30 fps timecode one for one.
                    const std::int64_t frames =
                        std::fabs(rate / double(timecode_fps) - 1.0) < 0.01
                            ? position
                            : saturate_i64(
                                  std::trunc(double(position) / rate * double(timecode_fps)));
                    record["timecode"] =
                        timecode_text(sat_add(frames, start_frames), timecode_fps, drop_frame);
                }
            }
            if (std::string comment = text_of(*c, pid::event_comment); !comment.empty())
                record["comment"] = comment;
            // Properties in identifier order, so that a clash of names resolves the same way
            // on every run.
            std::vector<std::uint16_t> pids;
            // Position and comment already have their own keys in the record, and the data
            // definition and length are left out of it; what remains is reported under its
            // dictionary name.
            for (const AafProperty& property : c->properties)
                if (const std::uint16_t id = property.pid;
                    id != pid::component_data_definition && id != pid::component_length &&
                    id != pid::event_position && id != pid::event_comment)
                    pids.push_back(id);
            std::sort(pids.begin(), pids.end());
            for (std::uint16_t id : pids) {
                const AafProperty& p = *c->property(id);
                const auto named = file.property_names.find(id);
                const std::string key = named != file.property_names.end()
                                            ? named->second
                                            : fmt::format("pid_0x{:04x}", id);
                if (id == pid::descriptive_marker_described_slots) {
                    // A set of slot ids: numbers, never text (slot 9 would read as a tab). Its
                    // name is the standard one, whether or not the dictionary lists it.
                    if (p.data.size() % 4 == 0 && !p.data.empty()) {
                        // Each id takes four bytes, lowest first: 01 00 00 00 03 00 00 00 gives
                        // [1, 3].
                        json ids = json::array();
                        for (std::size_t at = 0; at < p.data.size(); at += 4)
                            ids.push_back(common::le32(&p.data[at]));
                        record["DescribedSlots"] = std::move(ids);
                    }
                    // Skips the text path even when the size did not fit, so malformed ids are
                    // dropped and not read as characters.
                    continue;
                }
                std::optional<std::string> value;
                // Recognised by its name in the file's dictionary, not by a fixed identifier.
                // Three 16-bit values stand at bytes 0, 2 and 4, hence the minimum of six; FF FF
                // 00 00 00 00 gives the text {'red': 65535, 'green': 0, 'blue': 0}. The result is
                // a string, not a nested JSON object.
                if (key == "CommentMarkerColor" && p.data.size() >= 6) {
                    auto u16 = [&](std::size_t at) { return common::le16(&p.data[at]); };
                    value = fmt::format("{{'red': {}, 'green': {}, 'blue': {}}}", u16(0), u16(2),
                                        u16(4));
                } else {
                    // Only values that are text: references, sets and numbers would read as noise.
                    value = text_value(p);
                }
                // Assignment replaces an earlier value under the same key, so of two properties
                // sharing a name the one with the higher identifier stays.
                if (value && !value->empty())
                    record[key] = *value;
            }
            markers.push_back(std::move(record));
        }
    }
    return markers;
}

// Builds the whole summary in dependency order: timecode, video rate, media, clip range,
// identification, project type, markers, then the three tiers. `composition` and `timing` may be
// null: without a composition the slot loops have nothing to visit and the defaults stand, and
// without timing the sample rate is taken as 48000.
json build_aaf_metadata(const AafFile& file, const AafObject* composition,
                        const std::vector<ParsedTrack>& tracks, const SessionTiming* timing) {
    // Timecode from the composition's first timecode slot.
    std::int64_t start_frames = 0;
    // These defaults hold when no timecode slot exists: start at frame 0, 25 frames per second,
    // non-drop.
    std::int64_t tc_fps = 25;
    Rational frame_rate{
        25, 1}; // the real rate of those frames: 30000/1001 for a 30 fps timecode of NTSC
    bool drop = false;
    std::vector<const AafObject*> slots;
    if (composition)
        slots = file.children(composition->path, "Slots");
    auto segment_of = [&](const AafObject* slot) { return file.child(slot->path, "Segment"); };
    for (const AafObject* slot : slots) {
        const AafObject* seg = segment_of(slot);
        if (!seg || seg->data_kind() != DataKind::Timecode)
            continue;
        start_frames = seg->int64(pid::timecode_start).value_or(0);
        tc_fps = seg->uint(pid::timecode_fps).value_or(25);
        const AafProperty* d = seg->property(pid::timecode_drop);
        drop = d && !d->data.empty() && d->data[0] != 0;
        frame_rate = timecode_frame_rate(tc_fps, drop);
        const double slot_rate = slot->rational(pid::timeline_mob_slot_edit_rate).value_or(0.0);
        // The slot's exact rate replaces the derived one when it is within 1% of the timecode
        // count. A 30 fps timecode in a 30000/1001 slot therefore converts samples at 30000/1001,
        // whereas a slot running at 48000 leaves the derived rate in place.
        if (tc_fps > 0 && slot_rate > 0 && std::fabs(slot_rate / double(tc_fps) - 1.0) < 0.01)
            frame_rate = *slot->exact_rational(pid::timeline_mob_slot_edit_rate);
        break;
    }

    // Video rate.
    std::optional<double> video_rate;
    // The first timecode slot with a rate in range wins; failing that, the first slot of another
    // kind with one. The limit of 240 keeps slots that count in audio samples, such as 48000 per
    // second, from passing as a video rate.
    const AafObject* rate_slot = nullptr;
    for (const AafObject* slot : slots) {
        const double r = slot->rational(pid::timeline_mob_slot_edit_rate).value_or(0.0);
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
        // The dereference depends on the range test above: a slot without an edit rate reads as 0
        // there and is not chosen.
        video_rate = snap_rate(*rate_slot->rational(pid::timeline_mob_slot_edit_rate));
    } else {
        // With no slot to go by, the session's frame rate is used, but only if some track holds
        // video.
        bool any_video = false;
        for (const auto& t : tracks)
            any_video = any_video || t.is_video;
        if (any_video && timing)
            video_rate = timing->timeline_fps;
    }

    // Media references.
    const bool embedded = !file.essence_data.empty();
    // Made as the answer keeps them: a list of texts made first would be copied whole.
    json urls = json::array();
    // Walks the mobs of the file, not just those the composition reaches, and keeps each non-empty
    // locator URL, repeats included.
    for (const AafObject* mob : file.mobs()) {
        const AafObject* descriptor = essence_descriptor(file, *mob);
        if (!descriptor)
            continue;
        for (const AafObject* locator : file.children(descriptor->path, "Locator"))
            if (std::string url = text_of(*locator, pid::network_locator_url_string); !url.empty())
                urls.push_back(std::move(url));
    }
    const bool referenced = !urls.empty();
    std::string status;
    // Embedded media alone counts as online, and neither embedded media nor URLs gives unknown.
    // Once there are URLs, each must exist on disk: one missing path makes the status offline,
    // even if other media is embedded.
    if (embedded && !referenced) {
        status = "online";
    } else if (urls.empty()) {
        status = "unknown";
    } else {
        status = "online";
        for (const json& url : urls) {
            // With an error code, exists() returns false instead of throwing when a path cannot be
            // queried, so that path counts as offline.
            std::error_code ec;
            // Only the location the URL names: a path made relative would be looked up in the
            // service's working folder and could match an unrelated file.
            if (!std::filesystem::exists(
                    std::filesystem::path(url_to_path(url.get_ref<const std::string&>())), ec)) {
                status = "offline";
                break;
            }
        }
    }
    // True as soon as one mob has an essence descriptor, whatever kind of media that describes.
    bool audio_metadata = false;
    for (const AafObject* mob : file.mobs())
        audio_metadata = audio_metadata || essence_descriptor(file, *mob) != nullptr;

    // First clip and end, in frames of the start timecode.
    const std::uint32_t sample_rate = timing ? timing->sample_rate : 48000;
    // The earliest start among the sound tracks. Only the front clip of each is read, which relies
    // on clips being in timeline order. The result is relative to the start of the composition:
    // 96000 samples at 48000 Hz and 25 fps is frame 50.
    std::optional<std::int64_t> first_clip_frames;
    {
        std::optional<std::int64_t> first;
        for (const auto& t : tracks)
            if (!t.is_video && !t.clips.empty())
                first = first ? std::min(*first, t.clips.front().timeline_start)
                              : t.clips.front().timeline_start;
        if (first)
            first_clip_frames = frames_of(*first, sample_rate, frame_rate);
    }
    std::optional<std::int64_t> end_frames;
    {
        // Unlike the first clip, the end counts video tracks too and compares all clips, so a long
        // early clip can outlast a later one.
        std::optional<std::int64_t> end;
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                end = std::max(end.value_or(std::numeric_limits<std::int64_t>::min()),
                               sat_add(c.timeline_start, c.duration));
        if (end && *end > 0 && sample_rate > 0) {
            end_frames = nearest_frames_of(*end, sample_rate, frame_rate);
        } else {
            // Without a positive end from the clips, the first timecode segment with a positive
            // length supplies it, used directly as a frame count.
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
        const auto idents = file.children(header->path, "IdentificationList");
        if (!idents.empty()) {
            // A property that is absent leaves null, while one that is present is reported even if
            // its text is empty.
            if (idents.front()->has(pid::identification_product_name))
                software = text_of(*idents.front(), pid::identification_product_name);
            if (idents.front()->has(pid::identification_product_version_string))
                software_version =
                    text_of(*idents.front(), pid::identification_product_version_string);
        }
    }

    // Project type.
    json project_type = nullptr;
    bool project_type_set = false;
    if (composition) {
        for (const AafObject* tagged : file.tagged_values(composition->path)) {
            if (!tagged->has(pid::tagged_value_name))
                continue;
            const std::string name = text_of(*tagged, pid::tagged_value_name);
            // The string form takes priority in either order: it overwrites a type found earlier,
            // and once it has given a value a later type is ignored. If its value cannot be read,
            // the result returns to null and a later type may still fill it.
            if (name == "SEQUERNCE_FORMAT_STRING" ||
                (name == "SEQUERNCE_FORMAT_TYPE" && !project_type_set)) {
                const auto value = indirect_value_text(tagged->property(pid::tagged_value_value));
                project_type = value ? json(*value) : json(nullptr);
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
    // The end is relative, so the start frame is added: start 90000 and end 250 at 25 fps give
    // frame 90250, ten seconds past the hour.
    tier1["aaf_end"] = end_frames
                           ? json(timecode_text(sat_add(*end_frames, start_frames), tc_fps, drop))
                           : json(nullptr);
    tier1["aaf_first_clip"] =
        first_clip_frames
            ? json(timecode_text(sat_add(*first_clip_frames, start_frames), tc_fps, drop))
            : json(nullptr);
    json video = json::object();
    // JSON has no number for infinity or NaN, so such a rate is given as null.
    video["fps"] = video_rate && std::isfinite(*video_rate) ? json(*video_rate) : json(nullptr);
    video["drop_frame"] = drop;
    video["label"] = video_rate ? json(rate_label(*video_rate, drop)) : json(nullptr);
    tier1["video_rate"] = video;
    json tc = json::object();
    // This is the whole number of frames the timecode counts, so it can be 30 where the video rate
    // above is 29.97.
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
    // The list is moved out here, so anything that reads `urls`, such as the media status, has to
    // come earlier.
    tier2["source_file_paths"] = urls.empty() ? json(nullptr) : std::move(urls);
    tier2["markers"] = markers.empty() ? json(nullptr) : markers;
    tier2["muted_clips"] = false;

    json tier3 = json::object();
    tier3["session_name"] = composition && composition->has(pid::mob_name)
                                ? json(text_of(*composition, pid::mob_name))
                                : json(nullptr);
    json version = nullptr;
    // The first two bytes are the major and minor numbers: 1 and 1 give "AAF 1.1". A shorter value
    // leaves null.
    if (const AafObject* header = file.header())
        if (const AafProperty* v = header->property(pid::header_version); v && v->data.size() >= 2)
            version = fmt::format("AAF {}.{}", v->data[0], v->data[1]);
    tier3["version_format"] = version;
    const std::string created =
        composition ? timestamp_text(*composition, pid::mob_creation_time) : std::string();
    tier3["creation_date"] = created.empty() ? json(nullptr) : json(created);
    // A length, not a position: the start frame is not added, so 250 frames at 25 fps is ten
    // seconds wherever the timecode begins.
    tier3["composition_length"] =
        end_frames ? json(frames_to_timecode(*end_frames, tc_fps)) : json(nullptr);

    json out = json::object();
    out["tier_1"] = std::move(tier1);
    out["tier_2"] = std::move(tier2);
    out["tier_3"] = std::move(tier3);
    return out;
}

} // namespace weaver::aaf
