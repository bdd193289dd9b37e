// The session description: the JSON document in which weaver hands one parsed AAF to its
// callers. Objects keep their keys sorted (nlohmann::json), reals print in shortest form.
#pragma once

#include "aaf/parser.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace weaver {

// Mob id text -> path of the audio file extracted for that mob.
using ExtractionResults = std::map<std::string, std::string>;

nlohmann::json build_session_json(const aaf::AafParser& parser,
                                  const ExtractionResults* extraction_results = nullptr,
                                  const std::string* output_folder = nullptr);

} // namespace weaver
