#include "server/server.hpp"

#include "common/text.hpp"

#include "log.hpp"
#include "server/logging.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_set>

namespace weaver::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view server_log_target = "weaver::server";
constexpr std::uint32_t header_limit = 32 * 1024;
// The parser takes a head or a chunk's trailer whole from the buffer, so its bound is theirs: a
// trailer longer than this is refused rather than handed to the header store, which throws on
// a field of 64 KiB.
constexpr std::size_t read_buffer_limit = 48 * 1024;

std::string system_error_text(const boost::system::error_code& ec) {
    if (ec.category() == boost::system::system_category() ||
        ec.category() == boost::system::generic_category())
        return common::system_error_text(ec.value());
    return ec.message();
}

std::string endpoint_text(const tcp::endpoint& ep) {
    auto addr = ep.address();
    if (addr.is_v6())
        return "[" + addr.to_string() + "]:" + std::to_string(ep.port());
    return addr.to_string() + ":" + std::to_string(ep.port());
}

class Session;

// What the server's connections share across workers: their count against the cap, the memory
// budget of bodies, a way to wake the accept loop when a connection closes, and the threads
// that run route handlers.
struct Shared {
    explicit Shared(std::uint64_t budget) : memory(budget) {}
    std::atomic<int> connections{0};
    MemoryBudget memory;
    std::function<void()> connection_closed;
    asio::thread_pool* handlers = nullptr;
    std::atomic<int> handlers_running{0};
};

struct Worker {
    Worker(unsigned index_, App app_, const ServerSettings& settings_, Shared& shared_)
        : index(index_), settings(settings_), app(std::move(app_)), shared(shared_) {}
    unsigned index;
    ServerSettings settings;
    App app;
    Shared& shared;
    std::unordered_set<Session*> sessions; // touched only on this worker's thread
    std::atomic<int> connections{0};
    // Declared after what sessions use, so that the sessions it still holds go first.
    asio::io_context ioc{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{
        ioc.get_executor()};
    bool stopping = false;
    std::atomic<bool> finished{false};
    std::thread thread;

    // Near the connection cap: when the connection that has waited longest for its first
    // request head is found, it is closed, so that slow senders cannot keep newer clients out.
    // Connections kept alive after an answer are left to their own time-out.
    std::optional<std::chrono::steady_clock::time_point>
    oldest_waiting(std::chrono::steady_clock::time_point before) const;
    void evict_waiting_since(std::chrono::steady_clock::time_point since);
};

// One connection: reads a request, answers it, and waits for the next while kept alive.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Worker& worker, tcp::socket socket)
        : worker_(worker), socket_(std::move(socket)), timer_(worker.ioc),
          settings_(worker.settings) {
        worker_.sessions.insert(this);
    }
    ~Session() {
        worker_.sessions.erase(this);
        worker_.connections.fetch_sub(1, std::memory_order_relaxed);
        worker_.shared.connections.fetch_sub(1, std::memory_order_relaxed);
        if (worker_.shared.connection_closed)
            worker_.shared.connection_closed();
    }

    void start() { read_head(); }

    // Waiting for its first request head since (none once a request has come in).
    std::optional<std::chrono::steady_clock::time_point> waiting_since() const {
        if (busy_ || served_any_ || evicted_)
            return std::nullopt;
        return idle_since_;
    }
    void evict() {
        evicted_ = true;
        boost::system::error_code ec;
        socket_.cancel(ec);
        socket_.close(ec);
    }

    // The server stops gracefully: a connection waiting for a request closes now, one with a
    // request in progress closes after its answer.
    void stop_if_idle() {
        if (!busy_) {
            boost::system::error_code ec;
            socket_.cancel(ec);
        }
    }

private:
    void arm(std::chrono::milliseconds limit) {
        timed_out_ = false;
        ++deadline_generation_;
        timer_.expires_after(limit);
        timer_.async_wait(
            [self = shared_from_this(), gen = deadline_generation_](boost::system::error_code ec) {
                if (ec || gen != self->deadline_generation_)
                    return;
                self->timed_out_ = true;
                boost::system::error_code ignored;
                self->socket_.cancel(ignored);
            });
    }
    void disarm() {
        ++deadline_generation_;
        timer_.cancel();
    }

