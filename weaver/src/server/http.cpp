/*
 * Holds what the routes share: header lookup, the accounting of body memory, and the making of
 * answers. A Reservation takes from its MemoryBudget only what it lacks and gives all of it back
 * when it ends.
 */
#include "server/http.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace weaver::server {

bool header_name_is(std::string_view header, std::string_view name) {
    return header.size() == name.size() &&
           std::equal(header.begin(), header.end(), name.begin(), [](char a, char b) {
               // The casts matter: tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (header_name_is(key, name))
            return std::string_view(value);
    return std::nullopt;
}

bool MemoryBudget::take(std::uint64_t bytes) {
    auto used = used_.load(std::memory_order_relaxed);
    // A failed exchange loads the current count into `used`, so the test is repeated against what
    // other threads have taken meanwhile.
    do {
        // Comparing `bytes` with the total first keeps the subtraction from wrapping. With 70 of
        // 100 used, 30 fits and 31 does not.
        if (bytes > total_ || used > total_ - bytes)
            return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

bool Reservation::grow_to(std::uint64_t bytes) {
    if (bytes <= held_)
        return true;
    // Holding 10, grow_to(15) takes 5 more; a refusal leaves the 10 held.
    if (budget_ != nullptr && !budget_->take(bytes - held_))
        return false;
    held_ = bytes;
    return true;
}

std::string whole_body(BodySource& source) {
    std::string text;
    while (source.next(text)) {
    }
    return text;
}

FileBody::~FileBody() {
    if (fd_ >= 0)
        ::close(fd_);
}

unsigned status_of(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::not_found:
        return 404;
    case ErrorKind::invalid_path:
    case ErrorKind::invalid_request:
        return 400;
    // A file that is there but does not read as an AAF is a failed parse, which the
    // application reports as a failure of the service.
    case ErrorKind::bad_input:
    case ErrorKind::failure:
        return 500;
    }
    return 500;
}

Response Response::json(unsigned status, const nlohmann::json& value) {
    // The default error handler of dump would throw on bytes that are not UTF-8.
    return {status,
            {{"Content-Type", "application/json"}},
            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Response Response::error(unsigned status, const std::string& text) {
    return json(status, nlohmann::json{{"error", text}});
}

Response Response::text(unsigned status, std::string body) {
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

Response Response::empty(unsigned status) {
    return {status, {}, {}};
}

} // namespace weaver::server
