// Requests and answers as the routes see them: no socket, no framework types.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weaver::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive lookup of the first header of that name.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
    std::string method;
    std::string path; // without the query string; "/" when empty
    std::string query;
    Headers headers;
    std::string body; // after content decoding
    std::optional<std::string_view> header(std::string_view name) const {
        return find_header(headers, name);
    }
};

struct Response {
    unsigned status = 200;
    Headers headers;
    std::string body;

    // Compact JSON with sorted keys; bytes that are not UTF-8 become U+FFFD.
    static Response json(unsigned status, const nlohmann::json& value);
    // {"error": text}
    static Response error(unsigned status, const std::string& text);
    // Plain text with Content-Type "text/plain; charset=utf-8".
    static Response text(unsigned status, std::string body);
    static Response empty(unsigned status);
};

} // namespace weaver::server
