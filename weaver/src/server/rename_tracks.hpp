// POST /api/aaf/rename-tracks: a copy of an AAF whose audio tracks carry new names and whose
// start timecode may be moved, written for the import run, which imports and then deletes it.
#pragma once

#include "server/http.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace weaver::server {

struct RenameTracksRequest {
    std::string aaf_path;
    // Keys and names as sent, in the order sent (a later duplicate key replaces an earlier one).
    std::vector<std::pair<std::string, std::string>> track_renames;
    std::int64_t tc_shift_frames = 0;
    std::uint32_t tc_shift_fps = 0;
    std::optional<std::string> output_dir;
};

// The body as an object of the five fields or a list of them in that order (the last three may
// be left off); or the description of the fault followed by " at line L column C".
std::variant<RenameTracksRequest, std::string> read_rename_tracks_request(std::string_view body);

// A track index: an optional "+" and one or more ASCII digits (leading zeros allowed) whose
// value fits in 64 bits; nothing else.
std::optional<std::uint64_t> parse_track_index(std::string_view key);

// A version 4 UUID from the system's random source, in its 36-character form.
std::optional<std::string> random_uuid();

Response rename_tracks(const RenameTracksRequest& request);

} // namespace weaver::server
