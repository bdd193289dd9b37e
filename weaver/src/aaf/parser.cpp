/*
 * Turns one AAF file into a session: picks a composition, derives frame rates, start timecode and
 * sample rate from its slots, walks its clips and refuses values that mark damage.
 * AafParser::parse runs these steps in a fixed order, because the walk counts in a sample rate
 * that session_timing may only have assumed, and the metadata is built from the finished tracks
 * and timing. Results gather in locals and reach the parser's members after the last check. The
 * timecode functions keep no state and can be called on their own.
 */
#include "aaf/parser.hpp"

#include "aaf/class_code.hpp"
#include "aaf/composition.hpp"
#include "aaf/metadata.hpp"
#include "aaf/mob_resolver.hpp"
#include "aaf/mob_table.hpp"
#include "aaf/pid.hpp"
#include "aaf/values.hpp"
#include "log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace weaver::aaf {
namespace {

// One timecode slot of the composition, as the session timing weighs it.
struct TimecodeEntry {
    // 0 stands for a timecode without an FPS value; the choices below test for it before using the
    // number.
    std::int64_t fps = 0;
    // Kept apart from 0, since a timecode that starts at frame 0 is a real start and must win over
    // later entries.
    std::optional<std::int64_t> start;
    double rate = 0.0; // the slot's edit rate when plausible as a frame rate, else 0
    // Can be set while rate is 0: a non-drop timecode of 25 fps in a slot at 48000 has 25/1 here
    // and rate 0, which keeps it out of the matching below.
    Rational exact_rate{0, 1};
    bool drop = false;
};

constexpr std::int64_t seconds_per_day = 86400;

// True only for an exact match of all 16 bytes. The size is compared first, so that a shorter
// value is not read past its end; a mob without a usage code is not top-level.
bool is_top_level(const AafObject* composition) {
    const AafProperty* usage = composition->property(pid::mob_usage_code);
    return usage && usage->data.size() == usage_top_level.size() &&
           std::equal(usage_top_level.begin(), usage_top_level.end(), usage->data.begin());
}

// The tolerance is relative to b and exclusive: 29.97 against 30 is off by 0.001, 24 against 25 by
// 0.04. b must not be zero, which the callers check first.
bool close_to(double a, double b, double tolerance) {
    return std::fabs(a / b - 1.0) < tolerance;
}

// A property of a timecode segment, or of its first component when the segment lacks it.
const AafObject* timecode_holder(const AafFile& file, const AafObject& segment, std::uint16_t pid) {
    if (segment.has(pid))
        return &segment;
    // Only the first component is asked, so a timecode sequence is judged by its opening timecode.
    const auto components = file.children(segment.path, "Components");
    if (!components.empty() && components.front()->has(pid))
        return components.front();
    return nullptr;
}

} // namespace

