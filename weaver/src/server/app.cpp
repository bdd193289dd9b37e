/*
 * Decides what happens to a request from its head to its handler, and holds the table of routes.
 * preflight() works from the head alone and gives either a finished answer or a pointer to the
 * matching route. respond() then takes that route, replaces the body with its decoded form if the
 * route expects JSON, and calls the handler, so JSON handlers see a decoded body within the
 * route's limit. The methods of App are const or static, so the table that configure_app() builds
 * stays fixed while requests run.
 */
#include "server/app.hpp"

#include "common/text.hpp"

#include "essence/extract_routes.hpp"
#include "log.hpp"
#include "server/audio_routes.hpp"
#include "server/check_route.hpp"
#include "server/content_decoding.hpp"
#include "server/rename_tracks.hpp"
#include "server/routes.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace weaver::server {
namespace {

constexpr std::string_view app_log_target = "weaver::server";

using common::trim;

void log_body_failure(const Request& request) {
    log::debug(app_log_target, "Failed to deserialize Json from payload. Request path: " +
                                   log::capped(request.path));
}

// The host part of a Host value: brackets of an IPv6 literal removed, the port dropped.
std::optional<std::string> host_name_of(std::string_view value) {
    value = trim(value);
    if (value.empty())
        return std::nullopt;
    if (value.front() == '[') {
        // For "[::1]:8080" close is 4, rest is ":8080" and the result is "::1". What follows the
        // bracket must be a colon and digits, so "[::1]x" gives nullopt.
        auto close = value.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        auto rest = value.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' ||
                              rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
            return std::nullopt;
        return common::ascii_lower(value.substr(1, close - 1));
    }
    // The last colon is compared with the first. "localhost:8080" has one, so its tail is checked
    // as a port and cut off; "fe80::1" has several and is kept whole, because its last group could
    // be taken for a port.
    auto colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        if (value.find(':') != colon)
            return common::ascii_lower(value); // a bare IPv6 literal
        if (value.find_first_not_of("0123456789", colon + 1) != std::string_view::npos)
            return std::nullopt;
        value = value.substr(0, colon);
    }
    return common::ascii_lower(value);
}

bool is_loopback_name(const std::string& name) {
    if (name == "localhost" || name == "localhost.")
        return true;
    boost::system::error_code ec;
    auto addr = boost::asio::ip::make_address(name, ec);
    return !ec && addr.is_loopback();
}

} // namespace

bool host_allowed(std::string_view host, std::string_view bound_host) {
    auto name = host_name_of(host);
    if (!name)
        return false;
    if (is_loopback_name(*name))
        return true;
    auto bound = host_name_of(bound_host);
    if (!bound) // an IPv6 literal without brackets, such as ::1
        bound = common::ascii_lower(bound_host);
    // A Host of ":80" yields an empty name, which would equal an empty bound host; the second test
    // refuses that match.
    return *name == *bound && !name->empty();
}

bool is_json_media_type(std::string_view content_type) {
    // Without a semicolon find gives npos and substr takes the whole value. "application/ld+json;
    // charset=utf-8" is cut to "application/ld+json", whose subtype "ld+json" passes by its
    // suffix.
    auto essence = common::ascii_lower(trim(content_type.substr(0, content_type.find(';'))));
    auto slash = essence.find('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    std::string_view subtype = std::string_view(essence).substr(slash + 1);
    return subtype == "json" ||
           (subtype.size() > 5 && subtype.substr(subtype.size() - 5) == "+json");
}

// The handler calls fn only with a request that parsed and whose path holds no NUL; otherwise it
// answers 400 itself. The route is marked as JSON so that respond() decodes the body before it is
// parsed here.
Route path_request_route(std::string method, std::string path,
                         std::function<Response(const AafPathRequest&)> fn) {
    return Route{
        std::move(method), std::move(path), true, [fn = std::move(fn)](const Request& request) {
            auto body = read_aaf_path_request(request.body);
            if (auto* fault = std::get_if<std::string>(&body)) {
                log_body_failure(request);
                return Response::text(400, "Json deserialize error: " + *fault);
            }
            // The system would read the path only up to the NUL: another file.
            if (std::get<AafPathRequest>(body).aaf_path.find('\0') != std::string::npos)
                return Response::error(400, "Invalid AAF path: it contains a NUL character");
            return fn(std::get<AafPathRequest>(body));
        }};
}

App::Preflight App::preflight(const Request& head,
                              std::optional<std::uint64_t> declared_length) const {
    // A page elsewhere could reach the service through a name that it rebinds to 127.0.0.1;
    // its requests carry that name in Host.
    const auto hosts = std::count_if(head.headers.begin(), head.headers.end(),
                                     [](const auto& h) { return header_name_is(h.first, "Host"); });
    // Counted first because header() gives back a single value: with two Host headers the test
    // below would judge one and leave the other unseen.
    if (hosts > 1)
        return {nullptr, Response::text(400, "Bad request: more than one Host header")};
    auto host = head.header("Host");
    if (!host || !host_allowed(*host, config_.bound_host))
        return {nullptr,
                Response::text(
                    403, "Forbidden: the Host header must name this machine's loopback address")};
    // Method and path must both match exactly, so a known path asked with another method also ends
    // in 404.
    auto it = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) {
        return r.method == head.method && r.path == head.path;
    });
    if (it == routes_.end())
        return {nullptr, Response::empty(404)};
    if (it->json_body) {
        auto type = head.header("Content-Type");
        if (!type || !is_json_media_type(*type)) {
            log_body_failure(head);
            return {nullptr, Response::text(400, "Content type error")};
        }
        // With the default limit, 4194304 declared bytes pass and 4194305 do not. A request that
        // declares no length passes too; its size is bounded later.
        if (declared_length && *declared_length > it->body_limit) {
            log_body_failure(head);
            return {nullptr,
                    Response::text(413, "JSON payload (" + std::to_string(*declared_length) +
                                            " bytes) is larger than allowed (limit: " +
                                            std::to_string(it->body_limit) + " bytes).")};
        }
    }
    // The pointer leads into routes_, so it is valid only while this App lives.
    return {&*it, std::nullopt};
}