    void read_head() {
        if (worker_.stopping)
            return close();
        busy_ = false;
        idle_since_ = std::chrono::steady_clock::now();
        parser_.emplace();
        parser_->header_limit(header_limit);
        // The declared length is judged by the route, after the head.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        arm(served_any_ ? settings_.keep_alive : settings_.head_timeout);
        http::async_read_header(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        disarm();
        if (ec) {
            if (timed_out_ && (buffer_.size() > 0 || !served_any_))
                return send_bare(408);
            if (ec == http::error::header_limit)
                return send_bare(431);
            if (is_malformed(ec) && !timed_out_)
                return send_bare(400);
            return close();
        }
        busy_ = true;
        start_ = std::chrono::steady_clock::now();
        const auto& msg = parser_->get();
        request_ = Request{};
        request_.method = std::string(msg.method_string());
        std::string_view target = msg.target();
        auto q = target.find('?');
        request_.path = std::string(target.substr(0, q));
        if (request_.path.empty())
            request_.path = "/";
        if (q != std::string_view::npos)
            request_.query = std::string(target.substr(q + 1));
        for (const auto& field : msg)
            request_.headers.emplace_back(std::string(field.name_string()),
                                          std::string(field.value()));

        std::optional<std::uint64_t> declared;
        if (auto len = parser_->content_length())
            declared = *len;
        auto pre = worker_.app.preflight(request_, declared);
        if (pre.answer) {
            // A body that will not be read leaves the connection out of step: close it.
            bool unread_body = !parser_->is_done();
            return finish(std::move(*pre.answer), unread_body);
        }
        route_ = pre.route;
        parser_->body_limit(route_->body_limit);
        deadline_ = std::chrono::steady_clock::now() + settings_.request_deadline;
        memory_ = Reservation(&worker_.shared.memory);
        // The parser sets aside room for a declared length at once.
        if (declared && !memory_.grow_to(*declared))
            return finish(App::busy(), !parser_->is_done());
        if (parser_->is_done())
            return handle();
        // Clients that ask first (curl does for larger bodies) would otherwise wait a second.
        auto expect = request_.header("Expect");
        if (expect && beast::iequals(*expect, "100-continue")) {
            static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
            arm(settings_.body_idle_timeout);
            return asio::async_write(socket_, asio::buffer(go_on.data(), go_on.size()),
                                     [self = shared_from_this()](beast::error_code e, std::size_t) {
                                         self->disarm();
                                         if (e)
                                             return self->close();
                                         self->read_body();
                                     });
        }
        read_body();
    }

    void read_body() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        arm(std::max(std::chrono::milliseconds(0), std::min(settings_.body_idle_timeout, left)));
        http::async_read_some(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        disarm();
        if (ec == http::error::body_limit)
            return finish(worker_.app.body_too_large(*route_, request_), true);
        if (ec && timed_out_)
            return finish(Response::text(408, "Request timed out"), true);
        if (ec && is_malformed(ec))
            return finish(Response::text(400, "Bad request: " + ec.message()), true);
        if (ec)
            return close(); // the peer went away; nobody is left to answer
        if (!memory_.grow_to(parser_->get().body().size()))
            return finish(App::busy(), true);
        if (!parser_->is_done())
            return read_body();
        handle();
    }

    // Bytes that break HTTP (a bad chunk size, an oversized trailer), as opposed to a peer that
    // went away.
    static bool is_malformed(const beast::error_code& ec) {
        return ec.category() == make_error_code(http::error::bad_method).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message;
    }

    void handle() {
        request_.body = parser_->release().body();
        request_.memory = &memory_;
        if (route_->on_loop || worker_.shared.handlers == nullptr) {
            auto answer = respond();
            if (!answer)
                return close();
            return finish(std::move(*answer), false);
        }
        // The handler runs on a handler thread and its answer comes back to this loop. The
        // work guard keeps the loop running for it through a graceful stop; only this loop
        // touches the session's socket, parser and timer, and only the handler touches the
        // request until the answer is posted back.
        worker_.shared.handlers_running.fetch_add(1, std::memory_order_relaxed);
        asio::post(
            *worker_.shared.handlers,
            [self = shared_from_this(), guard = asio::make_work_guard(worker_.ioc)]() mutable {
                auto answer = self->respond();
                auto& ioc = self->worker_.ioc;
                auto& running = self->worker_.shared.handlers_running;
                asio::post(ioc, [self = std::move(self), answer = std::move(answer),
                                 guard = std::move(guard)]() mutable {
                    if (!answer)
                        return self->close();
                    self->finish(std::move(*answer), false);
                });
                running.fetch_sub(1, std::memory_order_relaxed);
            });
    }

    // The route's answer; none after a failure the route did not expect, which is reported.
    std::optional<Response> respond() {
        try {
            return worker_.app.respond(*route_, request_);
        } catch (const std::exception& e) {
            log::report_failure(std::string("at ") + __FILE__ + ":" + std::to_string(__LINE__) +
                                ":1: unhandled failure in the handler of " + request_.method + " " +
                                request_.path + ": " + e.what());
        } catch (...) {
            log::report_failure(std::string("at ") + __FILE__ + ":" + std::to_string(__LINE__) +
                                ":1: unhandled failure of unknown type in the handler of " +
                                request_.method + " " + request_.path);
        }
        return std::nullopt;
    }

    void finish(Response answer, bool must_close) {
        App::log_request(request_, answer.status, std::chrono::steady_clock::now() - start_);
        request_.body = {};
        request_.memory = nullptr;
        memory_ = Reservation();
        bool keep = !must_close && parser_->keep_alive() && !worker_.stopping;
        if (answer.file)
            return finish_with_file(std::move(answer), keep);
        if (answer.stream) {
            if (parser_->get().version() >= 11)
                return finish_with_stream(std::move(answer), keep);
            answer.body = whole_body(*answer.stream); // HTTP/1.0 has no chunks
        }
        file_response_.reset();
        response_ = {};
        response_.version(parser_->get().version());
        response_.result(answer.status);
        for (auto& [name, value] : answer.headers)
            response_.set(name, value);
        response_.body() = std::move(answer.body);
        response_.keep_alive(keep);
        response_.prepare_payload();
        write();
    }

    void finish_with_file(Response answer, bool keep) {
        beast::error_code ec;
        beast::file file;
        // The answer keeps its own descriptor; the route's closes with the answer.
        file.native_handle(::fcntl(answer.file->fd(), F_DUPFD_CLOEXEC, 0));
        file_response_.emplace();
        file_response_->body().reset(std::move(file), ec);
        if (ec) {
            file_response_.reset();
            return finish(Response::text(500, "Failed to read the file: " + ec.message()), !keep);
        }
        file_response_->version(parser_->get().version());
        file_response_->result(answer.status);
        for (auto& [name, value] : answer.headers)
            file_response_->set(name, value);
        file_response_->keep_alive(keep);
        file_response_->prepare_payload();
        write();
    }

    // Headers first, then each piece of the source as one chunk, made only once the one
    // before has gone out.
    void finish_with_stream(Response answer, bool keep) {
        file_response_.reset();
        stream_response_.emplace();
        stream_response_->version(parser_->get().version());
        stream_response_->result(answer.status);
        for (auto& [name, value] : answer.headers)
            stream_response_->set(name, value);
        stream_response_->keep_alive(keep);
        stream_response_->chunked(true);
        stream_response_->body().data = nullptr;
        stream_response_->body().more = true;
        stream_source_ = std::move(answer.stream);
        stream_serializer_.emplace(*stream_response_);
        arm(settings_.body_idle_timeout);
        http::async_write_header(socket_, *stream_serializer_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     self->disarm();
                                     if (ec)
                                         return self->close();
                                     self->write_piece();
                                 });
    }

