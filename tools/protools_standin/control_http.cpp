/*
 * Serves JSON control requests on one background thread. The constructor opens, binds and listens
 * on the caller's thread, queues the first asynchronous accept and only then starts the thread
 * that runs the io_context. Each accepted connection is read, passed to the handler, answered and
 * shut down synchronously inside the accept callback, so handler calls never overlap each other,
 * though they do run outside the thread that built the server.
 */
#include "control_http.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace standin {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

struct ControlServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    Handler handler;

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (!ec)
                serve(std::move(socket));
            // Queues the next accept once the current peer is done; without a pending accept,
            // io.run() would run out of work and the thread would end.
            accept();
        });
    }

    void serve(tcp::socket socket) {
        // A peer that connects and says nothing must not hold the control API for long.
        timeval limit{5, 0};
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        beast::error_code ec;
        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        // 64u << 20 is 67108864 bytes; a longer body makes the read fail, and the connection is
        // dropped without an answer.
        parser.body_limit(64u << 20);
        http::read(socket, buffer, parser, ec);
        if (ec)
            return;
        auto& req = parser.get();
        http::response<http::string_body> res{http::status::ok, req.version()};
        res.set(http::field::content_type, "application/json");
        res.keep_alive(false);
        if (req.method() != http::verb::post) {
            res.result(http::status::method_not_allowed);
            res.body() = json{{"error", "use POST with a JSON control request"}}.dump();
        } else {
            // With exceptions switched off, bad JSON comes back as a discarded value, which the
            // check below turns into a 400.
            json request = json::parse(req.body(), nullptr, false);
            try {
                if (request.is_discarded())
                    throw std::invalid_argument("the body is not JSON");
                res.body() = handler(request).dump();
            } catch (const std::exception& e) {
                res.result(http::status::bad_request);
                res.body() = json{{"error", e.what()}}.dump();
            }
        }
        res.prepare_payload();
        http::write(socket, res, ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
    }
};

ControlServer::ControlServer(int port, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    impl_->acceptor.open(at.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(at);
    impl_->acceptor.listen();
    impl_->accept();
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

ControlServer::~ControlServer() {
    // stop() lets a callback already running finish, so join() may wait for the current request;
    // the thread must end before Impl is destroyed.
    impl_->io.stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
}

int ControlServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

} // namespace standin
