// One extraction run: parse the AAF, write its clips' audio into the output folder (embedded
// essence, else the outside media it links to), join merged clips, optionally cut every file
// to the range its clip uses, and answer the session description whose clips name the files.
#pragma once

#include "error.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace weaver::essence {

// The name of the file, in the output folder, holding the description after trimming.
inline constexpr std::string_view session_data_file = "session_data.json";

// The description with `extraction_warnings` {total_clips, clips_without_essence,
// silent_pieces, messages}. Files written before an error stay in the folder.
Result<nlohmann::json> run_extraction(const std::string& aaf_path,
                                      const std::filesystem::path& out_dir, bool trim);

} // namespace weaver::essence