    void write_piece() {
        piece_.clear();
        bool more = false;
        try {
            more = stream_source_->next(piece_);
        } catch (const std::exception& e) {
            // The status is sent already: all that is left is to end the connection.
            log::report_failure(std::string("while sending the answer to ") + request_.method +
                                " " + request_.path + ": " + e.what());
            return close();
        }
        auto& body = stream_response_->body();
        body.data = piece_.empty() ? nullptr : piece_.data();
        body.size = piece_.size();
        body.more = more;
        arm(settings_.body_idle_timeout);
        http::async_write(socket_, *stream_serializer_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec == http::error::need_buffer)
                                  ec = {};
                              if (!ec && !self->stream_serializer_->is_done()) {
                                  self->disarm();
                                  return self->write_piece();
                              }
                              self->written(ec);
                          });
    }

    void send_bare(unsigned status) {
        busy_ = true;
        file_response_.reset();
        response_ = {};
        response_.version(11);
        response_.result(status);
        response_.keep_alive(false);
        response_.prepare_payload();
        write();
    }

    // After the last byte of an answer: the next request, or the end of the connection.
    void written(beast::error_code ec) {
        disarm();
        served_any_ = true;
        const bool keep = file_response_     ? file_response_->keep_alive()
                          : stream_response_ ? stream_response_->keep_alive()
                                             : response_.keep_alive();
        file_response_.reset();
        stream_serializer_.reset();
        stream_response_.reset();
        stream_source_.reset();
        piece_ = {};
        if (ec)
            return close();
        if (!keep)
            return linger();
        read_head();
    }

    void write() {
        arm(settings_.body_idle_timeout);
        auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->written(ec);
        };
        if (file_response_)
            http::async_write(socket_, *file_response_, std::move(done));
        else
            http::async_write(socket_, response_, std::move(done));
    }

    // After the last answer: stop sending, then take what the peer still sends (an unread
    // body) for a moment, so that closing does not reset the connection before the peer has
    // read the answer.
    void linger() {
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec)
            return close();
        arm(settings_.disconnect_timeout);
        drain();
    }
    void drain() {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code e, std::size_t) {
                                    if (e)
                                        return self->close();
                                    self->drain();
                                });
    }

    void close() {
        disarm();
        busy_ = false;
        boost::system::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        socket_.close(ec);
    }

    Worker& worker_;
    tcp::socket socket_;
    beast::flat_buffer buffer_{read_buffer_limit};
    asio::steady_timer timer_;
    const ServerSettings& settings_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::optional<http::response<http::file_body>> file_response_;
    std::optional<http::response<http::buffer_body>> stream_response_;
    std::optional<http::response_serializer<http::buffer_body>> stream_serializer_;
    std::shared_ptr<BodySource> stream_source_;
    std::string piece_; // the chunk being sent
    Request request_;
    Reservation memory_;
    std::chrono::steady_clock::time_point deadline_;
    const Route* route_ = nullptr;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point idle_since_;
    unsigned deadline_generation_ = 0;
    bool timed_out_ = false;
    bool busy_ = false;
    bool served_any_ = false;
    bool evicted_ = false;
    std::array<char, 4096> scratch_{};
};

