// The HTTP server: listening sockets served by an accept thread, and worker threads that each
// run one single-threaded event loop with their own application. Route handlers, which read
// files and wait for child processes, run on a pool of handler threads, so that the loops only
// move bytes and no request holds up another.
#pragma once

#include "error.hpp"
#include "server/app.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace weaver::server {

struct ServerSettings {
    unsigned workers = 0; // 0: one per logical processor (2 when unknown)
    int backlog = 1024;
    std::chrono::milliseconds keep_alive{5000};
    std::chrono::milliseconds head_timeout{5000};
    // A connection that has not sent its first request head in this time counts as a slow sender,
    // which makes room for a new client at the connection cap.
    std::chrono::milliseconds slow_head_after{500};
    std::chrono::milliseconds body_idle_timeout{30000};
    // From the end of a request's head to the end of its body, however steadily it trickles in.
    std::chrono::milliseconds request_deadline{120000};
    std::chrono::milliseconds disconnect_timeout{1000};
    int max_connections_per_worker = 25600;
    // All connections together; 0: what the descriptor limit leaves after a reserve for the
    // files that handlers open. At the cap the connection that has waited longest for its
    // request head is closed to make room; when none waits, the server stops accepting until
    // one closes.
    int max_connections = 0;
    // Threads that run route handlers; 0: four per worker, at least 16. A request beyond them
    // waits for one to be free; the loops go on answering the quick routes meanwhile.
    unsigned handler_threads = 0;
    // Memory that the bodies of all requests in flight may hold together, raw and decoded.
    std::uint64_t body_memory_budget = 1024ull * 1024 * 1024;
    std::chrono::milliseconds graceful_timeout{30000};
};

enum class StopMode { graceful, immediate };

class Server {
public:
    using AppFactory = std::function<App()>;

    Server(ServerSettings settings, AppFactory make_app);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on every address of `host` that can be bound; fails with the last address's
    // error when none can.
    Result<void> bind(const std::string& host, std::uint16_t port);
    // Ports of the listening sockets (useful after binding port 0).
    std::vector<std::uint16_t> local_ports() const;

    // Serves until a stop: SIGTERM stops gracefully and SIGINT or SIGQUIT at once when
    // `handle_signals` is set; stop() from any thread in any case.
    void run(bool handle_signals);
    void stop(StopMode mode);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The `serve` command: banner, bind, serve until stopped.
Result<void> run_server(const std::string& host, std::uint16_t port);

} // namespace weaver::server
