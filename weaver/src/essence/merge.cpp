/*
 * Turns clips that the parser built from several source pieces into one WAV file per clip.
 * merge_overlapping_clips resolves each piece to a file through merge_source, works out its start
 * and length in seconds, and has ffmpeg run the graph that merge_filter builds. Pieces and input
 * files are separate lists linked by MergePiece::input, because a piece without a file adds
 * silence but no input. The clip's path and the report change only once the finished file has its
 * final name; after a failed join the clip stays as it was and the loop goes on.
 */
#include "essence/merge.hpp"

#include "audio/ffmpeg.hpp"
#include "common/text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace weaver::essence {
namespace {

// None when the file cannot be examined; choose then passes over that candidate instead of
// treating it as empty.
std::optional<std::int64_t> size_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

// One pass keeps two winners: the smallest file of at least `needed` bytes, and the largest
// non-empty one as a fallback. With needed = 144044 and sizes 100000, 150000 and 900000 the 150000
// file wins; without the last two, the 100000 file does. Strict comparisons let the earlier of two
// equal files win.
std::optional<std::string> choose(const std::vector<std::string>& candidates, std::int64_t needed) {
    std::optional<std::string> best_fit, largest;
    std::int64_t best_fit_size = 0, largest_size = 0;
    for (const auto& c : candidates) {
        const auto size = size_of(c);
        if (!size)
            continue;
        if (*size >= needed && (!best_fit || *size < best_fit_size)) {
            best_fit = c;
            best_fit_size = *size;
        }
        if (*size > 0 && (!largest || *size > largest_size)) {
            largest = c;
            largest_size = *size;
        }
    }
    return best_fit ? best_fit : largest;
}

std::string fixed6(double seconds) {
    return audio::seconds_arg(seconds);
}

} // namespace

std::string merge_filter(const std::vector<MergePiece>& pieces, std::uint32_t sample_rate) {
    std::string graph, join;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto& p = pieces[k];
        const std::string label = "[a" + std::to_string(k) + "]";
        // Piece k gets the label [ak], whichever input it reads. With pieces file, silence, file,
        // the inputs are 0 and 1 but the labels are [a0], [a1] and [a2]. The asetpts step restarts
        // each cut at time zero, which concat needs to place it directly after the piece before.
        if (p.input)
            graph += "[" + std::to_string(*p.input) + ":a]atrim=start=" + fixed6(p.start) +
                     ":duration=" + fixed6(p.duration) + ",asetpts=PTS-STARTPTS" + label;
        else
            graph +=
                "aevalsrc=0:s=" + std::to_string(sample_rate) + ":d=" + fixed6(p.duration) + label;
        graph += ";";
        join += label;
    }
    return graph + join + "concat=n=" + std::to_string(pieces.size()) + ":v=0:a=1";
}

std::optional<std::string> merge_source(const std::string& id, std::int64_t needed_size,
                                        const EssenceMap& map, const MobAliases& aliases,
                                        const MobGroupsById& groups) {
    // A direct hit or an alias hit is returned without looking at the size; needed_size matters
    // only when groups or prefixes give candidates.
    if (const auto it = map.find(id); it != map.end())
        return it->second;
    const auto mob = aaf::MobId::parse(id);
    if (mob) {
        if (const auto alias = aliases.find(*mob); alias != aliases.end())
            if (const auto it = map.find(alias->second.hex()); it != map.end())
                return it->second;
    }
    std::vector<std::string> candidates;
    if (mob)
        for (const auto& [key, members] : groups)
            if (std::ranges::find(members, *mob) != members.end())
                for (const auto& member : members)
                    if (const auto it = map.find(member.hex()); it != map.end())
                        candidates.push_back(it->second);
    // The prefix comparison is a last resort, used only when no group member has a file. Both ids
    // must have 40 characters for it to count as a match.
    if (candidates.empty() && id.size() >= 40)
        for (const auto& [key, path] : map)
            if (key.size() >= 40 && key.compare(0, 40, id, 0, 40) == 0)
                candidates.push_back(path);
    if (candidates.empty())
        return std::nullopt;
    return choose(candidates, needed_size);
}

