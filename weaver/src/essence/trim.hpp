// Each clip's extracted file cut down to the samples the clip uses, and the session
// description rewritten so that every trimmed clip names its own file from its first sample.
#pragma once

#include "essence/files.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <utility>

namespace weaver::essence {

// (track index, clip index) -> the clip's trimmed file.
using TrimmedFiles = std::map<std::pair<std::size_t, std::size_t>, std::filesystem::path>;

// Cuts every eligible clip's file into "{stem}_t{track}c{clip}.wav" in `out_dir`. Positions
// are the description's (at session_info.sample_rate), less the offset of a file that was
// already cut at its range start; the cut counts in the file's own rate. Never fails: a clip
// that cannot be trimmed keeps its file.
TrimmedFiles trim_clips(const nlohmann::json& session, const std::filesystem::path& out_dir,
                        const FileOffsets& offsets, NameRegistry& names);

// Points every trimmed clip at its file, from sample 0, and marks the document as trimmed.
void update_session_after_trim(nlohmann::json& session, const TrimmedFiles& trimmed);

// Clips left pointing at a file cut at its range start get their import offset counted from
// the start of that file.
void rebase_import_offsets(nlohmann::json& session, const FileOffsets& offsets);

} // namespace weaver::essence
