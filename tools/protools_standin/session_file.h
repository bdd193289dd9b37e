// The session's JSON form (session files, templates, state dumps), the session text that
// ExportSessionInfoAsText answers, and the timecode arithmetic both need.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "edit_model.h"

namespace standin {

json clip_to_json(const Clip& c);

// Reads a JSON file; throws std::runtime_error naming the file on any failure.
json read_json_file(const std::filesystem::path& path);
// Writes through a temporary file renamed over the target, so a failed write loses nothing.
void write_json_file(const std::filesystem::path& path, const json& value);

// Frames per second of a timecode rate as GetSessionTimeCodeRate names it ("STCR_Fps25",
// "STCR_Fps2997Drop"); none for an unknown rate.
std::optional<double> fps_of_rate(const std::string& rate);
bool rate_is_drop(const std::string& rate);
// The rate name for a frame rate, e.g. 25 -> "STCR_Fps25", 29.97 drop -> "STCR_Fps2997Drop".
std::string rate_of_fps(double fps, bool drop);

// "HH:MM:SS:FF" (":" or ";" separators) to samples counted from 00:00:00:00; 0 when unreadable.
std::int64_t timecode_to_samples(const std::string& tc, int sample_rate, double fps);

// Real time of a label at its rate, in seconds from 00:00:00:00: its frame count divided by the
// true rate (29.97 is 30000/1001). Labels count frames at the nominal rate; with `drop` at 30
// or 60 the first 2 (or 4) numbers of every minute not a multiple of ten are skipped. None when
// the label is unreadable.
std::optional<double> timecode_real_seconds(const std::string& tc, double fps, bool drop);
// The label of the latest frame at the rate that starts at or before a real time.
std::string timecode_at_or_before(double seconds, double fps, bool drop);

} // namespace standin
