/*
 * Runs one extraction from the AAF on disk to the finished session description. The parsed tracks
 * feed either the embedded stage or, when that finds nothing, the external one; both yield a map
 * from essence ids to files. The merge, the session builder and the optional trim then work from
 * that map in this order. One name registry and one set of file offsets pass through the stages,
 * so a later stage knows the names already taken and where each file starts. An error in parsing,
 * extraction or merging ends the run, while clips left without a file are just counted and
 * reported.
 */
#include "essence/extract.hpp"

#include "aaf/parser.hpp"
#include "essence/embedded.hpp"
#include "essence/external.hpp"
#include "essence/merge.hpp"
#include "essence/trim.hpp"
#include "log.hpp"
#include "json/session_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>

namespace weaver::essence {
namespace {

using nlohmann::json;

constexpr std::string_view extract_log_target = "weaver::essence";

// Follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes through a temporary file renamed over the final one; a failure leaves any earlier
// file as it was.
void write_session_data(const json& session, const std::filesystem::path& out_dir) {
    const auto final_path = out_dir / session_data_file;
    // For out/session_data.json this is out/.session_data.partial.json, in the same folder, so the
    // rename stays within one file system.
    const auto partial = partial_path_for(final_path);
    std::string text;
    try {
        // The replace handler puts a substitute character where a string is not valid UTF-8; the
        // strict default would throw on such a name.
        text = session.dump(2, ' ', false, json::error_handler_t::replace);
    } catch (const json::exception&) {
        return;
    }
    // O_NOFOLLOW makes the open fail if a symbolic link already sits under the partial's name.
    // Failures here are not reported: the file is an extra, and the caller still gets the session
    // itself.
    const int fd =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    bool ok = true;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes no bytes counts as a failure, or the loop would never end.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The close comes first in the expression so that it runs even after a failed write. It can
    // also report a write error of its own, which must keep the file from being renamed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || !commit_partial(partial, final_path))
        ::unlink(partial.c_str());
}

} // namespace

Result<json> run_extraction(const std::string& aaf_path, const std::filesystem::path& out_dir,
                            bool trim) {
    const auto started = std::chrono::steady_clock::now();
    auto since = [&] { return std::chrono::steady_clock::now() - started; };
    log::info(extract_log_target, "extract: opening " + aaf_path);

    auto parser = aaf::AafParser::create(aaf_path);
    if (!parser)
        return parser.error();
    if (auto parsed = parser->parse(); !parsed)
        return parsed.error();
    // Counted for the log line only; the totals in the answer are counted again from the finished
    // session.
    std::size_t clip_count = 0;
    for (const auto& track : parser->tracks)
        clip_count += track.clips.size();
    log::info(
        extract_log_target,
        "extract: parsed " + std::to_string(parser->tracks.size()) + " tracks, " +
            std::to_string(clip_count) + " clips in " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(since()).count()) +
            "ms");
    if (!parser->file)
        return Error("Reader not initialized");