std::optional<std::chrono::steady_clock::time_point>
Worker::oldest_waiting(std::chrono::steady_clock::time_point before) const {
    std::optional<std::chrono::steady_clock::time_point> oldest;
    for (const Session* s : sessions) {
        auto since = s->waiting_since();
        if (since && *since <= before && (!oldest || *since < *oldest))
            oldest = since;
    }
    return oldest;
}

void Worker::evict_waiting_since(std::chrono::steady_clock::time_point since) {
    for (Session* s : sessions) {
        if (s->waiting_since() == since) {
            s->evict();
            return;
        }
    }
}

// One search across the workers for the connection that has waited longest for its first
// head: each worker names its own oldest, the last to answer has that one closed.
struct ShedRound {
    explicit ShedRound(std::size_t workers) : left(static_cast<int>(workers)), found(workers) {}
    std::atomic<int> left;
    std::vector<std::optional<std::chrono::steady_clock::time_point>> found;
};

} // namespace

// Members in the order of start-up; they are destroyed in reverse, so that the accept loop
// (whose pending accept holds a socket of a worker's loop) goes before the workers.
struct Server::Impl {
    ServerSettings settings;
    AppFactory make_app;
    asio::io_context control{1};
    Shared shared;
    std::vector<std::unique_ptr<Worker>> workers;
    // After the workers: destroyed first, with the sessions its queued handlers still hold.
    std::unique_ptr<asio::thread_pool> handlers;
    asio::io_context accept_ioc{1};
    // Keeps the accept loop alive while every acceptor waits at the cap.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> accept_guard{
        accept_ioc.get_executor()};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::thread accept_thread;
    std::atomic<bool> accept_finished{false};
    std::unique_ptr<asio::steady_timer> force_timer;
    unsigned next_worker = 0;
    int connection_cap = 0;
    std::vector<tcp::acceptor*> paused;             // at the cap; touched only on the accept thread
    std::unique_ptr<asio::steady_timer> shed_timer; // likewise
    bool accept_failing = false;
    std::optional<std::chrono::steady_clock::time_point> last_accept_warning;
    std::chrono::milliseconds accept_backoff{0};
    bool stopping = false;

    explicit Impl(std::uint64_t budget) : shared(budget) {}

    ~Impl() {
        // Sessions that close from here on have no accept loop to wake.
        shared.connection_closed = nullptr;
        acceptors.clear();
    }

    // A worker or handler thread still inside a handler after a forced stop: everything it may
    // touch stays.
    bool worker_left_running() const {
        return shared.handlers_running.load() > 0 ||
               std::any_of(workers.begin(), workers.end(),
                           [](const auto& w) { return !w->finished; });
    }

    // The connections that the descriptor limit allows, keeping a reserve for the files that
    // handlers, the log and the process itself open.
    int descriptor_cap() const {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::numeric_limits<int>::max();
        int open_now = 0;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            while (::readdir(d) != nullptr)
                ++open_now;
            ::closedir(d);
        }
        const auto soft = static_cast<long long>(
            std::min<rlim_t>(limit.rlim_cur, std::numeric_limits<int>::max()));
        const long long reserve = std::clamp(soft / 4, 32LL, 256LL);
        return static_cast<int>(std::max(1LL, soft - open_now - reserve));
    }

    void accept(tcp::acceptor& acceptor) {
        if (shared.connections.load(std::memory_order_relaxed) >= connection_cap) {
            if (paused.empty())
                log::warn(server_log_target,
                          "connection limit of " + std::to_string(connection_cap) +
                              " reached; connections that wait for their request "
                              "longest make room for new ones");
            shed_slowest();
            retry_shedding();
            paused.push_back(&acceptor);
            return;
        }
        Worker* chosen = nullptr;
        for (std::size_t i = 0; i < workers.size() && chosen == nullptr; ++i) {
            Worker* w = workers[next_worker++ % workers.size()].get();
            if (w->connections.load(std::memory_order_relaxed) <
                settings.max_connections_per_worker)
                chosen = w;
        }
        if (chosen == nullptr)
            chosen = workers[next_worker++ % workers.size()].get();
        acceptor.async_accept(chosen->ioc, [this, &acceptor, chosen](boost::system::error_code ec,
                                                                     tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open())
                return;
            if (ec)
                return back_off(acceptor, ec);
            accept_failing = false;
            accept_backoff = std::chrono::milliseconds(0);
            shared.connections.fetch_add(1, std::memory_order_relaxed);
            if (chosen->connections.fetch_add(1, std::memory_order_relaxed) >=
                settings.max_connections_per_worker) {
                chosen->connections.fetch_sub(1, std::memory_order_relaxed);
                shared.connections.fetch_sub(1, std::memory_order_relaxed);
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                boost::system::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                asio::post(chosen->ioc, [chosen, s = std::move(socket)]() mutable {
                    std::make_shared<Session>(*chosen, std::move(s))->start();
                });
            }
            accept(acceptor);
        });
    }

    // Closes the connection that has waited longest for its first head, if any waits; the close
    // wakes the accept loop again.
    void shed_slowest() {
        auto round = std::make_shared<ShedRound>(workers.size());
        // A client that has only just connected is not slow: its head may be on the way.
        const auto before = std::chrono::steady_clock::now() - settings.slow_head_after;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            asio::post(workers[i]->ioc, [this, round, i, before] {
                round->found[i] = workers[i]->oldest_waiting(before);
                if (round->left.fetch_sub(1, std::memory_order_acq_rel) != 1)
                    return;
                std::optional<std::size_t> pick;
                for (std::size_t j = 0; j < round->found.size(); ++j)
                    if (round->found[j] && (!pick || *round->found[j] < *round->found[*pick]))
                        pick = j;
                if (!pick)
                    return;
                Worker* w = workers[*pick].get();
                asio::post(w->ioc,
                           [w, since = *round->found[*pick]] { w->evict_waiting_since(since); });
            });
        }
    }

    // While accepting waits at the cap, looks again now and then for a connection that has
    // become a slow sender since.
    void retry_shedding() {
        if (shed_timer)
            return;
        shed_timer = std::make_unique<asio::steady_timer>(accept_ioc, settings.slow_head_after / 2);
        shed_timer->async_wait([this](boost::system::error_code ec) {
            shed_timer.reset();
            if (ec || paused.empty() || stopping)
                return;
            shed_slowest();
            retry_shedding();
        });
    }

    // Out of descriptors and the like: said at most once a minute, and tried again after a
    // pause that grows while the failure lasts.
    void back_off(tcp::acceptor& acceptor, const boost::system::error_code& ec) {
        const auto now = std::chrono::steady_clock::now();
        if (!accept_failing &&
            (!last_accept_warning || now - *last_accept_warning >= std::chrono::minutes(1))) {
            last_accept_warning = now;
            log::warn(server_log_target, "accept failed: " + system_error_text(ec) +
                                             "; trying again with growing pauses");
        }
        accept_failing = true;
        accept_backoff = std::min(std::chrono::milliseconds(1000),
                                  std::max(std::chrono::milliseconds(50), accept_backoff * 2));
        auto timer = std::make_shared<asio::steady_timer>(accept_ioc, accept_backoff);
        timer->async_wait([this, &acceptor, timer](boost::system::error_code e) {
            if (!e)
                accept(acceptor);
        });
    }

    // A connection closed (on a worker's thread): accept again where the cap had stopped it.
    void resume_accepting() {
        asio::post(accept_ioc, [this] {
            if (paused.empty() || stopping ||
                shared.connections.load(std::memory_order_relaxed) >= connection_cap)
                return;
            auto waiting = std::move(paused);
            paused.clear();
            for (auto* a : waiting)
                if (a->is_open())
                    accept(*a);
        });
    }

    void run_worker(Worker& w) {
        for (;;) {
            try {
                w.ioc.run();
                break;
            } catch (const std::exception& e) {
                // The loop goes on in place of the failed one; its connections stay served.
                log::report_failure(std::string("at ") + __FILE__ + ":" + std::to_string(__LINE__) +
                                    ":1: unhandled failure on server worker " +
                                    std::to_string(w.index) + ": " + e.what());
            } catch (...) {
                log::report_failure(std::string("at ") + __FILE__ + ":" + std::to_string(__LINE__) +
                                    ":1: unhandled failure of unknown type on server worker " +
                                    std::to_string(w.index));
            }
        }
        w.finished = true;
        asio::post(control, [this] { check_finished(); });
    }

    void check_finished() {
        if (!accept_finished)
            return;
        for (auto& w : workers)
            if (!w->finished)
                return;
        control.stop();
    }

    void stop_graceful() {
        if (stopping)
            return;
        stopping = true;
        asio::post(accept_ioc, [this] {
            for (auto& a : acceptors) {
                boost::system::error_code ec;
                a->close(ec);
            }
            paused.clear();
            accept_guard.reset();
        });
        for (auto& worker : workers) {
            asio::post(worker->ioc, [w = worker.get()] {
                w->stopping = true;
                for (auto* s : std::vector<Session*>(w->sessions.begin(), w->sessions.end()))
                    s->stop_if_idle();
                w->guard.reset();
            });
        }
        force_timer = std::make_unique<asio::steady_timer>(control, settings.graceful_timeout);
        force_timer->async_wait([this](boost::system::error_code ec) {
            if (!ec) {
                log::info(server_log_target,
                          "graceful shutdown timed out; closing the remaining connections");
                stop_now();
            }
        });
    }

    // Stops in the reverse order of start: accepting first, then the workers.
    void stop_now() {
        stopping = true;
        accept_ioc.stop();
        for (auto& w : workers)
            w->ioc.stop();
        control.stop();
    }
};