Response App::respond(const Route& route, Request& request) const {
    if (route.json_body) {
        DecodeLimits limits{route.body_limit};
        if (request.memory != nullptr) {
            // The raw body stays held while the decoded one grows.
            limits.reserve = [&request, raw = request.body.size()](std::size_t decoded) {
                // The raw size is captured by value because request.body is moved from below. With
                // 1 MiB raw and 3 MiB decoded, the budget is asked for a total of 4 MiB, not for
                // the increase.
                return request.memory->grow_to(raw + decoded);
            };
        }
        auto decoded = decode_content(std::move(request.body),
                                      request.header("Content-Encoding").value_or(""), limits);
        // The failure alternatives are handled before std::get asks for the string, since it
        // throws on any other. A small compressed body that unpacks past the limit gets its 413
        // here, although preflight() accepted its declared length.
        if (std::holds_alternative<DecodedTooLarge>(decoded))
            return body_too_large(route, request);
        if (std::holds_alternative<BudgetSpent>(decoded)) {
            log_body_failure(request);
            return busy();
        }
        if (auto* failure = std::get_if<DecodeFailure>(&decoded)) {
            log_body_failure(request);
            return Response::text(400, "Error that occur during reading payload: " +
                                           failure->description);
        }
        request.body = std::get<std::string>(std::move(decoded));
    }
    return route.handler(request);
}

// Retry-After counts in seconds. Unlike the 413 of body_too_large(), this answer says that the
// same request may succeed later.
Response App::busy() {
    auto answer =
        Response::text(503, "Service busy: too much request data in flight; try again shortly");
    answer.headers.emplace_back("Retry-After", "1");
    return answer;
}

Response App::body_too_large(const Route& route, const Request& request) const {
    log_body_failure(request);
    return Response::text(413, "JSON payload has exceeded limit (" +
                                   std::to_string(route.body_limit) + " bytes).");
}

void App::log_request(const Request& request, unsigned status,
                      std::chrono::steady_clock::duration elapsed) {
    // rfind from position 0 can match only at the start, so this is a prefix test that covers
    // /logs/download and /logs/clear too. Without it, each view of the log would add a line to it.
    if (request.path == "/health" || request.path.rfind("/logs", 0) == 0)
        return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    log::info(app_log_target, log::capped(request.method) + " " + log::capped(request.path) +
                                  " -> " + std::to_string(status) + " (" + std::to_string(ms) +
                                  "ms)");
}

App configure_app(const AppConfig& config) {
    std::vector<Route> routes;
    routes.push_back(
        {"GET", "/health", false, [](const Request&) { return health(); }, /*on_loop=*/true});
    routes.push_back(path_request_route("POST", "/api/aaf/info", aaf_info));
    // Written out because the body is a RenameTracksRequest. The answers to a parse fault and to a
    // NUL are the same as in path_request_route(), so a change to one belongs in both.
    routes.push_back({"POST", "/api/aaf/rename-tracks", true, [](const Request& request) {
                          auto body = read_rename_tracks_request(request.body);
                          if (auto* fault = std::get_if<std::string>(&body)) {
                              log_body_failure(request);
                              return Response::text(400, "Json deserialize error: " + *fault);
                          }
                          const auto& rename = std::get<RenameTracksRequest>(body);
                          if (rename.aaf_path.find('\0') != std::string::npos)
                              return Response::error(
                                  400, "Invalid AAF path: it contains a NUL character");
                          return rename_tracks(rename);
                      }});
    routes.push_back(path_request_route("POST", "/api/aaf/tracks", aaf_tracks));
    routes.push_back({"POST", "/api/convert/audio", true, convert_audio});
    routes.push_back({"GET", "/waveforms", false, waveforms});
    routes.push_back({"POST", "/api/aaf/waveform-direct", true, waveform_direct});
    routes.push_back(path_request_route("POST", "/api/aaf/check", aaf_check));
    routes.push_back({"POST", "/api/aaf/extract", true, essence::aaf_extract});
    routes.push_back(
        {"POST", "/api/aaf/extract-and-download", true, essence::aaf_extract_and_download});
    routes.push_back({"GET", "/logs", false, [](const Request&) { return view_logs(); }});
    routes.push_back(
        {"GET", "/logs/download", false, [](const Request&) { return download_logs(); }});
    // This route takes no JSON body, so preflight() does not test its content type and a plain
    // form post reaches the handler.
    routes.push_back({"POST", "/logs/clear", false, [](const Request& request) {
                          // A page on another site must not be able to empty the log with a form
                          // post.
                          auto origin = request.header("Origin");
                          auto host = request.header("Host");
                          if (origin && (!host || common::ascii_lower(trim(*origin)) !=
                                                      "http://" + common::ascii_lower(trim(*host))))
                              return Response::text(403, "Forbidden: cross-origin request");
                          return clear_logs();
                      }});
    return App(config, std::move(routes));
}

} // namespace weaver::server
