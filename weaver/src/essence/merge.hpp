// Clips that the parser built from several pieces of source: the used part of every piece is
// joined by ffmpeg into one WAV file, and the clip points at it.
#pragma once

#include "aaf/parser.hpp"
#include "essence/embedded.hpp"
#include "essence/files.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace weaver::essence {

// The parser's mob -> essence mob, and essence mob -> its group.
using MobAliases = std::unordered_map<aaf::MobId, aaf::MobId>;
using MobGroupsById = std::unordered_map<aaf::MobId, aaf::MobList>;

// One piece of a merged clip: where it starts in its file and how long it plays, in seconds;
// a piece without a file (`input` none) is silence of that length.
struct MergePiece {
    std::optional<std::size_t> input; // index among the join command's inputs
    double start = 0;
    double duration = 0;
};

// The filter graph joining the pieces in order: each file piece cut from its input and
// restarted at time zero, each silent piece generated at `sample_rate`, then all concatenated.
std::string merge_filter(const std::vector<MergePiece>& pieces, std::uint32_t sample_rate);

// What the merge tells the caller beyond the clips it changed.
struct MergeReport {
    std::uint64_t merged_clips = 0;
    std::uint64_t silent_pieces = 0;
    std::vector<std::string> warnings;
};

// The file of one merged mob id: found directly, through its alias, among its group, or by a
// shared 40-character prefix; among several candidates the smallest that reaches the piece's
// end as 24-bit mono, else the largest non-empty one.
std::optional<std::string> merge_source(const std::string& id, std::int64_t needed_size,
                                        const EssenceMap& map, const MobAliases& aliases,
                                        const MobGroupsById& groups);

// Joins every clip of two or more merged mob ids that has at least one piece with a file.
// A piece without a file becomes silence of its length, so the pieces after it keep their
// time; each such piece is named in the report. Fails only when the output folder cannot be
// created.
Result<MergeReport> merge_overlapping_clips(std::vector<aaf::ParsedTrack>& tracks,
                                            const EssenceMap& map, const MobAliases& aliases,
                                            const MobGroupsById& groups,
                                            const std::filesystem::path& out_dir,
                                            const FileOffsets& offsets, NameRegistry& names);

} // namespace weaver::essence
