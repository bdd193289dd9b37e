// Route handlers: a request value in, a complete answer out.
#pragma once

#include "aaf/parser.hpp"
#include "error.hpp"
#include "server/http.hpp"
#include "server/json_body.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace weaver::server {

Response health();
Response aaf_info(const AafPathRequest& request);
Response aaf_tracks(const AafPathRequest& request);
Response view_logs();
Response download_logs();
Response clear_logs();

// Parses the file and gives its session description without essence.
Result<nlohmann::json> info_session_json(aaf::AafParser parser);
// Parses the file and gives the short track list.
Result<nlohmann::json> tracks_json(aaf::AafParser parser);

// The log page from its three values (exposed for tests of escaping and the tail window).
std::string log_page(std::string_view log_path, std::uint64_t size, std::string_view tail_bytes);

// Whether UTF-8 text holds nothing but Unicode White_Space; a broken sequence is not white space.
bool only_white_space(std::string_view text);

} // namespace weaver::server
