/*
 * Finds the media files that source mobs point to and brings a copy of each into the output
 * folder. A first pass over the mobs picks at most one file per mob, settles its output name and
 * cut range, and files that name under the mob's id and related ids. The collected jobs then run,
 * converting, cutting or copying. A job that fails is logged and does not stop the others.
 * Locating goes from the locator's own path to fixed folders beside the AAF and last to a bounded
 * search.
 */
#include "essence/external.hpp"

#include "aaf/class_code.hpp"
#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "aaf/values.hpp"
#include "audio/ffmpeg.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "log.hpp"
#include "numeric.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace weaver::essence {
namespace {

constexpr std::string_view external_log_target = "weaver::essence";
// Five levels cover the AAF's own folder and four levels of folders below it.
constexpr int search_depth = 5;
constexpr std::array<std::string_view, 5> search_folders = {"Audio Files", "MXF_audio", "MXF",
                                                            "Media", "Audio"};

// Follows symbolic links and holds for folders as well as files; any failure of stat counts as
// absent.
bool path_exists(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

struct MediaJob {
    // Earliest start and latest end over the clips, in the clips' sample rate; unset means the
    // whole file is wanted.
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    std::filesystem::path source;
    std::filesystem::path output;
    bool is_mxf = false;
};

std::string lower_extension(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    if (ext.size() <= 1 || !common::is_valid_utf8(ext))
        return {};
    return common::ascii_lower(ext.substr(1));
}

// Conversion and cutting both write to a partial path and commit it to the output name only after
// success, so a failed attempt leaves nothing half-written under that name. An offset is stored
// after the commit, since it tells that the file begins at the range start and not at zero.
void run_job(const std::string& ffmpeg, const MediaJob& job, std::uint32_t rate,
             FileOffsets& offsets) {
    const auto partial = partial_path_for(job.output);
    const std::string out_text = path_text(job.output);
    if (job.is_mxf) {
        std::optional<double> start, length;
        if (job.range) {
            // Samples become seconds: a range of 96000 to 240000 at 48000 starts at 2.0 and lasts
            // 3.0.
            start = static_cast<double>(job.range->first) / rate;
            length = static_cast<double>(job.range->second - job.range->first) / rate;
        }
        auto status = audio::run_to_exit(
            audio::external_media_command(ffmpeg, job.source, start, length, partial));
        std::optional<Error> failure;
        if (!status)
            failure = status.error().context("Failed to run ffmpeg: " + ffmpeg);
        else if (!status->success())
            failure = Error("ffmpeg conversion failed for " + path_text(job.source));
        else if (auto done = commit_partial(partial, job.output); !done)
            failure = done.error();
        if (failure) {
            ::unlink(partial.c_str());
            log::warn(external_log_target,
                      "MXF->WAV failed for " + path_text(job.source) + ": " + failure->chain());
            return;
        }
        if (job.range)
            offsets[out_text] = job.range->first;
        return;
    }
    if (job.range) {
        // The clips count in their own rate; the cut counts in the file's.
        if (const auto file_rate = media_sample_rate(job.source)) {
            // With clips counted at 48000 and a file at 96000, the range 48000 to 96000 is cut as
            // 96000 to 192000.
            auto cut = cut_audio(ffmpeg, job.source, partial,
                                 rescale_samples(job.range->first, rate, *file_rate),
                                 rescale_samples(job.range->second, rate, *file_rate));
            if (cut)
                cut = commit_partial(partial, job.output);
            if (cut) {
                // The offset is kept in the clips' rate, though the cut was made in the file's.
                offsets[out_text] = job.range->first;
                return;
            }
            ::unlink(partial.c_str());
            log::warn(external_log_target,
                      "trim failed for " + path_text(job.source) + ": " + cut.error().chain());
        }
        // A file whose rate is unknown, or whose cut failed, is brought whole: positions into
        // it then stay the clips' own.
    }
    if (auto copied = copy_file_whole(job.source, job.output); !copied)
        log::warn(external_log_target,
                  "copy failed for " + path_text(job.source) + ": " + copied.error().message());
}

} // namespace

std::optional<std::filesystem::path> find_media_files(const std::filesystem::path& folder,
                                                      const std::string& name, int depth) {
    if (depth <= 0)
        return std::nullopt;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    // The increment reports through ec instead of throwing, so a folder whose listing fails midway
    // gives no match and a walk higher up goes on.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        const auto path = it->path();
        std::error_code sec;
        const auto status = std::filesystem::status(path, sec);
        if (sec)
            continue;
        if (std::filesystem::is_regular_file(status)) {
            if (path.filename().native() == name)
                return path;
        } else if (std::filesystem::is_directory(status)) {
            // The status follows symbolic links, so a link back to a parent folder is entered too;
            // the falling depth is what ends that recursion.
            if (auto found = find_media_files(path, name, depth - 1))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> locate_media(const std::string& locator,
                                                  const std::filesystem::path& aaf_folder) {
    const std::filesystem::path decoded = aaf::url_to_path(locator);
    if (decoded.empty())
        return std::nullopt;
    std::filesystem::path path = decoded;
    if (!path_exists(path)) {
        // A Mac volume name ahead of the real path: /Macintosh HD/Users/a/x.wav.
        std::vector<std::filesystem::path> parts(decoded.begin(), decoded.end());
        if (parts.size() > 2) {
            std::filesystem::path rest = "/";
            // Parts 0 and 1 are the root and the volume name, so the rebuilt path starts at part
            // 2: /Users/a/x.wav in the example.
            for (std::size_t i = 2; i < parts.size(); ++i)
                rest /= parts[i];
            if (path_exists(rest))
                path = rest;
        }
    }
    std::string text = path.string();
    // A backslash is an ordinary character in a POSIX path, so C:\Audio\x.wav would be one long
    // file name; what follows the last backslash is kept.
    if (const auto slash = text.rfind('\\'); slash != std::string::npos)
        path = text.substr(slash + 1);
    if (path_exists(path))
        return path;
    const std::filesystem::path name = path.filename();
    // The dot names exist in every folder and would match a folder instead of a media file.
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    if (path_exists(aaf_folder / name))
        return aaf_folder / name;
    for (const auto folder : search_folders)
        if (path_exists(aaf_folder / folder / name))
            return aaf_folder / folder / name;
    if (aaf_folder.empty())
        return std::nullopt;
    return find_media_files(aaf_folder, name.string(), search_depth);
}

std::optional<std::string> matched_clip_id(const std::string& mob_id,
                                           const std::set<std::string>& clip_ids) {
    if (clip_ids.empty())
        return std::nullopt;
    if (clip_ids.count(mob_id))
        return mob_id;
    if (mob_id.size() < 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : std::string_view(mob_id).substr(mob_id.size() - 8)) {
        const int digit = hex_digit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // For a suffix of 00000010 the order is 0000000f, 0000000e, 00000011, 00000012, and the first
    // one present wins. The arithmetic wraps at 32 bits, and the suffix is written in lower case,
    // so the set must hold lower-case ids for a neighbour to match.
    for (const std::int32_t step : {-1, -2, 1, 2}) {
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08x", value + static_cast<std::uint32_t>(step));
        std::string candidate = mob_id.substr(0, mob_id.size() - 8) + suffix;
        if (clip_ids.count(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::string external_output_name(const std::filesystem::path& source) {
    std::string stem = source.stem().string();
    if (stem.empty() || !common::is_valid_utf8(stem))
        stem = "unknown";
    std::string ext = lower_extension(source);
    if (ext == "mxf")
        ext = "wav";
    return "ext_" + safe_file_name(stem) + "." + ext;
}

Result<ExternalMedia> resolve_external_media(const ExternalRequest& request,
                                             const aaf::AafFile& file, NameRegistry& names) {
    std::error_code ec;
    std::filesystem::create_directories(request.out_dir, ec);
    if (ec)
        return Error(common::system_error_text(ec.value()), kind_of_errno(ec.value()));
    const std::filesystem::path aaf_folder = request.aaf_path.parent_path();

    ExternalMedia result;
    // Holds the path text of the sources already taken, so one file is brought in at most once.
    std::set<std::string> used;
    std::vector<MediaJob> jobs;
    for (const aaf::AafObject* mob : file.mobs()) {
        if (mob->class_code() != aaf::class_code::source_mob)
            continue;
        const aaf::AafProperty* id_property = mob->property(aaf::pid::mob_mob_id);
        if (!id_property)
            continue;
        const std::string id = aaf::hex_string(id_property->data);
        const aaf::AafObject* descriptor = aaf::essence_descriptor(file, *mob);
        if (!descriptor)
            continue;
        std::optional<std::filesystem::path> source;
        for (const aaf::AafObject* locator : file.children(descriptor->path, "Locator")) {
            const std::string url = aaf::text_of(*locator, aaf::pid::network_locator_url_string);
            if (url.empty())
                continue;
            auto found = locate_media(url, aaf_folder);
            if (!found || used.count(path_text(*found)))
                continue;
            if (!is_media_file(*found)) {
                log::warn(external_log_target,
                          "not audio or media, not copied: " + path_text(*found));
                continue;
            }
            source = std::move(found);
            break;
        }
        if (!source)
            continue;
        used.insert(path_text(*source));

        MediaJob job;
        job.source = *source;
        job.is_mxf = lower_extension(*source) == "mxf";
        job.output = request.out_dir / names.claim(external_output_name(*source));
        const auto match = matched_clip_id(id, request.clip_ids);
        if (request.trim && match) {
            if (const auto it = request.ranges.find(*match);
                it != request.ranges.end() && !it->second.empty()) {
                // One span covers all clips listed under the matched id: pairs 100-200, 150-400
                // and 50-80 give 50 to 400.
                std::int64_t first = it->second.front().first;
                std::int64_t end = it->second.front().second;
                for (const auto& [in, out] : it->second) {
                    first = std::min(first, in);
                    end = std::max(end, out);
                }
                // A negative start or an empty span leaves the range unset, and the file is then
                // brought whole.
                if (first >= 0 && end > first)
                    job.range = std::pair(first, end);
            }
        }
        const std::string out_text = path_text(job.output);
        // The same output is filed under the mob's own id, the ids of its group and the
        // neighbouring clip id that matched, so a lookup by any of them finds it.
        result.map[id] = out_text;
        if (const auto group = request.groups.find(id); group != request.groups.end())
            for (const auto& member : group->second)
                result.map[member] = out_text;
        if (match && *match != id)
            result.map[*match] = out_text;
        jobs.push_back(std::move(job));
    }
    if (jobs.empty())
        return result;

    // The jobs divide by this rate, so zero is replaced before the first one runs.
    const std::uint32_t rate = request.sample_rate == 0 ? 48000 : request.sample_rate;
    const auto tools = audio::find_ffmpeg_tools();
    for (const auto& job : jobs)
        if (job.is_mxf)
            run_job(tools.ffmpeg, job, rate, result.offsets);
    for (const auto& job : jobs)
        if (!job.is_mxf)
            run_job(tools.ffmpeg, job, rate, result.offsets);
    return result;
}

} // namespace weaver::essence
