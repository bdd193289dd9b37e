// Audio that an AAF keeps outside itself: each source mob's locators are followed to a media
// file on this machine, which is brought into the output folder (MXF converted to 24-bit
// 48 kHz WAV, cut to the range the clips use when trimming, copied unchanged otherwise).
#pragma once

#include "aaf/aaf_reader.hpp"
#include "essence/embedded.hpp"
#include "essence/files.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace weaver::essence {

// Clip mob id text -> the (source_in, source_out) pairs of the clips with that id.
using SourceRanges = std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>>;
// Mob id text -> the ids of its group.
using MobGroups = std::map<std::string, std::set<std::string>>;

struct ExternalRequest {
    std::filesystem::path aaf_path;
    std::filesystem::path out_dir;
    MobGroups groups;
    std::set<std::string> clip_ids;
    bool trim = false;
    SourceRanges ranges;
    // The rate the clips' sample positions are counted in.
    std::uint32_t sample_rate = 48000;
};

struct ExternalMedia {
    EssenceMap map;
    FileOffsets offsets; // files cut at their range start
};

// Fails only when the output folder cannot be created. Output names are unique in the run
// (`names`); a locator naming a file that is not audio or media is passed over.
Result<ExternalMedia> resolve_external_media(const ExternalRequest& request,
                                             const aaf::AafFile& file, NameRegistry& names);

// The located file of a locator text, or none.
std::optional<std::filesystem::path> locate_media(const std::string& locator,
                                                  const std::filesystem::path& aaf_folder);

// A regular file named exactly `name` in `folder` or up to `depth - 1` levels below it, first
// match in listing order, depth first.
std::optional<std::filesystem::path> find_media_files(const std::filesystem::path& folder,
                                                      const std::string& name, int depth);

// The clip id under which a source mob's clips are listed: the id itself, else the id with
// its last eight hexadecimal digits lowered by 1, 2, or raised by 1, 2.
std::optional<std::string> matched_clip_id(const std::string& mob_id,
                                           const std::set<std::string>& clip_ids);

// "ext_" + the sanitised stem + "." + the lower-case extension ("wav" for MXF).
std::string external_output_name(const std::filesystem::path& source);

} // namespace weaver::essence
