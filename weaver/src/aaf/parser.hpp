// AafParser: one AAF file turned into the session that the rest of weaver works from —
// the composition's audio and video tracks with their clips in samples, the session timing,
// the session metadata, and which mobs lead to which essence-bearing mob.
#pragma once

#include "aaf/aaf_reader.hpp"
#include "aaf/clip_metadata.hpp"
#include "aaf/mob_id.hpp"
#include "aaf/rare.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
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
    // The same rate as stored (30000/1001 rather than its rounded real).
    Rational timeline_rate{25, 1};
    std::int64_t timecode_start_frames = 0;
    double timecode_fps = 25.0;
    Rational timecode_rate{25, 1};
    double edit_rate = 24.0;
    std::uint32_t sample_rate = 48000;
    // Whether a slot's edit rate or the media of the clips gave the sample rate (48000 is only
    // the default otherwise).
    bool sample_rate_found = false;
    std::uint32_t audio_track_count = 0;
    std::uint32_t video_track_count = 0;
    // Whether the start timecode is drop-frame (the timecode component's Drop flag).
    bool drop_frame = false;
    // Bits per sample of the session's audio media (audio_bit_depth).
    std::uint32_t bit_depth = 24;
};

// A position or length: a count of samples at the session sample rate.
using SampleCount = std::int64_t;

struct ParsedClip {
    std::string name;
    // The media file's path (from the locator of the file source mob the clip's own slot
    // reference leads to), else the mob's name.
    std::string media_path;
    // The clip's essence is stored inside the AAF file.
    bool embedded_essence = false;
    // The locator URL of the clip's media file, as stored; none when no locator names one.
    std::optional<std::string> media_url;
    // The source mob whose essence the clip plays (through sub-clips and master clips), and
    // the audio sampling rate its descriptor gives.
    std::optional<MobId> media_mob_id;
    std::optional<std::uint32_t> media_sample_rate;
    std::optional<MobId> mob_id;
    // Set for the few clips joined from several and for essence already extracted.
    Rare<std::vector<MobId>> merged_mob_ids;
    Rare<std::vector<std::int64_t>> merged_overlaps;
    Rare<std::vector<std::pair<std::int64_t, std::int64_t>>> merged_clip_ranges;
    Rare<std::string> extracted_essence_path;
    SampleCount timeline_start = 0;
    SampleCount duration = 0;
    SampleCount source_in = 0;
    SampleCount source_out = 0;
    SampleCount fade_in_length = 0;
    SampleCount fade_out_length = 0;
    // The metadata of the clip's mob, shared with every other clip of that mob.
    std::shared_ptr<const ClipMetadata> metadata;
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
    std::unordered_map<MobId, MobId> essence_mob_of;
    std::unordered_map<MobId, MobList> essence_groups;
    // Storage path of the composition mob that every consumer (tracks, metadata, markers,
    // renaming, timecode shift) acts on; empty when there is none.
    std::string composition_path;
    const AafObject* composition() const;
};

// Start timecode, frame rates, sample rate, name and dates from the composition's slots.
// Fails when the start timecode is negative or beyond a day.
Result<SessionTiming> session_timing(const AafFile& file, const AafObject* composition);

// The rate of the audio the clips of the audio tracks play: the most common audio sampling
// rate of their media, the higher on a tie; none when no clip's media gives one.
std::optional<std::uint32_t> media_sample_rate(const std::vector<ParsedTrack>& tracks);

// The values of the composition that no real session has: a negative length, start or
// position of one of its components, or a clip that starts or lasts less than nothing.
Result<void> check_session_values(const AafFile& file, const AafObject& composition,
                                  const std::vector<ParsedTrack>& tracks);

// The usage code of a top-level composition: a 16-byte identifier, as stored (the usage codes
// of sub-clips, adjusted clips, lower-level compositions and templates differ in byte 7).
inline constexpr std::array<std::uint8_t, 16> usage_top_level = {
    0x02, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x00, 0x07, 0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x01};

// The composition mob the session is built from: the top-level one (or, when the file marks
// none as such, any composition), the one with the most slots among several, the later one
// on a tie; none without compositions.
const AafObject* find_composition_mob(const AafFile& file);

// HH:MM:SS:FF at an integer rate; hours are not wrapped.
std::string frames_to_timecode(std::int64_t frames, std::int64_t fps);

// The real rate of a timecode counted at `fps` frames a second: 30000/1001 (60000/1001, ...)
// when it is drop-frame at a multiple of 30, else `fps` itself.
Rational timecode_frame_rate(std::int64_t fps, bool drop_frame);

// The timecode label of a frame count at a nominal integer rate: drop-frame labels (frame
// numbers skipped at each minute but every tenth) when the timecode is drop-frame at a
// multiple of 30 frames per second; always joined by ":".
std::string timecode_text(std::int64_t frames, std::int64_t fps, bool drop_frame);

} // namespace weaver::aaf
