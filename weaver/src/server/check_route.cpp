/*
 * Opens and parses an AAF, then answers with a check report built from the parsed content.
 * Failures to open or parse become a 400 with a fixed error code, so the client can tell them from
 * other errors by the body. The parser object carries the state from one step to the next: parse()
 * must succeed before its tracks are counted or reported.
 */
#include "server/check_route.hpp"

#include "aaf/parser.hpp"
#include "check/report.hpp"
#include "log.hpp"

#include <fmt/format.h>

#include <chrono>

namespace weaver::server {
namespace {

constexpr std::string_view check_log_target = "weaver::server::check";

// The application tells a file it cannot check from a failing service by this answer: every
// failure to find or read the AAF is the file's.
Response invalid_aaf(std::string message) {
    return Response::json(
        400, nlohmann::json{{"error_code", "AAF_INVALID"}, {"message", std::move(message)}});
}

} // namespace

Response aaf_check(const AafPathRequest& request) {
    const auto started = std::chrono::steady_clock::now();
    const std::string& path = request.aaf_path;
    log::info(check_log_target, "check requested: " + log::capped(path));
    auto parser = aaf::AafParser::create(path);
    if (!parser) {
        if (parser.error().kind() == ErrorKind::not_found)
            return invalid_aaf("File not found: " + path);
        return invalid_aaf("Failed to parse AAF: " + parser.error().message());
    }
    if (auto parsed = parser->parse(); !parsed) {
        // The log gets the error's chain(), the client only its message().
        log::warn(check_log_target, "check: failed to parse " + log::capped(path) + ": " +
                                        log::capped(parsed.error().chain()));
        return invalid_aaf("Failed to parse AAF: " + parsed.error().message());
    }
    // Taken before the report is built, so it covers opening and parsing alone.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log::info(check_log_target,
              fmt::format("check: parsed {} tracks in {:.1f}s", parser->tracks.size(), seconds));
    return Response::json(200, check::build_check_report(*parser, seconds));
}

} // namespace weaver::server
