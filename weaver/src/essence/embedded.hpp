// Audio stored inside an AAF: every EssenceData object's stream written to its own WAV file,
// raw sample data wrapped in a minimal WAV header, and the map from mob id text to that file.
#pragma once

#include "aaf/aaf_reader.hpp"
#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace weaver::essence {

// Mob id text (lower-case hexadecimal) -> path text of the file holding that mob's audio.
using EssenceMap = std::map<std::string, std::string>;

// Writes "essence_{index:03}_{first 32 id characters}.wav" into `out_dir` (created with its
// parents) for every non-empty essence stream of the file; files beginning "RIFF" or "FORM"
// are copied unchanged. A 64-character id is also filed under the ids two above and two below
// it in its last eight hexadecimal digits. With `only_id`, only the streams filed under that id
// are written.
Result<EssenceMap> extract_embedded_essence(const std::filesystem::path& aaf_path,
                                            const aaf::AafFile& file,
                                            const std::filesystem::path& out_dir,
                                            const std::optional<std::string>& only_id = {});

// The id with its last eight hexadecimal digits moved by `step` (wrapping at 32 bits); none
// for a text shorter than 64 characters or whose last eight are not hexadecimal.
std::optional<std::string> bump_hex_suffix(const std::string& id, std::int32_t step);

} // namespace weaver::essence
