// Audio that the application cannot read directly, converted once by ffmpeg into a 48 kHz mono
// 16-bit WAV file in a cache folder and served from there afterwards.
#pragma once

#include "audio/process.hpp"
#include "error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace weaver::audio {

// The folder's name under the user's cache folder ($XDG_CACHE_HOME, else ~/.cache); without a
// home, "/tmp/tarvo_audio_cache-<uid>".
inline constexpr std::string_view audio_cache_folder_name = "tarvo_audio_cache";

// The conversion cache of the user running the service, created with mode 0700 when absent.
// Converted files are served from it to whoever asks, so a folder that another user owns or
// can write into is refused ("Cache folder ... is not the user's own").
Result<std::string> default_audio_cache_dir();

struct Conversion {
    std::string converted_path;
    bool already_supported = false; // the source is answered unchanged
};

// Whether the application reads files of this path's kind itself (by extension, any case).
bool is_supported_audio(std::string_view file_path);

// The cache file's name for a source path text: stem, "_", the first 8 hexadecimal digits of
// the MD5 of the path text, ".wav".
std::string cache_file_name(std::string_view file_path);
// The cache folder text joined with that name.
std::string cache_file_path(std::string_view cache_dir, std::string_view file_path);

// The path the application is to read for `file_path`. Errors (their messages are the answer
// texts): "File not found: {path}" (not_found), "Not a regular file: {path}" (invalid_path: a
// FIFO or device would hold ffmpeg), "Failed to create cache dir: {system}",
// "Failed to run ffmpeg: {system}", "ffmpeg conversion failed with exit code: Some(N)|None".
// The cache never holds a partial file: ffmpeg writes a temporary file beside the cache file,
// renamed over it only after a successful run. A cache file is reused only while it still
// carries the source's modification time, so a replaced source is converted again.
Result<Conversion> convert_for_playback(const std::string& file_path,
                                        std::optional<std::string> cache_dir,
                                        std::chrono::milliseconds time_limit = default_time_limit);

} // namespace weaver::audio