// Works in two passes: the slots are first gathered into rates and timecode entries, then the
// timeline rate and the start timecode are chosen from them. The two choices are separate and may
// end at different slots.
Result<SessionTiming> session_timing(const AafFile& file, const AafObject* composition) {
    SessionTiming t;
    if (!composition) {
        // No composition is not an error here: the defaults stand and both names read "Untitled".
        t.session_name = t.composition_name;
        return t;
    }
    double slot_rate = 0.0;
    double video_rate = 0.0;
    std::optional<std::uint32_t> sample_rate;
    std::vector<TimecodeEntry> entries;
    Rational exact_slot_rate{0, 1};
    Rational exact_video_rate{0, 1};
    for (const AafObject* slot : file.children(composition->path, "Slots")) {
        const AafObject* segment = file.child(slot->path, "Segment");
        if (!segment)
            continue;
        const double rate = slot->rational(pid::timeline_mob_slot_edit_rate).value_or(0.0);
        // Read beside the real value because 30000/1001 cannot be recovered from its rounded form.
        const Rational exact =
            slot->exact_rational(pid::timeline_mob_slot_edit_rate).value_or(Rational{0, 1});
        switch (segment->data_kind()) {
        case DataKind::Sound:
        case DataKind::Picture:
            // Above 1000 an edit rate is taken for an audio sampling rate, otherwise for a frame
            // rate: 48000 sets sample_rate, 25 sets slot_rate. When several slots give the same
            // kind of rate, the last one stands.
            if (rate > 1000.0) {
                sample_rate = saturate_u32(rate);
            } else if (rate > 0) {
                slot_rate = rate;
                exact_slot_rate = exact;
                // A picture slot's frame rate is also kept apart, so that a later sound slot,
                // which overwrites slot_rate, cannot displace it.
                if (segment->data_kind() == DataKind::Picture) {
                    video_rate = rate;
                    exact_video_rate = exact;
                }
            }
            break;
        case DataKind::Timecode: {
            TimecodeEntry e;
            if (const AafObject* h = timecode_holder(file, *segment, pid::timecode_fps))
                e.fps = *h->uint(pid::timecode_fps);
            if (const AafObject* h = timecode_holder(file, *segment, pid::timecode_start)) {
                e.start = *h->int64(pid::timecode_start);
                // A start timecode names a time of day: before midnight or after a whole
                // day it is damage, not a session.
                // Without an FPS the frames count at the slot's rate, else at 25.
                const std::int64_t fps = e.fps != 0                  ? e.fps
                                         : rate > 0 && rate < 1000.0 ? std::llround(rate)
                                                                     : 25;
                // Exactly one whole day still passes: at 25 fps that is 2160000 frames, and
                // 2160001 is refused.
                if (*e.start < 0 || *e.start > fps * seconds_per_day)
                    return Error::bad_input(
                        fmt::format("Damaged file: start timecode of {} frames at {} fps in {}",
                                    *e.start, fps, h->path));
            }
            if (const AafObject* h = timecode_holder(file, *segment, pid::timecode_drop)) {
                const AafProperty* drop = h->property(pid::timecode_drop);
                e.drop = !drop->data.empty() && drop->data[0] != 0;
            }
            // An edit rate in the frame range is trusted over the nominal FPS here; whether the
            // two agree is tested when an entry is chosen.
            if (rate > 0 && rate < 1000.0) {
                e.rate = rate;
                e.exact_rate = exact;
            } else if (e.fps > 0) {
                // At an audio edit rate the slot tells nothing of the frame rate: a drop-frame
                // timecode still runs at 30000/1001 (60000/1001, ...), not at its nominal rate.
                e.exact_rate = timecode_frame_rate(e.fps, e.drop);
                // Non-drop entries get 0 because nothing but their own nominal FPS speaks for the
                // rate. They then fail matches_fps and the picture rate goes before them.
                e.rate = e.drop ? e.exact_rate.value() : 0.0;
            }
            entries.push_back(e);
            break;
        }
        case DataKind::Other:
            break;
        }
    }

    const double picture_rate = video_rate > 0 ? video_rate : slot_rate;
    // An entry whose slot rate and FPS agree within 1%: 30000/1001 with 30 passes, 24 with 25 does
    // not.
    auto matches_fps = [](const TimecodeEntry& e) {
        return e.fps != 0 && e.rate > 0 && close_to(e.rate, double(e.fps), 0.01);
    };
    // The first consistent entry near the picture rate is preferred. The 2% allowed there lets
    // 23.976 meet 24 but keeps 24 and 25 apart.
    const TimecodeEntry* chosen = nullptr;
    if (picture_rate > 0)
        for (const auto& e : entries)
            if (matches_fps(e) && close_to(e.rate, picture_rate, 0.02)) {
                chosen = &e;
                break;
            }
    // With no entry near the picture rate, or no picture rate at all, the first consistent entry
    // is taken, even if it disagrees with the pictures.
    if (!chosen)
        for (const auto& e : entries)
            if (matches_fps(e)) {
                chosen = &e;
                break;
            }

    // Must make the same choice as picture_rate above, or the real and the exact timeline rate
    // would describe different slots.
    const Rational exact_picture_rate = video_rate > 0 ? exact_video_rate : exact_slot_rate;
    if (chosen) {
        t.timeline_fps = chosen->rate;
        t.timeline_rate = chosen->exact_rate;
    } else if (picture_rate > 0) {
        t.timeline_fps = picture_rate;
        t.timeline_rate = exact_picture_rate;
    } else {
        // Last resort when no slot gave a usable frame rate: the nominal FPS of the first timecode
        // that has one, else 25.
        t.timeline_fps = 25.0;
        t.timeline_rate = {25, 1};
        for (const auto& e : entries)
            if (e.fps != 0) {
                t.timeline_rate = timecode_frame_rate(e.fps, e.drop);
                t.timeline_fps = t.timeline_rate.value();
                break;
            }
    }

    // The chosen entry may lack a start; then the first entry that has one supplies it, along with
    // its own rate and drop flag, while the timeline rate stays as chosen.
    const TimecodeEntry* start = chosen && chosen->start ? chosen : nullptr;
    if (!start)
        for (const auto& e : entries)
            if (e.start) {
                start = &e;
                break;
            }
    if (start) {
        // The slot's rate counts only if it fits the FPS. With FPS 30 in a slot at 25 the two are
        // 17% apart, so the rate comes from the FPS: 30/1, or 30000/1001 when drop-frame.
        if (start->fps != 0 && start->rate > 0 && close_to(start->rate, double(start->fps), 0.01))
            t.timecode_rate = start->exact_rate;
        else if (start->fps != 0)
            t.timecode_rate = timecode_frame_rate(start->fps, start->drop);
        else if (start->rate > 0)
            t.timecode_rate = start->exact_rate;
        else
            t.timecode_rate = {25, 1};
        t.timecode_fps = t.timecode_rate.value();
        t.timecode_start_frames = *start->start;
        // Labels need an integer rate: without an FPS, a rate of 29.97 is rounded to 30.
        const std::int64_t fps = start->fps != 0 ? start->fps : std::llround(t.timecode_fps);
        t.drop_frame = start->drop;
        t.timecode_start = timecode_text(*start->start, fps, t.drop_frame);
    }

    if (const AafProperty* name = composition->property(pid::mob_name))
        t.composition_name = utf16_to_string(name->data);
    t.session_name = t.composition_name;
    t.creation_time = timestamp_text(*composition, pid::mob_creation_time);
    t.last_modified = timestamp_text(*composition, pid::mob_last_modified);
    // Takes the last frame rate of a sound or picture slot, so it can differ from timeline_fps.
    t.edit_rate = slot_rate > 0 ? slot_rate : 24.0;
    // 48000 is provisional while sample_rate_found is false; parse then looks for a rate in the
    // clips' media.
    t.sample_rate = sample_rate.value_or(48000);
    t.sample_rate_found = sample_rate.has_value();
    return t;
}

