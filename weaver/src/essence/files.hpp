// File-level helpers of the extraction: safe and unique output names, which outside files may
// be brought into an output folder at all, copies that never leave a partial file under the
// final name, and the sample rate a media file declares.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace weaver::essence {

// The path's bytes as UTF-8, each invalid sequence as U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Every character kept when it is a letter or digit in the Unicode sense or one of "-", "."
// and "_"; every other character (an invalid byte included) becomes one "_".
std::string safe_file_name(std::string_view text);

// The names handed out in one output folder during one run. Two different things never get
// the same name: a name already taken gets "_2", "_3", ... before its extension.
class NameRegistry {
public:
    std::string claim(const std::string& name);

private:
    std::set<std::string> taken_;
};

// Whether a file is audio or media that an extraction may copy: a regular file whose
// extension names an audio or media container and whose first bytes are that kind of
// container. Locators of an outside AAF can name any file on the machine; only such files
// are ever brought into an output folder.
bool is_media_file(const std::filesystem::path& path);

// Writes all of `data` to `fd`, going on after interruptions and short writes.
Result<void> write_all(int fd, const std::uint8_t* data, std::size_t size);

// Copies `from` to `to` through a hidden temporary file beside `to`, renamed over it only
// when the copy is complete. Fails with the system's text.
Result<void> copy_file_whole(const std::filesystem::path& from, const std::filesystem::path& to);

// The hidden name beside `final_path` under which a tool writes before the rename; it keeps
// the final extension so that the tool picks the same format.
std::filesystem::path partial_path_for(const std::filesystem::path& final_path);

// Renames a finished partial file over its final name; removes it when that fails.
Result<void> commit_partial(const std::filesystem::path& partial,
                            const std::filesystem::path& final_path);

// Cuts sample frames [start, end) of a media file into a signed 24-bit PCM WAV at `out`. Files
// of integer PCM that the sound-file reader opens are cut in this process; anything else goes
// through ffmpeg (`audio::ffmpeg_trim`, whose errors it gives). A range past the file's end
// stops at the end.
Result<void> cut_audio(const std::string& ffmpeg, const std::filesystem::path& in,
                       const std::filesystem::path& out, std::int64_t start, std::int64_t end);

// What a media file's header declares (WAV, AIFF and whatever else the sound-file reader
// knows): its sample rate and its length in sample frames at that rate.
struct MediaFormat {
    std::uint32_t sample_rate = 0;
    std::int64_t frames = 0;
};

// The header of a regular media file; none when it cannot be read or declares no rate.
std::optional<MediaFormat> media_format(const std::filesystem::path& path);

// The sample rate of `media_format`.
std::optional<std::uint32_t> media_sample_rate(const std::filesystem::path& path);

// A sample position counted at rate `from` expressed at rate `to`, rounded to the nearest.
std::int64_t rescale_samples(std::int64_t position, std::uint32_t from, std::uint32_t to);

// Where an extracted file starts in its source, in the samples of the clips that use it:
// files cut from a longer source at their range start. Positions into such a file are the
// clips' positions less this offset. Keyed by the file's path text.
using FileOffsets = std::map<std::string, std::int64_t>;

} // namespace weaver::essence
