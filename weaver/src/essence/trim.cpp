/*
 * Cuts the audio file of each eligible clip in a session description down to the samples the clip
 * plays, then rewrites the description to match. trim_clips only reads the JSON: it first collects
 * jobs, then cuts them and returns the new files keyed by track and clip index.
 * update_session_after_trim applies that map, so the tracks and clips must keep their order in
 * between. rebase_import_offsets comes last, since it skips clips marked as trimmed and changes
 * the very offsets that trim_clips reads.
 */
#include "essence/trim.hpp"

#include "audio/ffmpeg.hpp"
#include "common/utf8.hpp"
#include "log.hpp"
#include "numeric.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace weaver::essence {
namespace {

using nlohmann::json;

constexpr std::string_view trim_log_target = "weaver::essence";
// In samples at the session rate: a file whose length differs from the clip's by no more than this
// counts as already holding just the clip.
constexpr std::int64_t match_tolerance = 100;

// One cut still to be made. The offset and duration are in samples at the session rate, not the
// file's; they are converted just before the cut.
struct TrimJob {
    std::size_t track = 0;
    std::size_t clip = 0;
    std::filesystem::path input;
    std::filesystem::path output;
    std::int64_t offset = 0;
    std::int64_t duration = 0;
};

std::optional<std::int64_t> integer(const json& v) {
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    return std::nullopt;
}

const json* member(const json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Falls back to 48000 when the description has no rate, or one that is not a positive integer.
std::uint32_t session_rate(const json& session) {
    if (const json* info = member(session, "session_info"))
        if (const json* rate = member(*info, "sample_rate"))
            if (auto v = integer(*rate); v && *v > 0)
                return static_cast<std::uint32_t>(*v);
    return 48000;
}

} // namespace

TrimmedFiles trim_clips(const json& session, const std::filesystem::path& out_dir,
                        const FileOffsets& offsets, NameRegistry& names) {
    TrimmedFiles trimmed;
    const json* tracks = member(session, "tracks");
    if (!tracks || !tracks->is_array())
        return trimmed;
    const std::uint32_t rate = session_rate(session);

    std::vector<TrimJob> jobs;
    for (std::size_t t = 0; t < tracks->size(); ++t) {
        const json* clips = member((*tracks)[t], "clips");
        if (!clips || !clips->is_array())
            continue;
        for (std::size_t c = 0; c < clips->size(); ++c) {
            const json& clip = (*clips)[c];
            if (!clip.is_object() || clip.empty())
                continue;
            // A clip of two or more merged pieces already has a file joined from the used parts,
            // so its source offset does not apply to that file.
            if (const json* merged = member(clip, "merged_mob_ids");
                merged && merged->is_array() && merged->size() >= 2)
                continue;
            const json* file = member(clip, "extracted_essence_file");
            if (!file || !file->is_string() || file->get_ref<const std::string&>().empty() ||
                file->get_ref<const std::string&>().rfind("merged_", 0) == 0)
                continue;
            const json* path = member(clip, "extracted_essence_path");
            if (!path || !path->is_string() || !is_file(path->get<std::string>()))
                continue;
            const json* duration = member(clip, "duration_samples");
            const auto samples = duration ? integer(*duration) : std::nullopt;
            if (!samples || *samples <= 0)
                continue;
            TrimJob job{t, c, path->get<std::string>(), {}, 0, *samples};
            // The import offset is used only when it is positive. A missing or zero one falls
            // through to the source position in seconds: 2.5 s at 48000 gives 120000 samples. With
            // neither, the cut starts at 0.
            std::optional<std::int64_t> offset;
            if (const json* import = member(clip, "pro_tools_import"))
                if (const json* s = member(*import, "source_offset_samples"))
                    if (auto v = integer(*s); v && *v > 0)
                        offset = v;
            if (!offset)
                if (const json* seconds = member(clip, "original_source_in_seconds");
                    seconds && seconds->is_number())
                    offset = saturate_i64(std::trunc(seconds->get<double>() * rate));
            job.offset = offset.value_or(0);
            // The description counts from the start of the full source, but this file begins at
            // cut->second. An offset of 100000 in a file cut at 96000 becomes 4000; one before the
            // cut becomes 0.
            if (const auto cut = offsets.find(path->get<std::string>()); cut != offsets.end())
                job.offset = std::max<std::int64_t>(0, job.offset - cut->second);
            // The stem becomes part of a name that is later written into the JSON, so one that is
            // not valid UTF-8 is replaced. Clip 3 of track 0 using "kick.wav" gets
            // "kick_t0c3.wav", unless the registry has handed that out already.
            std::string stem = job.input.stem().string();
            if (stem.empty() || !common::is_valid_utf8(stem))
                stem = "clip";
            job.output = out_dir / names.claim(stem + "_t" + std::to_string(t) + "c" +
                                               std::to_string(c) + ".wav");
            jobs.push_back(std::move(job));
        }
    }
    if (jobs.empty())
        return trimmed;

    const auto tools = audio::find_ffmpeg_tools();
    for (const auto& job : jobs) {
        // Checked again because the file may have gone since the jobs were collected.
        if (!is_file(job.input.string()))
            continue;
        const auto format = media_format(job.input);
        // When the header cannot be read, the file is assumed to run at the session rate and the
        // positions pass through unconverted.
        const std::uint32_t file_rate = format ? format->sample_rate : rate;
        if (job.offset <= 0) {
            // A file that already holds just the clip needs no cut. Its length comes from the
            // header weaver wrote; ffprobe is asked only about what the sound-file reader cannot
            // open.
            std::int64_t length = 0;
            if (format) {
                length = rescale_samples(format->frames, format->sample_rate, rate);
            } else {
                auto seconds = audio::probe_duration(tools.ffprobe, job.input);
                if (!seconds)
                    continue;
                length = saturate_i64(std::trunc(*seconds * rate));
            }
            // Lengths are compared at the session rate. For a 48000-sample clip, a file of 47950
            // samples is left alone, while one of 96000 is cut.
            if (std::llabs(length - job.duration) <= match_tolerance)
                continue;
        }
        const auto partial = partial_path_for(job.output);
        // Start and end are each converted from their session position, rather than start and
        // length, so the rounding of one does not shift the other. At a session rate of 48000 and
        // a file rate of 44100, samples 48000 to 96000 become 44100 to 88200.
        auto cut = cut_audio(tools.ffmpeg, job.input, partial,
                             rescale_samples(job.offset, rate, file_rate),
                             rescale_samples(job.offset + job.duration, rate, file_rate));
        if (cut)
            cut = commit_partial(partial, job.output);
        if (!cut) {
            ::unlink(partial.c_str());
            log::warn(trim_log_target, "trim failed for " + path_text(job.input) + " (t" +
                                           std::to_string(job.track) + "c" +
                                           std::to_string(job.clip) + "): " + cut.error().chain());
            continue;
        }
        // Only committed files enter the map, so a clip missing from it still points at its
        // earlier file.
        trimmed[{job.track, job.clip}] = job.output;
    }
    return trimmed;
}

void update_session_after_trim(json& session, const TrimmedFiles& trimmed) {
    if (!session.is_object())
        return;
    if (auto tracks = session.find("tracks"); tracks != session.end() && tracks->is_array()) {
        for (const auto& [at, path] : trimmed) {
            // The indices come from trim_clips, but each is checked against the document as it is
            // now; an entry that no longer fits is passed over.
            const auto [t, c] = at;
            if (t >= tracks->size() || !(*tracks)[t].is_object())
                continue;
            auto clips = (*tracks)[t].find("clips");
            if (clips == (*tracks)[t].end() || !clips->is_array() || c >= clips->size() ||
                !(*clips)[c].is_object())
                continue;
            json& clip = (*clips)[c];
            const std::string name = path.filename().string();
            clip["extracted_essence_path"] = path_text(path);
            clip["extracted_essence_file"] = common::is_valid_utf8(name) ? name : std::string();
            clip["is_trimmed"] = true;
            // The new file starts at the clip's first sample, so the old source offset would skip
            // into it a second time. It becomes 0 and the whole file is to be imported.
            if (auto import = clip.find("pro_tools_import");
                import != clip.end() && import->is_object()) {
                (*import)["source_offset_samples"] = 0;
                (*import)["import_full_file"] = true;
            }
        }
    }
    if (auto summary = session.find("summary"); summary != session.end() && summary->is_object())
        (*summary)["all_files_trimmed"] = true;
    if (auto info = session.find("session_info"); info != session.end() && info->is_object())
        (*info)["trimmed_audio_files"] = true;
}

// Each call subtracts the file offsets from what the document holds, so it must run once only. Run
// before trim_clips, it would have the same offset taken off twice.
void rebase_import_offsets(json& session, const FileOffsets& offsets) {
    if (offsets.empty())
        return;
    const json* tracks = member(session, "tracks");
    if (!tracks || !tracks->is_array())
        return;
    for (auto& track : session["tracks"]) {
        if (!track.is_object() || !track.contains("clips") || !track["clips"].is_array())
            continue;
        for (auto& clip : track["clips"]) {
            // A trimmed clip already starts at sample 0 of its own file and needs no rebasing.
            if (!clip.is_object() || clip.value("is_trimmed", false))
                continue;
            const json* path = member(clip, "extracted_essence_path");
            if (!path || !path->is_string())
                continue;
            const auto cut = offsets.find(path->get<std::string>());
            if (cut == offsets.end())
                continue;
            auto import = clip.find("pro_tools_import");
            if (import == clip.end() || !import->is_object())
                continue;
            // An import offset of 100000 into a file cut at 96000 becomes 4000; a position before
            // the cut becomes 0.
            if (auto v = integer((*import)["source_offset_samples"]))
                (*import)["source_offset_samples"] = std::max<std::int64_t>(0, *v - cut->second);
        }
    }
}

} // namespace weaver::essence