Server::Server(ServerSettings settings, AppFactory make_app)
    : impl_(std::make_unique<Impl>(settings.body_memory_budget)) {
    if (settings.workers == 0) {
        settings.workers = std::thread::hardware_concurrency();
        if (settings.workers == 0)
            settings.workers = 2;
    }
    if (settings.handler_threads == 0)
        settings.handler_threads = std::max(16u, 4 * settings.workers);
    impl_->settings = settings;
    impl_->make_app = std::move(make_app);
}

Server::~Server() {
    if (impl_->worker_left_running())
        static_cast<void>(impl_.release());
}

Result<void> Server::bind(const std::string& host, std::uint16_t port) {
    std::vector<tcp::endpoint> endpoints;
    boost::system::error_code ec;
    auto literal = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoints.emplace_back(literal, port);
    } else {
        tcp::resolver resolver(impl_->control);
        auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec)
            return Error("failed to lookup address information: " + ec.message());
        for (const auto& r : results)
            endpoints.push_back(r.endpoint());
    }
    std::optional<boost::system::error_code> last;
    for (const auto& ep : endpoints) {
        auto acceptor = std::make_unique<tcp::acceptor>(impl_->accept_ioc);
        boost::system::error_code e;
        acceptor->open(ep.protocol(), e);
        if (!e)
            acceptor->set_option(tcp::acceptor::reuse_address(true), e);
        if (!e)
            ::fcntl(acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
        if (!e)
            acceptor->bind(ep, e);
        if (!e)
            acceptor->listen(impl_->settings.backlog, e);
        if (e) {
            last = e;
            continue;
        }
        if (!ep.address().is_loopback())
            log::warn(
                server_log_target,
                "listening on " + endpoint_text(ep) +
                    ", which is not a loopback address: other machines can reach the service");
        impl_->acceptors.push_back(std::move(acceptor));
    }
    if (impl_->acceptors.empty()) {
        if (last)
            return Error(system_error_text(*last));
        return Error("Could not bind to address");
    }
    return {};
}

