// The critical items of the check report that judge the file and its audio format, and the
// items that only describe the file. Each takes the parsed AAF and gives one finished item.
#pragma once

#include "aaf/parser.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace weaver::check {

// Whether the file's name ends in .omf or .omfi, in any letter case.
bool is_omf_container(std::string_view path);

nlohmann::json container_format(const aaf::AafParser& parser);
nlohmann::json sample_rate(const aaf::AafParser& parser);
nlohmann::json bit_depth(const aaf::AafParser& parser);
nlohmann::json frame_rate(const aaf::AafParser& parser);
// Takes the value of the frame-rate item, which it repeats when the picture matches.
nlohmann::json edit_rate_vs_picture(const aaf::AafParser& parser,
                                    std::string_view frame_rate_value);
nlohmann::json omf_file_size(const aaf::AafParser& parser);
// The same item for a size already known; none when the size could not be read.
nlohmann::json omf_file_size_item(std::optional<std::uint64_t> bytes);

// The first clip's "bit_depth" metadata that reads as an unsigned 32-bit decimal.
std::optional<std::uint32_t> session_bit_depth(const std::vector<aaf::ParsedTrack>& tracks);

nlohmann::json session_name(const aaf::AafParser& parser);
nlohmann::json source_software(const aaf::AafParser& parser);
nlohmann::json created(const aaf::AafParser& parser);
nlohmann::json composition_length(const aaf::AafParser& parser);
nlohmann::json audio_tracks(const aaf::AafParser& parser);
nlohmann::json video_tracks(const aaf::AafParser& parser);
nlohmann::json media_files(const aaf::AafParser& parser);
nlohmann::json aaf_version(const aaf::AafParser& parser);

} // namespace weaver::check