// Splits by whole hours, minutes and seconds: 93784 frames at 25 fps give 01:02:31:09. Negative
// counts read as zero, a rate of zero or less gives the zero label, and 100 hours or more take a
// third digit.
std::string frames_to_timecode(std::int64_t frames, std::int64_t fps) {
    if (fps <= 0)
        return "00:00:00:00";
    if (frames < 0)
        frames = 0;
    const std::int64_t per_hour = fps * 3600;
    const std::int64_t per_minute = fps * 60;
    const std::int64_t hours = frames / per_hour;
    const std::int64_t rest = frames % per_hour;
    const std::int64_t minutes = rest / per_minute;
    const std::int64_t seconds = (rest % per_minute) / fps;
    const std::int64_t ff = rest % fps;
    return fmt::format("{:02}:{:02}:{:02}:{:02}", hours, minutes, seconds, ff);
}

Rational timecode_frame_rate(std::int64_t fps, bool drop_frame) {
    if (drop_frame && fps > 0 && fps % 30 == 0)
        return {fps * 1000, 1001};
    return {fps, 1};
}

// Adds the skipped frame numbers to the count, then formats it as a plain one. At 30 fps ten
// minutes hold 17982 frames, since nine of them skip 2 numbers: frame 1799 reads 00:00:59:29,
// frame 1800 becomes 1802 and reads 00:01:00:02, and frame 17982 becomes 18000 and reads
// 00:10:00:00.
std::string timecode_text(std::int64_t frames, std::int64_t fps, bool drop_frame) {
    if (drop_frame && fps > 0 && fps % 30 == 0 && frames > 0) {
        const std::int64_t dropped = fps / 15; // per minute: 2 at 30 fps, 4 at 60
        const std::int64_t per_ten_minutes = fps * 600 - dropped * 9;
        const std::int64_t per_minute = fps * 60 - dropped;
        const std::int64_t tens = frames / per_ten_minutes;
        const std::int64_t rest = frames % per_ten_minutes;
        // The first minute of each ten skips nothing and is `dropped` frames longer than the
        // others; subtracting that before the division puts the first skip at its end.
        frames =
            sat_add(frames, dropped * 9 * tens +
                                (rest > dropped ? dropped * ((rest - dropped) / per_minute) : 0));
    }
    return frames_to_timecode(frames, fps);
}

