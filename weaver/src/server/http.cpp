#include "server/http.hpp"

#include <algorithm>
#include <cctype>

namespace weaver::server {

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            return std::string_view(value);
    }
    return std::nullopt;
}

Response Response::json(unsigned status, const nlohmann::json& value) {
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
