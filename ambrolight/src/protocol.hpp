// The daemon's wire format: one JSON request line from the client, then a tagged header line
// and the output text from the daemon. Pure text in and out, so both sides share it.
#pragma once

#include "request.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ambro {

inline constexpr std::size_t kMaxLineBytes = 4096; // a line feed must come before this many
inline constexpr std::size_t kMaxBodyBytes = 1'000'000;
inline constexpr std::string_view kRestartReply = "AMB1 RESTART 0 0\n";

// The request line with its line feed; nothing when a range value is not finite (JSON has
// no such numbers).
std::optional<std::string> requestLine(const Request& request, double programTime);

struct WireRequest {
    Request request;
    std::optional<double> programTime; // absent: no restart test
};

// The line without its line feed. Nothing when the daemon cannot use it: not UTF-8, not a JSON
// object, or "path" missing, not a string, or not absolute (the daemon's working folder means
// nothing to the client). "start" and "end" that are not numbers count as absent, "samples"
// that is not a boolean as false.
std::optional<WireRequest> parseRequestLine(std::string_view line);

// Header and body of an answer.
std::string answerBytes(const Response& response);

struct AnswerHeader {
    std::int32_t exitCode = 0;
    std::size_t bodyLength = 0;
};
struct RestartHeader {};
using ReplyHeader = std::variant<AnswerHeader, RestartHeader>;

// The header line without its line feed; nothing for anything but a well-formed header.
std::optional<ReplyHeader> parseReplyHeader(std::string_view line);

bool isValidUtf8(std::string_view text);

} // namespace ambro