const AafObject* find_composition_mob(const AafFile& file) {
    std::vector<const AafObject*> candidates;
    for (const AafObject* mob : file.mobs())
        if (mob->class_code() == class_code::composition_mob)
            candidates.push_back(mob);
    if (candidates.empty())
        return nullptr;
    // A lone composition is used whatever its usage code says.
    if (candidates.size() == 1)
        return candidates.front();
    // The top-level compositions, when the file marks any: sub-clips and nested sequences are
    // compositions too, and may have more slots.
    std::vector<const AafObject*> top_level;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(top_level), is_top_level);
    if (!top_level.empty())
        candidates = std::move(top_level);
    const AafObject* best = nullptr;
    std::size_t most = 0;
    for (const AafObject* c : candidates) {
        const std::size_t slots = file.children(c->path, "Slots").size();
        // Slot counts of 3, 5 and 5 select the third mob. Track indices are counted on this
        // choice, and list_sound_slots in rewrite.cpp relies on getting the same mob.
        if (!best || slots >= most) {
            best = c;
            most = slots;
        }
    }
    return best;
}

std::optional<std::uint32_t> media_sample_rate(const std::vector<ParsedTrack>& tracks) {
    // Each clip counts once, whatever its length, and clips without a media rate are left out.
    // Three clips at 44100 and three at 48000 give 48000.
    std::map<std::uint32_t, std::size_t> counts;
    for (const auto& track : tracks)
        if (!track.is_video)
            for (const auto& clip : track.clips)
                if (clip.media_sample_rate)
                    ++counts[*clip.media_sample_rate];
    std::optional<std::uint32_t> rate;
    std::size_t most = 0;
    for (const auto& [r, n] : counts) // ascending: the higher rate wins a tie
        if (n >= most) {
            rate = r;
            most = n;
        }
    return rate;
}

Result<void> check_session_values(const AafFile& file, const AafObject& composition,
                                  const std::vector<ParsedTrack>& tracks) {
    // Every object of the composition, in path order so that the same one is named each time.
    const std::string below = std::string(composition.path) + "/";
    // The slash ending `below` keeps out the composition itself and any object whose path merely
    // begins with the same characters.
    std::vector<const AafObject*> inside;
    for (const AafObject& object : file.objects())
        if (object.path.starts_with(below))
            inside.push_back(&object);
    std::sort(inside.begin(), inside.end(),
              [](const AafObject* a, const AafObject* b) { return a->path < b->path; });
    static constexpr std::pair<std::uint16_t, const char*> counted[] = {
        {pid::component_length, "length"},
        {pid::source_clip_start_time, "start"},
        {pid::event_position, "position"},
    };
    for (const AafObject* object : inside)
        for (const auto& [id, what] : counted)
            if (const auto value = object->int64(id); value && *value < 0)
                return Error::bad_input(
                    fmt::format("Damaged file: negative {} {} in {}", what, *value, object->path));
    // Tracks and slots are paired by index, and the slot only supplies the path for the message.
    // The loop stops at the shorter list, so neither is read past its end.
    const auto slots = track_slots(file, composition);
    for (std::size_t t = 0; t < tracks.size() && t < slots.size(); ++t)
        for (const ParsedClip& clip : tracks[t].clips)
            if (clip.timeline_start < 0 || clip.duration < 0 || clip.source_in < 0)
                return Error::bad_input(fmt::format(
                    "Damaged file: clip \"{}\" in {} starts at {}, lasts {} and begins {} "
                    "samples into its media",
                    clip.name, slots[t]->path, clip.timeline_start, clip.duration, clip.source_in));
    return {};
}

