/*
 * Turns requests and answers into the bytes that pass between client and daemon, and reads them
 * back. A request leaves through requestLine and arrives through parseRequestLine; an answer
 * leaves through answerBytes, and parseReplyHeader reads its first line to learn how many body
 * bytes follow. The functions share no state and report unusable input as an empty optional.
 */
#include "protocol.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace ambro {

std::optional<std::string> requestLine(const Request& request, double programTime) {
    nlohmann::json doc = nlohmann::json::object();
    if (!std::isfinite(programTime)) {
        return std::nullopt;
    }
    // Written shortest-exact, so the daemon reads back the very same double.
    doc["mtime"] = programTime;
    doc["path"] = request.path;
    doc["samples"] = request.useSamples;
    // An absent bound leaves its key out, which parseRequestLine reads back as no bound.
    for (const auto& [key, value] : {std::pair{"start", request.start}, {"end", request.end}}) {
        if (!value) {
            continue;
        }
        if (!std::isfinite(*value)) {
            return std::nullopt;
        }
        doc[key] = *value;
    }
    try {
        // Without an indent, dump() writes no raw line breaks and escapes one inside the path, so
        // the appended line feed is the only one and ends the request.
        return doc.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // a path that is not UTF-8
    }
}

std::optional<WireRequest> parseRequestLine(std::string_view line) {
    if (!isValidUtf8(line)) {
        return std::nullopt;
    }
    const auto doc = nlohmann::json::parse(line, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return std::nullopt;
    }
    const auto path = doc.find("path");
    if (path == doc.end() || !path->is_string()) {
        return std::nullopt;
    }
    WireRequest wire;
    wire.request.path = path->get<std::string>();
    // The empty test comes first because front() on an empty string is undefined.
    if (wire.request.path.empty() || wire.request.path.front() != '/') {
        return std::nullopt;
    }
    auto number = [&](const char* key) -> std::optional<double> {
        const auto it = doc.find(key);
        // Integers pass as well as fractions, so 1 becomes 1.0, while the text "2" counts as
        // absent.
        if (it == doc.end() || !it->is_number()) {
            return std::nullopt;
        }
        return it->get<double>();
    };
    wire.programTime = number("mtime");
    wire.request.start = number("start");
    wire.request.end = number("end");
    if (const auto samples = doc.find("samples"); samples != doc.end() && samples->is_boolean()) {
        wire.request.useSamples = samples->get<bool>();
    }
    return wire;
}

std::string answerBytes(const Response& response) {
    return "AMB1 OK " + std::to_string(response.exitCode) + " " +
           std::to_string(response.text.size()) + "\n" + response.text;
}

namespace {

// Succeeds only if from_chars consumes the whole text: "12x" stops at the x, and "", "+5" or a
// number too large for T fails outright.
template <class T> std::optional<T> decimal(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Splits at spaces, dropping empty pieces, so "AMB1 OK 3 6" gives exit code 3 and a body of 6
// bytes. A restart header needs four pieces too, though its last two are not read.
std::optional<ReplyHeader> parseReplyHeader(std::string_view line) {
    std::vector<std::string_view> pieces;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t next = std::min(line.find(' ', i), line.size());
        if (next > i) {
            pieces.push_back(line.substr(i, next - i));
        }
        i = next + 1;
    }
    if (pieces.size() != 4 || pieces[0] != "AMB1") {
        return std::nullopt;
    }
    if (pieces[1] == "RESTART") {
        return RestartHeader{};
    }
    if (pieces[1] != "OK") {
        return std::nullopt;
    }
    const auto code = decimal<std::int32_t>(pieces[2]);
    const auto length = decimal<std::uint64_t>(pieces[3]);
    // The limit is tested on the 64-bit value, before the cast to size_t and before a caller can
    // size a buffer by it.
    if (!code || !length || *length > kMaxBodyBytes) {
        return std::nullopt;
    }
    return AnswerHeader{*code, static_cast<std::size_t>(*length)};
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        if (i + extra >= text.size()) {
            return false; // cut short
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond Unicode.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of following bytes: C0 80 decodes to 0, below the
        // 0x80 that a two-byte form must reach.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace ambro
