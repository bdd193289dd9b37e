// Reading request bodies into their request structs, with the reader's own wording and the
// line and column of a fault, as callers of the service see them in 400 answers.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace weaver::server {

// Body of the info, tracks and check routes: {"aaf_path": "..."} or ["..."].
struct AafPathRequest {
    std::string aaf_path;
};

// The request, or the description of the fault followed by " at line L column C".
std::variant<AafPathRequest, std::string> read_aaf_path_request(std::string_view body);

} // namespace weaver::server
