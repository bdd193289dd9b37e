// AafParser: one AAF file turned into the session that the rest of weaver works from —
// the composition's audio and video tracks with their clips in samples, the session timing,
// the session metadata, and which mobs lead to which essence-bearing mob.
#pragma once

#include "aaf/aaf_reader.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace weaver::aaf {

struct SessionTiming {
    std::string session_name;
    std::string composition_name = "Untitled";
    std::string timecode_start = "00:00:00:00";
    std::string creation_time;
    std::string last_modified;
    double timeline_fps = 25.0;
    std::int64_t timecode_start_frames = 0;
    double timecode_fps = 25.0;
    double edit_rate = 24.0;
    std::uint32_t sample_rate = 48000;
    std::uint32_t audio_track_count = 0;
    std::uint32_t video_track_count = 0;
    // Whether the start timecode is drop-frame (the timecode component's Drop flag).
    bool drop_frame = false;
};

struct ParsedClip {
    std::string name;
    std::string media_path;
    std::optional<std::string> mob_id;
    std::optional<std::vector<std::string>> merged_mob_ids;
    std::optional<std::vector<std::int64_t>> merged_overlaps;
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> merged_clip_ranges;
    std::optional<std::string> extracted_essence_path;
    std::int64_t timeline_start = 0;
    std::int64_t duration = 0;
    std::int64_t source_in = 0;
    std::int64_t source_out = 0;
    std::int64_t fade_in_length = 0;
    std::int64_t fade_out_length = 0;
    std::optional<std::map<std::string, std::string>> metadata;
    std::uint32_t channel_count = 1;
    std::uint32_t sample_rate = 48000;
};

struct ParsedTrack {
    std::string name;
    std::vector<ParsedClip> clips;
    std::optional<std::string> channel; // "left", "right" or "stereo"
    std::int32_t original_aaf_index = 0;
    std::uint32_t track_channels = 1;
    bool is_video = false;
};

class AafParser {
public:
    // Fails with "AAF file not found: {}" when nothing exists at the path.
    static Result<AafParser> create(std::string path);
    // Opens and parses the file; on failure the parser is unchanged.
    Result<void> parse();

    std::string path;
    std::vector<ParsedTrack> tracks;
    std::optional<SessionTiming> timing;
    std::optional<AafFile> file;
    // "tier_1", "tier_2", "tier_3" (an object; empty until parsed).
    nlohmann::json aaf_metadata = nlohmann::json::object();
    std::unordered_map<std::string, std::string> essence_mob_of;
    std::unordered_map<std::string, std::set<std::string>> essence_groups;
    // Storage path of the composition mob that every consumer (tracks, metadata, markers,
    // renaming, timecode shift) acts on; empty when there is none.
    std::string composition_path;
    const AafObject* composition() const;
};

// Start timecode, frame rates, sample rate, name and dates from the composition's slots.
SessionTiming session_timing(const AafFile& file, const AafObject* composition);

// The composition mob the session is built from, or none.
const AafObject* find_composition_mob(const AafFile& file);

// HH:MM:SS:FF at an integer rate; hours are not wrapped.
std::string frames_to_timecode(std::int64_t frames, std::int64_t fps);

// The timecode label of a frame count at a nominal integer rate: drop-frame labels (frame
// numbers skipped at each minute but every tenth) when the timecode is drop-frame at a
// multiple of 30 frames per second; always joined by ":".
std::string timecode_text(std::int64_t frames, std::int64_t fps, bool drop_frame);

// "YYYY-MM-DD hh:mm:ss" from an 8-byte AAF timestamp; empty when absent or short.
std::string timestamp_text(const AafObject& object, std::uint16_t pid);

} // namespace weaver::aaf
