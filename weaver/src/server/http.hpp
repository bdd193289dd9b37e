// Requests and answers as the routes see them: no socket, no framework types.
#pragma once

#include "error.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weaver::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Whether a header's name is `name`, ignoring case.
bool header_name_is(std::string_view header, std::string_view name);

// Case-insensitive lookup of the first header of that name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Memory shared by the bodies of all requests in flight, raw and decoded: one large body must
// not leave the others without room, and many at once must not exhaust the machine.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t total) : total_(total) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;
    // False, taking nothing, when the budget cannot cover `bytes` more.
    bool take(std::uint64_t bytes);
    void give(std::uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
    std::uint64_t used() const { return used_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> used_{0};
    std::uint64_t total_;
};

// What one request holds of a budget; given back when the request ends.
class Reservation {
public:
    Reservation() = default;
    explicit Reservation(MemoryBudget* budget) : budget_(budget) {}
    Reservation(Reservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}
    Reservation& operator=(Reservation&& other) noexcept {
        if (this != &other) {
            release();
            budget_ = std::exchange(other.budget_, nullptr);
            held_ = std::exchange(other.held_, 0);
        }
        return *this;
    }
    ~Reservation() { release(); }
    // Holds at least `bytes` in all; false when the budget is spent. Without a budget every
    // size is granted.
    bool grow_to(std::uint64_t bytes);
    std::uint64_t held() const { return held_; }

private:
    void release() {
        if (budget_ != nullptr && held_ > 0)
            budget_->give(held_);
        held_ = 0;
    }
    MemoryBudget* budget_ = nullptr;
    std::uint64_t held_ = 0;
};

struct Request {
    std::string method;
    std::string path; // without the query string; "/" when empty
    std::string query;
    Headers headers;
    std::string body;              // after content decoding
    Reservation* memory = nullptr; // the request's share of the body budget, when there is one
    std::optional<std::string_view> header(std::string_view name) const {
        return find_header(headers, name);
    }
};

// An open file sent as an answer's body piece by piece, so that it never sits in memory whole.
class FileBody {
public:
    explicit FileBody(int fd) : fd_(fd) {}
    FileBody(const FileBody&) = delete;
    FileBody& operator=(const FileBody&) = delete;
    ~FileBody();
    int fd() const { return fd_; }

private:
    int fd_;
};

// An answer's body made piece by piece as the connection takes it (sent chunked), so that a
// large answer never sits in memory whole. next() appends the next piece to `out` and says
// whether more follow; a piece before the last is never empty.
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual bool next(std::string& out) = 0;
};

// Every piece of a source, in one text: for a client that cannot take pieces (HTTP/1.0).
std::string whole_body(BodySource& source);

struct Response {
    Response() = default;
    Response(unsigned status_, Headers headers_ = {}, std::string body_ = {})
        : status(status_), headers(std::move(headers_)), body(std::move(body_)) {}

    unsigned status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<FileBody> file; // when set, the body is this file's bytes and `body` is unused
    std::shared_ptr<BodySource> stream; // when set, the body is made by this and `body` is unused

    // Compact JSON with sorted keys; bytes that are not UTF-8 become U+FFFD.
    static Response json(unsigned status, const nlohmann::json& value);
    // {"error": text}
    static Response error(unsigned status, const std::string& text);
    // Plain text with Content-Type "text/plain; charset=utf-8".
    static Response text(unsigned status, std::string body);
    static Response empty(unsigned status);
};

// The status of a route's failure answer: 404 for a named thing that is not there, 400 for input
// that cannot be used, 500 for a failure of the service.
unsigned status_of(ErrorKind kind);

} // namespace weaver::server
