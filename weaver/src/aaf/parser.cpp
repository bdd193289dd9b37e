#include "aaf/parser.hpp"

#include "aaf/composition.hpp"
#include "aaf/metadata.hpp"
#include "aaf/mob_resolver.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace weaver::aaf {
namespace {

// One timecode slot of the composition, as the session timing weighs it.
struct TimecodeEntry {
    std::int64_t fps = 0;
    std::optional<std::int64_t> start;
    double rate = 0.0; // the slot's edit rate when plausible as a frame rate, else 0
    bool drop = false;
};

bool close_to(double a, double b, double tolerance) {
    return std::fabs(a / b - 1.0) < tolerance;
}

// A property of a timecode segment, or of its first component when the segment lacks it.
const AafObject* timecode_holder(const AafFile& file, const AafObject& segment, std::uint16_t pid) {
    if (segment.has(pid))
        return &segment;
    const auto components = file.children(segment.path, "Components-");
    if (!components.empty() && components.front()->has(pid))
        return components.front();
    return nullptr;
}

std::uint32_t clamp_rate(double rate) {
    if (!(rate > 0))
        return 0;
    if (rate >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(rate);
}

} // namespace

SessionTiming session_timing(const AafFile& file, const AafObject* composition) {
    SessionTiming t;
    if (!composition) {
        t.session_name = t.composition_name;
        return t;
    }
    double slot_rate = 0.0;
    double video_rate = 0.0;
    std::optional<std::uint32_t> sample_rate;
    std::vector<TimecodeEntry> entries;
    for (const AafObject* slot : file.children(composition->path, "Slots-")) {
        const AafObject* segment = file.child(slot->path, "Segment-");
        if (!segment)
            continue;
        const double rate = slot->rational(0x4B01).value_or(0.0);
        switch (segment->data_kind()) {
        case DataKind::Sound:
        case DataKind::Picture:
            if (rate > 1000.0) {
                sample_rate = clamp_rate(rate);
            } else if (rate > 0) {
                slot_rate = rate;
                if (segment->data_kind() == DataKind::Picture)
                    video_rate = rate;
            }
            break;
        case DataKind::Timecode: {
            TimecodeEntry e;
            if (const AafObject* h = timecode_holder(file, *segment, 0x1502))
                e.fps = *h->uint(0x1502);
            if (const AafObject* h = timecode_holder(file, *segment, 0x1501))
                e.start = *h->int64(0x1501);
            if (const AafObject* h = timecode_holder(file, *segment, 0x1503)) {
                const AafProperty* drop = h->property(0x1503);
                e.drop = !drop->data.empty() && drop->data[0] != 0;
            }
            e.rate = rate > 0 && rate < 1000.0 ? rate : 0.0;
            entries.push_back(e);
            break;
        }
        case DataKind::Other:
            break;
        }
    }

    const double picture_rate = video_rate > 0 ? video_rate : slot_rate;
    auto matches_fps = [](const TimecodeEntry& e) {
        return e.fps != 0 && e.rate > 0 && close_to(e.rate, double(e.fps), 0.01);
    };
    const TimecodeEntry* chosen = nullptr;
    if (picture_rate > 0)
        for (const auto& e : entries)
            if (matches_fps(e) && close_to(e.rate, picture_rate, 0.02)) {
                chosen = &e;
                break;
            }
    if (!chosen)
        for (const auto& e : entries)
            if (matches_fps(e)) {
                chosen = &e;
                break;
            }

    if (chosen) {
        t.timeline_fps = chosen->rate;
    } else if (picture_rate > 0) {
        t.timeline_fps = picture_rate;
    } else {
        t.timeline_fps = 25.0;
        for (const auto& e : entries)
            if (e.fps != 0) {
                t.timeline_fps = double(e.fps);
                break;
            }
    }

    const TimecodeEntry* start = chosen && chosen->start ? chosen : nullptr;
    if (!start)
        for (const auto& e : entries)
            if (e.start) {
                start = &e;
                break;
            }
    if (start) {
        if (start->fps != 0 && start->rate > 0 && close_to(start->rate, double(start->fps), 0.01))
            t.timecode_fps = start->rate;
        else if (start->fps != 0)
            t.timecode_fps = double(start->fps);
        else if (start->rate > 0)
            t.timecode_fps = start->rate;
        else
            t.timecode_fps = 25.0;
        t.timecode_start_frames = *start->start;
        const std::int64_t fps = start->fps != 0 ? start->fps : std::llround(t.timecode_fps);
        t.drop_frame = start->drop;
        t.timecode_start = timecode_text(*start->start, fps, t.drop_frame);
    }

    if (const AafProperty* name = composition->property(0x4402))
        t.composition_name = utf16_to_string(name->data);
    t.session_name = t.composition_name;
    t.creation_time = timestamp_text(*composition, 0x4405);
    t.last_modified = timestamp_text(*composition, 0x4404);
    t.edit_rate = slot_rate > 0 ? slot_rate : 24.0;
    t.sample_rate = sample_rate.value_or(48000);
    return t;
}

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

std::string timecode_text(std::int64_t frames, std::int64_t fps, bool drop_frame) {
    if (drop_frame && fps > 0 && fps % 30 == 0 && frames > 0) {
        const std::int64_t dropped = fps / 15; // per minute: 2 at 30 fps, 4 at 60
        const std::int64_t per_ten_minutes = fps * 600 - dropped * 9;
        const std::int64_t per_minute = fps * 60 - dropped;
        const std::int64_t tens = frames / per_ten_minutes;
        const std::int64_t rest = frames % per_ten_minutes;
        frames += dropped * 9 * tens + (rest > dropped ? dropped * ((rest - dropped) / per_minute) : 0);
    }
    return frames_to_timecode(frames, fps);
}

std::string timestamp_text(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = object.property(pid);
    if (!p || p->data.size() < 8)
        return {};
    const auto& d = p->data;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", d[0] | (d[1] << 8), d[2], d[3], d[4], d[5], d[6]);
}

const AafObject* find_composition_mob(const AafFile& file) {
    std::vector<const AafObject*> candidates;
    for (const AafObject* mob : file.mobs())
        if (mob->class_code() == 0x35)
            candidates.push_back(mob);
    if (candidates.empty())
        return nullptr;
    if (candidates.size() == 1)
        return candidates.front();
    for (const AafObject* c : candidates)
        if (text_of(*c, 0x4408).find("TopLevel") != std::string::npos)
            return c;
    const AafObject* best = nullptr;
    std::size_t most = 0;
    for (const AafObject* c : candidates) {
        const std::size_t slots = file.children(c->path, "Slots-").size();
        if (!best || slots >= most) {
            best = c;
            most = slots;
        }
    }
    return best;
}

Result<AafParser> AafParser::create(std::string path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path), ec))
        return Error::not_found("AAF file not found: " + path);
    AafParser p;
    p.path = std::move(path);
    return p;
}

Result<void> AafParser::parse() {
    const auto started = std::chrono::steady_clock::now();
    auto opened = AafFile::open(path);
    if (!opened)
        return opened.error().context("Failed to open AAF: " + path);
    AafFile& f = *opened;

    MobResolution resolution = resolve_mobs(f);
    const AafObject* composition = find_composition_mob(f);
    SessionTiming t = session_timing(f, composition);
    std::vector<ParsedTrack> walked = walk_composition(f, composition, t.sample_rate);
    for (const auto& track : walked)
        ++(track.is_video ? t.video_track_count : t.audio_track_count);
    nlohmann::json metadata = build_aaf_metadata(f, composition, walked, &t);

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("AAF file parsed in %.2f ms\n", ms);
    std::fflush(stdout);

    composition_path = composition ? composition->path : std::string();
    essence_mob_of = std::move(resolution.essence_mob_of);
    essence_groups = std::move(resolution.essence_groups);
    tracks = std::move(walked);
    timing = std::move(t);
    aaf_metadata = std::move(metadata);
    file = std::move(f);
    return {};
}

const AafObject* AafParser::composition() const {
    return file && !composition_path.empty() ? file->object(composition_path) : nullptr;
}

} // namespace weaver::aaf