std::vector<std::uint16_t> Server::local_ports() const {
    std::vector<std::uint16_t> ports;
    for (const auto& a : impl_->acceptors) {
        boost::system::error_code ec;
        auto ep = a->local_endpoint(ec);
        if (!ec)
            ports.push_back(ep.port());
    }
    return ports;
}

void Server::run(bool handle_signals) {
    auto& im = *impl_;
    std::optional<asio::signal_set> signals;
    if (handle_signals) {
        signals.emplace(im.control, SIGINT, SIGTERM, SIGQUIT);
        signals->async_wait([&im](boost::system::error_code ec, int sig) {
            if (ec)
                return;
            if (sig == SIGTERM) {
                log::info(server_log_target, "SIGTERM received; starting graceful shutdown");
                im.stop_graceful();
            } else {
                log::info(server_log_target, std::string(sig == SIGINT ? "SIGINT" : "SIGQUIT") +
                                                 " received; starting forced shutdown");
                im.stop_now();
            }
        });
    }
    auto control_guard = asio::make_work_guard(im.control);

    log::info(server_log_target, "starting " + std::to_string(im.settings.workers) + " workers");
    im.handlers = std::make_unique<asio::thread_pool>(im.settings.handler_threads);
    im.shared.handlers = im.handlers.get();
    for (unsigned i = 0; i < im.settings.workers; ++i)
        im.workers.push_back(std::make_unique<Worker>(i, im.make_app(), im.settings, im.shared));
    for (auto& w : im.workers) {
        // The loop's own descriptors are made on first use; make them now, so that the cap
        // below counts them.
        tcp::socket probe(w->ioc);
        asio::steady_timer probe_timer(w->ioc);
        w->thread = std::thread([&im, w = w.get()] { im.run_worker(*w); });
    }
    im.connection_cap =
        im.settings.max_connections > 0 ? im.settings.max_connections : im.descriptor_cap();
    im.shared.connection_closed = [&im] { im.resume_accepting(); };
    for (auto& a : im.acceptors) {
        boost::system::error_code ec;
        log::info(server_log_target, "Listening on: " + endpoint_text(a->local_endpoint(ec)));
        im.accept(*a);
    }
    im.accept_thread = std::thread([&im] {
        im.accept_ioc.run();
        im.accept_finished = true;
        asio::post(im.control, [&im] { im.check_finished(); });
    });

    im.control.run();

    // A worker still inside a handler after a forced stop gets a moment; then it is left to
    // end with the process.
    if (im.accept_thread.joinable())
        im.accept_thread.join();
    auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (auto& w : im.workers) {
        while (!w->finished && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (w->finished)
            w->thread.join();
        else
            w->thread.detach();
    }
}

void Server::stop(StopMode mode) {
    asio::post(impl_->control, [this, mode] {
        if (mode == StopMode::graceful)
            impl_->stop_graceful();
        else
            impl_->stop_now();
    });
}

Result<void> run_server(const std::string& host, std::uint16_t port) {
    std::string banner = "REZ Udizoredu RIZ Server\n"
                         "   Listening on http://" +
                         host + ":" + std::to_string(port) +
                         "\n\n"
                         "Available endpoints:\n"
                         "   GET  /health - Health check\n"
                         "   POST /api/aaf/info - Get AAF session info\n"
                         "   POST /api/aaf/extract - Extract essence and return JSON\n"
                         "   POST /api/aaf/extract-and-download - Extract and download as ZIP\n"
                         "   POST /api/aaf/tracks - Get track list\n";
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);

    Server server(ServerSettings{}, [config = AppConfig{host}] { return configure_app(config); });
    VL_TRY(server.bind(host, port));
    server.run(true);
    return {};
}

} // namespace weaver::server