Result<MergeReport> merge_overlapping_clips(std::vector<aaf::ParsedTrack>& tracks,
                                            const EssenceMap& map, const MobAliases& aliases,
                                            const MobGroupsById& groups,
                                            const std::filesystem::path& out_dir,
                                            const FileOffsets& offsets, NameRegistry& names) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec)
        return Error(common::system_error_text(ec.value()), kind_of_errno(ec.value()));
    MergeReport report;
    std::optional<audio::ToolLocation> tools;
    for (auto& track : tracks) {
        for (auto& clip : track.clips) {
            if (!clip.merged_mob_ids || clip.merged_mob_ids->size() < 2)
                continue;
            const auto& ids = *clip.merged_mob_ids;
            // Without a rate or a range for every piece, no time of the join is known.
            if (clip.sample_rate == 0 || !clip.merged_clip_ranges ||
                clip.merged_clip_ranges->size() < ids.size())
                continue;
            const double rate = clip.sample_rate;
            std::vector<MergePiece> pieces;
            std::vector<std::filesystem::path> inputs;
            std::vector<std::size_t> silent;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const auto [start, length] = (*clip.merged_clip_ranges)[i];
                const std::int64_t overlap =
                    clip.merged_overlaps && i < clip.merged_overlaps->size()
                        ? (*clip.merged_overlaps)[i]
                        : 0;
                // The size a 24-bit mono WAV needs to reach the piece's end: a 44-byte header and
                // 3 bytes per sample. A start of 1000 and a length of 47000 give 44 + 3 * 48000 =
                // 144044.
                const std::int64_t needed = 44 + 3 * (start + length);
                MergePiece piece;
                // The overlap with a neighbouring piece is taken off the length, so the shared
                // samples are not played twice in the join.
                piece.duration = static_cast<double>(length - overlap) / rate;
                if (auto source = merge_source(ids[i].hex(), needed, map, aliases, groups)) {
                    std::int64_t first = start;
                    // A file that was already cut at its range start begins at cut->second, so the
                    // piece's start is counted from there: start 100000 in a file cut at 96000
                    // becomes 4000. A start before the cut becomes 0.
                    if (const auto cut = offsets.find(*source); cut != offsets.end())
                        first = std::max<std::int64_t>(0, first - cut->second);
                    piece.input = inputs.size();
                    piece.start = static_cast<double>(first) / rate;
                    inputs.emplace_back(*source);
                } else {
                    silent.push_back(i);
                }
                pieces.push_back(piece);
            }
            // With silence alone there is nothing to join, so the clip is left untouched and no
            // warning is recorded.
            if (inputs.empty())
                continue;
            if (!tools)
                tools = audio::find_ffmpeg_tools();
            const auto output = out_dir / names.claim("essence_merged_" + [&] {
                char number[16];
                std::snprintf(number, sizeof number, "%03llu",
                              static_cast<unsigned long long>(report.merged_clips));
                return std::string(number);
            }() + "_" + safe_file_name(clip.name) + ".wav");
            const auto partial = partial_path_for(output);
            auto status = audio::run_to_exit(audio::concat_command(
                tools->ffmpeg, inputs, merge_filter(pieces, clip.sample_rate), partial));
            // A failed start, a failing exit and a failed rename end alike: the partial file is
            // removed and neither the clip nor the report's counts change.
            if (!status || !status->success() || !commit_partial(partial, output)) {
                ::unlink(partial.c_str());
                continue;
            }
            clip.extracted_essence_path = path_text(output);
            ++report.merged_clips;
            for (const std::size_t i : silent) {
                ++report.silent_pieces;
                report.warnings.push_back(
                    "clip '" + clip.name + "': piece " + std::to_string(i + 1) + " of " +
                    std::to_string(ids.size()) + " has no source; filled with silence");
            }
        }
    }
    return report;
}

} // namespace weaver::essence
