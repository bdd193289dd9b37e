// The application each server worker runs: the route table, the checks made before a route
// runs (host, method and path, content type, declared length), JSON body reading and the
// request log.
#pragma once

#include "server/http.hpp"
#include "server/json_body.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weaver::server {

// Largest JSON body of a route, declared or decoded, unless the route names its own. The routes
// take paths, ids and track names: a few KiB in practice. A larger body is refused with 413
// before it is read; the memory budget of all bodies in flight stays the second guard.
inline constexpr std::uint64_t default_body_limit = 4ull * 1024 * 1024;

struct AppConfig {
    // The host the service was told to bind; requests naming it in Host are accepted as well
    // as those naming the loopback address or localhost.
    std::string bound_host = "127.0.0.1";
};

struct Route {
    std::string method;
    std::string path;
    bool json_body = false;
    std::function<Response(const Request&)> handler;
    // Answered on the worker's own loop: no file, no child process, nothing that can wait. Every
    // other route runs on the handler threads, so that no request holds up the others.
    bool on_loop = false;
    std::uint64_t body_limit = default_body_limit;
};

// A JSON route whose body is an AafPathRequest.
Route path_request_route(std::string method, std::string path,
                         std::function<Response(const AafPathRequest&)> fn);

class App {
public:
    App(AppConfig config, std::vector<Route> routes)
        : config_(std::move(config)), routes_(std::move(routes)) {}

    // Decided from the request head alone: an answer that ends the request, or the route
    // whose body is to be read.
    struct Preflight {
        const Route* route = nullptr;
        std::optional<Response> answer;
    };
    Preflight preflight(const Request& head, std::optional<std::uint64_t> declared_length) const;

    // Runs the route on a request whose body has been read (still content-encoded).
    Response respond(const Route& route, Request& request) const;

    // The body grew past the route's limit while it was read.
    Response body_too_large(const Route& route, const Request& request) const;

    // The memory that bodies in flight may hold is spent.
    static Response busy();

    // The request log line (none for /health and /logs...).
    static void log_request(const Request& request, unsigned status,
                            std::chrono::steady_clock::duration elapsed);

private:
    AppConfig config_;
    std::vector<Route> routes_;
};

// The service's routes; one App per worker thread.
App configure_app(const AppConfig& config);

// Whether a Host header value names the loopback address, localhost or `bound_host`.
bool host_allowed(std::string_view host, std::string_view bound_host);

// Whether the media type is JSON: subtype json or a +json suffix.
bool is_json_media_type(std::string_view content_type);

} // namespace weaver::server