    // Shared by the merge and trim stages as well, so that no new file takes the name of one made
    // earlier in this run.
    NameRegistry names;
    FileOffsets offsets;
    auto embedded = extract_embedded_essence(aaf_path, *parser->file, out_dir);
    if (!embedded)
        return embedded.error();
    EssenceMap map = std::move(*embedded);
    // External media is looked for only when the embedded stage gave nothing at all; one embedded
    // file is enough to skip it.
    if (!map.empty()) {
        // Several ids may point at one file. The set reduces them to one claim per name, since
        // claiming a.wav twice would also use up a_2.wav.
        std::set<std::string> written;
        for (const auto& [id, path] : map)
            written.insert(std::filesystem::path(path).filename().string());
        for (const auto& name : written)
            names.claim(name);
        log::info(extract_log_target,
                  "extract: embedded essence -> " + std::to_string(map.size()) + " files");
    } else {
        log::info(extract_log_target, "extract: no embedded essence; resolving external media");
        ExternalRequest request;
        request.aaf_path = aaf_path;
        request.out_dir = out_dir;
        request.trim = trim;
        // Without timing in the AAF, 48000 stands in as the session rate.
        request.sample_rate = parser->timing ? parser->timing->sample_rate : 48000;
        for (const auto& [key, members] : parser->essence_groups) {
            auto& group = request.groups[key.hex()];
            for (const auto& m : members)
                group.insert(m.hex());
        }
        // Clips without a mob id ask for nothing. When trimming, each clip adds its own range: two
        // clips of one id using 0 to 100 and 50 to 200 leave both pairs under that id.
        for (const auto& track : parser->tracks)
            for (const auto& clip : track.clips)
                if (clip.mob_id) {
                    const std::string id = clip.mob_id->hex();
                    request.clip_ids.insert(id);
                    if (trim)
                        request.ranges[id].emplace_back(clip.source_in, clip.source_out);
                }
        auto external = resolve_external_media(request, *parser->file, names);
        if (!external)
            return external.error();
        map = std::move(external->map);
        offsets = std::move(external->offsets);
        log::info(extract_log_target,
                  "extract: external media -> " + std::to_string(map.size()) + " files");
    }

    // Must come before the session is built, which reads the parser and the map that are handed
    // over here.
    auto merged = merge_overlapping_clips(parser->tracks, map, parser->essence_mob_of,
                                          parser->essence_groups, out_dir, offsets, names);
    if (!merged)
        return merged.error();
    for (const auto& warning : merged->warnings)
        log::warn(extract_log_target, "extract: " + warning);

    const std::string folder_text = path_text(out_dir);
    json session = build_session_json(*parser, &map, &folder_text);

    if (trim) {
        log::info(extract_log_target, "extract: trimming clips");
        const auto trimmed = trim_clips(session, out_dir, offsets, names);
        log::info(extract_log_target,
                  "extract: trimmed " + std::to_string(trimmed.size()) + " clips");
        if (!trimmed.empty())
            update_session_after_trim(session, trimmed);
        // Comes after the trim results are in the session, and before it is written, so the file
        // holds the rebased offsets. The other branch rebases too, as offsets matter without
        // trimming.
        rebase_import_offsets(session, offsets);
        if (!trimmed.empty())
            write_session_data(session, out_dir);
    } else {
        rebase_import_offsets(session, offsets);
    }

    std::uint64_t total = 0, without = 0;
    if (const auto tracks = session.find("tracks"); tracks != session.end() && tracks->is_array())
        for (const auto& track : *tracks) {
            // The contains test has to come first: on a const json object, operator[] with a
            // missing key is undefined.
            if (!track.is_object() || !track.contains("clips") || !track["clips"].is_array())
                continue;
            for (const auto& clip : track["clips"]) {
                ++total;
                // A path in the session is not enough; the file must be there now. With 10 clips
                // of which 3 fail this, the warning reads 3/10 and the last log line says 7 with
                // essence.
                const bool has =
                    clip.is_object() && clip.contains("extracted_essence_path") &&
                    clip["extracted_essence_path"].is_string() &&
                    !clip["extracted_essence_path"].get_ref<const std::string&>().empty() &&
                    exists(clip["extracted_essence_path"].get<std::string>());
                if (!has)
                    ++without;
            }
        }
    if (without > 0)
        log::warn(extract_log_target, "extract: " + std::to_string(without) + "/" +
                                          std::to_string(total) +
                                          " clips have no extracted essence file");
    // Added after session_data.json was written, so these counts are in the answer but not in that
    // file.
    session["extraction_warnings"] = json{{"total_clips", total},
                                          {"clips_without_essence", without},
                                          {"silent_pieces", merged->silent_pieces},
                                          {"messages", merged->warnings}};
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(since()).count());
    log::info(extract_log_target, "extract: done in " + std::string(seconds) + "s — " +
                                      std::to_string(total) + " clips, " +
                                      std::to_string(total - without) + " with essence");
    return session;
}

} // namespace weaver::essence
