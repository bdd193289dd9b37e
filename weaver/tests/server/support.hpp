// Helpers for the service tests: temporary folders, child runs of the program, and a raw
// HTTP client on a real socket.
#pragma once

#include "../file_support.hpp"
#include "common/build_paths.hpp"
#include "common/free_port.hpp"
#include "common/temp_dir.hpp"
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace weaver::test {

struct TempDir : common::TempDir {
    TempDir() : common::TempDir("weaver-test") {}
};

struct ChildResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A running child; output goes to files in `dir`.
class Child {
public:
    // `stderr_fd` and `stdout_fd`, when given, become the child's standard error and output in
    // place of the files; `program` runs in place of the build's weaver.
    Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::filesystem::path& dir, int stderr_fd = -1, int stdout_fd = -1,
          std::string program = WEAVER_EXE)
        : out_(dir / "stdout"), err_(dir / "stderr") {
        std::vector<std::string> envs;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string kv = *e;
            if (!env.contains(kv.substr(0, kv.find('='))))
                envs.push_back(kv);
        }
        for (const auto& [k, v] : env)
            if (v != "\x01unset")
                envs.push_back(k + "=" + v);
        std::vector<char*> argv;
        std::string exe = std::move(program);
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (stdout_fd >= 0)
            posix_spawn_file_actions_adddup2(&fa, stdout_fd, 1);
        else
            posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        if (stderr_fd >= 0)
            posix_spawn_file_actions_adddup2(&fa, stderr_fd, 2);
        else
            posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }
    // Waits for the end (killing the child after `limit`).
    ChildResult wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        auto until = std::chrono::steady_clock::now() + limit;
        int st = 0;
        for (;;) {
            pid_t r = ::waitpid(pid_, &st, WNOHANG);
            if (r == pid_)
                break;
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &st, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
        return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), out(), err()};
    }

private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
};

struct Reply {
    unsigned status = 0;
    std::map<std::string, std::string> headers; // names lower-cased
    std::string body;
    bool keep_alive = false;
    std::optional<std::string> header(const std::string& name) const {
        auto it = headers.find(name);
        if (it == headers.end())
            return std::nullopt;
        return it->second;
    }
};

class Connection {
public:
    // With a timeout, a read or write that waits longer fails instead of hanging the test.
    explicit Connection(std::uint16_t port,
                        std::optional<std::chrono::milliseconds> timeout = std::nullopt)
        : socket_(ioc_), timeout_(timeout) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    // Sends what it can; false when the connection no longer takes bytes.
    bool try_send(const std::string& bytes) {
        boost::system::error_code ec;
        bool done = false;
        boost::asio::async_write(socket_, boost::asio::buffer(bytes),
                                 [&](boost::system::error_code e, std::size_t) {
                                     ec = e;
                                     done = true;
                                 });
        return run_until(done) && !ec;
    }
    // Reads and counts the bytes of a body of `length` bytes after the head, without keeping
    // them; the head is returned.
    std::optional<std::string> receive_counting(std::uint64_t& body_bytes) {
        std::string head;
        char c;
        while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos) {
            boost::system::error_code ec;
            if (socket_.read_some(boost::asio::buffer(&c, 1), ec) != 1 || ec)
                return std::nullopt;
            head += c;
        }
        body_bytes = 0;
        std::vector<char> chunk(1 << 16);
        for (;;) {
            boost::system::error_code ec;
            auto n = socket_.read_some(boost::asio::buffer(chunk), ec);
            body_bytes += n;
            if (ec)
                break;
        }
        return head;
    }
    int native_handle() { return socket_.native_handle(); }
    void send(const std::string& bytes) {
        if (!try_send(bytes))
            throw std::runtime_error("send failed");
    }
    // The next answer, or none when the connection ended first (or the timeout passed).
    std::optional<Reply> receive() {
        namespace http = boost::beast::http;
        http::response_parser<http::string_body> parser;
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::beast::error_code ec;
        bool done = false;
        http::async_read(socket_, buffer_, parser, [&](boost::beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        if (!run_until(done) || ec)
            return std::nullopt;
        Reply r;
        auto& msg = parser.get();
        r.status = msg.result_int();
        for (const auto& f : msg) {
            std::string name(f.name_string());
            for (auto& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            r.headers[name] = std::string(f.value());
        }
        r.body = msg.body();
        r.keep_alive = msg.keep_alive();
        return r;
    }
    // True when the peer closed the connection (read sees its end).
    bool closed_by_peer() {
        char c;
        boost::system::error_code ec;
        socket_.read_some(boost::asio::buffer(&c, 1), ec);
        return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
    }

private:
    // Runs the pending operation to its end, or cancels it when the timeout passes first.
    bool run_until(bool& done) {
        ioc_.restart();
        if (timeout_)
            ioc_.run_for(*timeout_);
        else
            ioc_.run();
        if (done)
            return true;
        boost::system::error_code ignored;
        socket_.cancel(ignored);
        ioc_.restart();
        ioc_.run();
        return false;
    }

    boost::asio::io_context ioc_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    std::optional<std::chrono::milliseconds> timeout_;
};

inline std::string
request(const std::string& method, const std::string& target, const std::string& body = {},
        const std::vector<std::string>& extra_headers = {"Content-Type: application/json"},
        const std::string& host = "127.0.0.1") {
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& h : extra_headers)
        r += h + "\r\n";
    if (!body.empty() || method == "POST")
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    r += "\r\n" + body;
    return r;
}

inline Reply round_trip(std::uint16_t port, const std::string& raw) {
    Connection c(port);
    c.send(raw);
    auto r = c.receive();
    return r ? *r : Reply{};
}

// A free port on the loopback interface, for children that need a fixed port.
inline std::uint16_t free_port() {
    return common::free_loopback_port();
}

// AAF files of the shared fixtures, in name order; empty when the folder is absent.
inline std::vector<std::filesystem::path> aaf_fixtures(std::size_t max) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(AAF_FIXTURES_DIR, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        auto ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".aaf" || ext == ".AAF"))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    // Spread the picks over the editors the fixtures come from.
    std::vector<std::filesystem::path> picked;
    for (std::size_t i = 0; i < files.size() && picked.size() < max;
         i += std::max<std::size_t>(1, files.size() / max))
        picked.push_back(files[i]);
    return picked;
}

} // namespace weaver::test