Result<AafParser> AafParser::create(std::string path) {
    std::error_code ec;
    // With the error code given, a failing lookup does not throw; it returns false and is reported
    // as not found.
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec))
        return Error::not_found("AAF file not found: " + path);
    AafParser p;
    p.path = std::move(path);
    return p;
}

// Nothing is assigned to a member until every step that can return an error has passed, which
// keeps the promise that a failure leaves the parser unchanged.
Result<void> AafParser::parse() {
    const auto started = std::chrono::steady_clock::now();
    auto opened = AafFile::open(path);
    if (!opened)
        return opened.error().context("Failed to open AAF: " + path);
    AafFile& f = *opened;
    // Without them a damaged directory would read as a file with nothing in it.
    const AafObject* header = f.header();
    if (!header)
        return Error::bad_input("Damaged file: no Header object")
            .context("Failed to open AAF: " + path);
    if (!f.child(header->path, "Content"))
        return Error::bad_input("Damaged file: the Header object has no Content")
            .context("Failed to open AAF: " + path);

    MobResolution resolution = resolve_mobs(f);
    const AafObject* composition = find_composition_mob(f);
    auto timing_read = session_timing(f, composition);
    if (!timing_read)
        return timing_read.error().context("Failed to open AAF: " + path);
    SessionTiming t = std::move(*timing_read);
    t.bit_depth = audio_bit_depth(f);
    std::vector<ParsedTrack> walked;
    {
        // The table of mobs serves the walks only: what follows holds the clips without it.
        const MobTable mobs = build_mob_table(f);
        walked = walk_composition(f, composition, t.sample_rate, mobs);
        if (!t.sample_rate_found) {
            // Pro Tools writes its slots at the video rate: the media tells the audio's rate,
            // and positions are counted at it.
            if (const auto rate = media_sample_rate(walked)) {
                // Set even when the media confirm 48000, so the rate no longer counts as a
                // default; the second walk is then spared.
                t.sample_rate_found = true;
                if (*rate != t.sample_rate) {
                    t.sample_rate = *rate;
                    // Clip positions are counts of samples, so a new rate means counting again:
                    // ten seconds are 480000 samples at 48000 but 441000 at 44100.
                    walked = walk_composition(f, composition, t.sample_rate, mobs);
                }
            }
        }
    }
    if (composition)
        if (auto checked = check_session_values(f, *composition, walked); !checked)
            return checked.error().context("Failed to open AAF: " + path);
    for (const auto& track : walked)
        ++(track.is_video ? t.video_track_count : t.audio_track_count);
    // Comes after the track counts and the final sample rate are in t, which is handed over here.
    nlohmann::json metadata = build_aaf_metadata(f, composition, walked, &t);

    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    char note[64];
    std::snprintf(note, sizeof note, "AAF file parsed in %.2f ms", ms);
    log::print_line(note);

    // Read before f is moved below, as `composition` points to one of its objects. The path is
    // stored instead of the pointer, and composition() looks it up again.
    composition_path = composition ? composition->path : std::string();
    essence_mob_of = std::move(resolution.essence_mob_of);
    essence_groups = std::move(resolution.essence_groups);
    tracks = std::move(walked);
    timing = std::move(t);
    aaf_metadata = std::move(metadata);
    file = std::move(f);
    return {};
}

// Null before a successful parse and for a file without a composition, so callers must test the
// result.
const AafObject* AafParser::composition() const {
    return file && !composition_path.empty() ? file->object(composition_path) : nullptr;
}

} // namespace weaver::aaf
