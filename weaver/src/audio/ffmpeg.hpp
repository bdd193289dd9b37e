// Where the service finds ffmpeg and ffprobe, the exact argument list of every command it runs
// through them, and the runs whose outcome this layer judges itself (trim, duration).
#pragma once

#include "audio/process.hpp"
#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace weaver::audio {

struct ToolLocation {
    std::string ffmpeg;  // a full path, or the bare name "ffmpeg" to be found on PATH
    std::string ffprobe; // likewise "ffprobe"
};

// For each tool: "bin/<tool>" beside the running program, else "<tool>" beside it, else the
// bare name. Looked up afresh on every call, so a tool placed while the service runs is seen.
ToolLocation find_ffmpeg_tools();
// The same look-up from a given program folder.
ToolLocation find_ffmpeg_tools_in(const std::filesystem::path& program_folder);

// A path as a child's argument: its bytes read as UTF-8, each invalid sequence as U+FFFD.
std::string path_arg(const std::filesystem::path& path);

// Seconds with exactly six digits after the point: 12.5 gives "12.500000".
std::string seconds_arg(double seconds);

// The commands, each beginning with the common "-hide_banner -loglevel error".
Command trim_command(const std::string& ffmpeg, const std::filesystem::path& in,
                     const std::filesystem::path& out, std::int64_t start_sample,
                     std::int64_t end_sample);
Command duration_command(const std::string& ffprobe, const std::filesystem::path& in);
Command concat_command(const std::string& ffmpeg, const std::vector<std::filesystem::path>& inputs,
                       const std::string& filter, const std::filesystem::path& out);
Command raw_pcm_command(const std::string& ffmpeg, const std::filesystem::path& in,
                        const std::filesystem::path& out);
Command playback_command(const std::string& ffmpeg, const std::string& in,
                         const std::filesystem::path& out);
Command external_media_command(const std::string& ffmpeg, const std::filesystem::path& in,
                               std::optional<double> start_seconds,
                               std::optional<double> length_seconds,
                               const std::filesystem::path& out);

// Cuts samples [start, end) of the input into a signed 24-bit PCM WAV file.
// Errors: "Failed to run ffmpeg trim" (cause: the system's text), "ffmpeg trim failed for {in}".
Result<void> ffmpeg_trim(const std::string& ffmpeg, const std::filesystem::path& in,
                         const std::filesystem::path& out, std::int64_t start_sample,
                         std::int64_t end_sample,
                         std::chrono::milliseconds time_limit = default_time_limit);

// The file's duration in seconds as ffprobe reports it.
// Errors: "Failed to run ffprobe" (cause: the system's text),
// "Failed to parse duration from ffprobe: '{text}'".
Result<double> probe_duration(const std::string& ffprobe, const std::filesystem::path& in,
                              std::chrono::milliseconds time_limit = default_time_limit);

} // namespace weaver::audio
