/*
 * Locates ffmpeg and ffprobe, builds the argument list of each command, and runs two of them
 * itself. The builders only assemble text and start nothing. ffmpeg_trim and probe_duration pass
 * their Command to run_to_exit or run_and_capture and turn the outcome into a Result. Argument
 * order matters throughout, since ffmpeg applies a per-file option to the next file named after
 * it.
 */
#include "audio/ffmpeg.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <system_error>

namespace weaver::audio {
namespace {

// ffmpeg logs to standard error, which a child started by run_to_exit shares with the service, so
// the banner and routine messages are kept out of it.
const std::vector<std::string> leading = {"-hide_banner", "-loglevel", "error"};

Command command(const std::string& program, std::initializer_list<std::string> args) {
    Command c{program, leading};
    c.args.insert(c.args.end(), args);
    return c;
}

std::string find_tool(const std::filesystem::path& folder, const std::string& name) {
    std::error_code ec;
    // A copy in "bin" wins over one right beside the program. An entry that cannot be examined
    // sets ec and counts as absent instead of throwing.
    for (const auto& candidate : {folder / "bin" / name, folder / name})
        // Following links; what kind of entry it is does not matter here, the start will tell.
        if (std::filesystem::exists(candidate, ec))
            return candidate.string();
    return name;
}

// The running program's path as the system reports it; none when it cannot say.
std::optional<std::filesystem::path> program_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    return p;
}

} // namespace

ToolLocation find_ffmpeg_tools() {
    auto self = program_path();
    if (!self)
        return {"ffmpeg", "ffprobe"};
    auto folder = self->parent_path();
    // An empty folder would make the candidate a bare "ffmpeg", which is searched on PATH at the
    // start; "." makes it "./ffmpeg", a definite file.
    return find_ffmpeg_tools_in(folder.empty() ? std::filesystem::path(".") : folder);
}

ToolLocation find_ffmpeg_tools_in(const std::filesystem::path& program_folder) {
    return {find_tool(program_folder, "ffmpeg"), find_tool(program_folder, "ffprobe")};
}

std::string path_arg(const std::filesystem::path& path) {
    return common::utf8_lossy(path.native());
}

std::string seconds_arg(double seconds) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", seconds);
    return buf;
}

Command trim_command(const std::string& ffmpeg, const std::filesystem::path& in,
                     const std::filesystem::path& out, std::int64_t start_sample,
                     std::int64_t end_sample) {
    // end_sample is the first sample left out: 48000 to 96000 keeps 48000 samples. These still
    // carry their old timestamps, so asetpts shifts them to begin at zero.
    return command(ffmpeg, {"-y", "-i", path_arg(in), "-af",
                            "atrim=start_sample=" + std::to_string(start_sample) + ":end_sample=" +
                                std::to_string(end_sample) + ",asetpts=PTS-STARTPTS",
                            "-acodec", "pcm_s24le", path_arg(out)});
}

Command duration_command(const std::string& ffprobe, const std::filesystem::path& in) {
    // Leaves a bare number on standard output, without section lines or a "duration=" key, as
    // probe_duration needs for parsing.
    return command(ffprobe, {"-show_entries", "format=duration", "-of",
                             "default=noprint_wrappers=1:nokey=1", path_arg(in)});
}

Command concat_command(const std::string& ffmpeg, const std::vector<std::filesystem::path>& inputs,
                       const std::string& filter, const std::filesystem::path& out) {
    Command c = command(ffmpeg, {"-y"});
    // The filter refers to inputs by position, counted from 0, so the order of the paths must
    // match its labels.
    for (const auto& in : inputs) {
        c.args.push_back("-i");
        c.args.push_back(path_arg(in));
    }
    c.args.insert(c.args.end(), {"-filter_complex", filter, "-acodec", "pcm_s24le", path_arg(out)});
    return c;
}

Command raw_pcm_command(const std::string& ffmpeg, const std::filesystem::path& in,
                        const std::filesystem::path& out) {
    // The options before "-i" describe the input: headerless signed 24-bit mono at 48 kHz.
    return command(ffmpeg, {"-threads", "0", "-f", "s24le", "-ar", "48000", "-ac", "1", "-i",
                            path_arg(in), "-y", path_arg(out)});
}

Command playback_command(const std::string& ffmpeg, const std::string& in,
                         const std::filesystem::path& out) {
    return command(
        ffmpeg, {"-i", in, "-ar", "48000", "-ac", "1", "-sample_fmt", "s16", "-y", path_arg(out)});
}

Command external_media_command(const std::string& ffmpeg, const std::filesystem::path& in,
                               std::optional<double> start_seconds,
                               std::optional<double> length_seconds,
                               const std::filesystem::path& out) {
    Command c = command(ffmpeg, {"-threads", "0", "-y"});
    // "-ss" before "-i" seeks in the input, while "-t" after it limits the output: start 12.5 and
    // length 3 give "-ss 12.500000 -i in ... -t 3.000000 out".
    if (start_seconds)
        c.args.insert(c.args.end(), {"-ss", seconds_arg(*start_seconds)});
    c.args.insert(c.args.end(),
                  {"-i", path_arg(in), "-vn", "-acodec", "pcm_s24le", "-ar", "48000"});
    if (length_seconds)
        c.args.insert(c.args.end(), {"-t", seconds_arg(*length_seconds)});
    c.args.push_back(path_arg(out));
    return c;
}

Result<void> ffmpeg_trim(const std::string& ffmpeg, const std::filesystem::path& in,
                         const std::filesystem::path& out, std::int64_t start_sample,
                         std::int64_t end_sample, std::chrono::milliseconds time_limit) {
    auto status = run_to_exit(trim_command(ffmpeg, in, out, start_sample, end_sample), time_limit);
    if (!status)
        return status.error().context("Failed to run ffmpeg trim");
    // A child killed at the time limit has no exit code, so it is reported here and not by the
    // branch above.
    if (!status->success())
        return Error("ffmpeg trim failed for " + path_arg(in));
    return {};
}

Result<double> probe_duration(const std::string& ffprobe, const std::filesystem::path& in,
                              std::chrono::milliseconds time_limit) {
    auto run = run_and_capture(duration_command(ffprobe, in), time_limit);
    if (!run)
        return run.error().context("Failed to run ffprobe");
    const std::string text(common::trim(common::utf8_lossy(run->out), common::ascii_white_space));
    std::string_view digits = text;
    // from_chars does not accept a leading plus sign.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the whole text: "12.480000" gives 12.48, while "N/A" is refused. A run
    // that printed nothing arrives here as empty text and is refused too.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        return Error::bad_input("Failed to parse duration from ffprobe: '" + text + "'");
    return value;
}

} // namespace weaver::audio
