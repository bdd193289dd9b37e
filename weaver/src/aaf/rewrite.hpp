// Copies of an AAF file with renamed audio tracks and a shifted start timecode, for the import
// run. The copy is written beside its final name and put in place only when every change has
// reached it, so a failed rewrite leaves nothing behind and the source is only ever read.
#pragma once

#include "aaf/aaf_reader.hpp"
#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weaver::aaf {

// New names of audio tracks by their zero-based position among the composition's sound slots.
using TrackRenames = std::map<std::uint64_t, std::string>;

// A sound slot of the composition the parser chooses: one audio track, in slot order.
struct SoundSlot {
    std::string path;          // storage path of the slot
    std::uint32_t slot_id = 0; // 0 when the slot has no slot ID
    // Absent when the slot has no name property: such a slot cannot be renamed, because the
    // rewrite changes values in place and never adds a property.
    std::optional<std::string> name;
};

// The audio tracks of the parser's composition; fails without a composition mob.
Result<std::vector<SoundSlot>> list_sound_slots(const AafFile& file);
Result<std::vector<SoundSlot>> list_sound_slots(const std::filesystem::path& path);

// The stored value of a slot name: UTF-16LE code units (characters beyond the basic plane as
// surrogate pairs) and one zero unit. Fails on text that is not UTF-8 and on a value longer
// than the 65,535 bytes its length field can give.
Result<std::vector<std::uint8_t>> encode_aaf_string(std::string_view text);

// A shift of `shift` frames counted at `shift_fps`, in the frames of a timecode running at
// `component_fps`: rounded to the nearest frame, halves away from zero, saturating. Unchanged
// when either rate is 0 or the two are equal.
std::int64_t convert_shift(std::int64_t shift, std::uint32_t shift_fps,
                           std::uint32_t component_fps);

struct RewriteRequest {
    TrackRenames renames;
    std::int64_t tc_shift_frames = 0; // 0: the start timecode stays
    std::uint32_t tc_shift_fps = 0;   // 0: the frames are each component's own
};

struct RewriteOutcome {
    std::uint32_t tracks_renamed = 0;
    // Indices asked to change whose slot has no name property, in ascending order.
    std::vector<std::uint64_t> tracks_skipped;
    std::uint32_t tc_components_shifted = 0;
};

// Which step failed, so that callers can word the failure of the shift apart.
enum class RewriteStep : std::uint8_t { rename, shift };
struct RewriteFailure {
    RewriteStep step;
    Error error;
};
using RewriteResult = common::BasicResult<RewriteOutcome, RewriteFailure>;

// Writes `output` (created or replaced) as a copy of `source` with the renames applied and,
// when the request carries a non-zero shift, the start of every timecode component of the
// composition moved. Indices and names are checked before anything is written; on any failure
// `output` is left as it was. Prints one "[aaf_writer] " line per changed slot and component.
RewriteResult rewrite_aaf_copy(const std::filesystem::path& source,
                               const std::filesystem::path& output, const RewriteRequest& request);

// The rename alone.
Result<RewriteOutcome> rename_tracks_in_aaf(const std::filesystem::path& source,
                                            const std::filesystem::path& output,
                                            const TrackRenames& renames);

// The shift alone, on the file at `path`, which is replaced whole or not at all; the count of
// components shifted.
Result<std::uint32_t> shift_start_timecode(const std::filesystem::path& path,
                                           std::int64_t shift_frames, std::uint32_t shift_fps);

} // namespace weaver::aaf
