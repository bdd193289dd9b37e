/*
 * Answers the health, AAF and log routes, each call on its own with no state kept between them.
 * The AAF routes create a parser for the requested path and move it into a function that parses
 * and builds the JSON; an error from either step becomes the response through failure_answer. The
 * log routes ask for the log's path on each call and work on the file itself, so they see it as it
 * is at that moment, even while it is being written.
 */
#include "server/routes.hpp"

#include "common/text.hpp"
#include "common/utf8.hpp"

#include "log.hpp"
#include "server/logging.hpp"
#include "json/session_json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>

namespace weaver::server {
namespace {

constexpr std::string_view routes_log_target = "weaver::server::routes";
// The page built by log_page says "500 KB" in fixed text, so a change here needs one there.
constexpr std::uint64_t tail_window = 500 * 1024;

// Quotes are left as they are, so the result suits text between tags but not attribute values.
// Each input character is looked at once: "&lt;" comes out as "&amp;lt;" and shows as it was
// written.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The last bytes of the log, or nothing when any step of reading fails.
std::string read_tail(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        auto length = static_cast<std::uint64_t>(st.st_size);
        // A log of 600000 bytes is read from offset 88000, a shorter one than the window from 0.
        // The start can fall inside a line or a UTF-8 sequence.
        auto start = length > tail_window ? length - tail_window : 0;
        if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) >= 0) {
            char buf[65536];
            // Reads to the end of the file rather than for a counted length, so lines added
            // meanwhile are included and the result can be longer than the window.
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    // Drops what was read so far, so that a failed read does not pass for the
                    // whole tail.
                    out.clear();
                    break;
                }
                if (n == 0)
                    break;
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return out;
}

// Ends inside the open `meta` element; log_page adds the path and size there and then closes it
// and the header.
constexpr const char* page_head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>weaver logs</title>
<style>
  body { margin: 0; background: #16181c; color: #d8dce2; font-family: ui-monospace, Menlo, Consolas, monospace; }
  header { position: sticky; top: 0; background: #23262d; padding: 10px 14px; border-bottom: 1px solid #33373f; }
  header a, header button { display: inline-block; margin-right: 8px; padding: 5px 12px; border-radius: 4px;
    border: 1px solid #444a55; background: #2f333b; color: #e6e9ee; font: inherit; font-size: 13px;
    text-decoration: none; cursor: pointer; }
  header form { display: inline; }
  header button.danger { background: #7a2020; border-color: #a33; color: #fff; }
  .meta { margin-top: 6px; font-size: 11px; color: #8a909a; }
  pre { margin: 0; padding: 12px 14px; font-size: 12px; white-space: pre-wrap; word-wrap: break-word;
    overflow-wrap: anywhere; }
</style>
</head>
<body>
<header>
<a href="/logs/download">Download</a>
<a href="/logs">Refresh</a>
<form method="post" action="/logs/clear" onsubmit="return confirm('Clear the log file?');">
<button type="submit" class="danger">Clear</button>
</form>
<div class="meta">)";

// Closes the `pre` that log_page opens. The script scrolls to the bottom, where the newest lines
// are.
constexpr const char* page_tail = R"(</pre>
<script>window.addEventListener('load', function () { window.scrollTo(0, document.body.scrollHeight); });</script>
</body>
</html>
)";

// A failed parse as the route answers it: the status of its kind and its own message.
Response failure_answer(const Error& error) {
    return Response::error(status_of(error.kind()), error.message());
}

} // namespace

bool only_white_space(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    // ICU's macro counts in 32-bit signed integers, so the length is capped and bytes beyond
    // INT32_MAX are not looked at.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves `i` past one character and gives a negative `c` for a broken sequence. Empty text
        // never gets here and counts as white space.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            return false;
    }
    return true;
}

std::string log_page(std::string_view log_path, std::uint64_t size, std::string_view tail_bytes) {
    // The bytes are made valid UTF-8 first, since the tail may begin in the middle of a character,
    // and escaped after that.
    std::string text = escape_html(common::utf8_lossy(tail_bytes));
    // A tail that could not be read is empty as well, so it shows the same text as an empty log.
    if (only_white_space(text))
        text = "(no logs yet)";
    std::string page = page_head;
    page += escape_html(common::utf8_lossy(log_path));
    page += " &middot; ";
    page += std::to_string(size);
    page += " bytes (showing last 500&nbsp;KB)</div>\n</header>\n<pre>";
    page += text;
    page += page_tail;
    return page;
}

Response health() {
    return Response::json(200, nlohmann::json{{"service", "REZ Udizoredu RIZ"}, {"status", "ok"}});
}

// Takes the parser by value because parsing fills it: `tracks` is read only after parse() has
// succeeded, and a failure returns at once.
Result<nlohmann::json> info_session_json(aaf::AafParser parser) {
    VL_TRY(parser.parse());
    std::size_t clips = 0;
    for (const auto& t : parser.tracks)
        clips += t.clips.size();
    log::info(routes_log_target, "info: parsed " + std::to_string(parser.tracks.size()) +
                                     " tracks, " + std::to_string(clips) + " clips");
    return build_session_json(parser, nullptr, nullptr);
}

Result<nlohmann::json> tracks_json(aaf::AafParser parser) {
    VL_TRY(parser.parse());
    nlohmann::json tracks = nlohmann::json::array();
    for (const auto& t : parser.tracks) {
        // The number is the track's index in the AAF, not its place in this list, so the two can
        // differ.
        tracks.push_back({{"track_number", t.original_aaf_index},
                          {"name", t.name},
                          {"type", t.is_video ? "video" : "audio"},
                          {"channel_count", t.track_channels},
                          {"clip_count", t.clips.size()}});
    }
    return nlohmann::json{{"track_count", parser.tracks.size()}, {"tracks", std::move(tracks)}};
}

// No check for the file before opening it: it may go between the check and the open. The
// parser's own error says whether it is missing, unusable or failed.
Response aaf_info(const AafPathRequest& request) {
    const auto& path = request.aaf_path;
    log::info(routes_log_target, "info requested: " + log::capped(path));
    auto parser = aaf::AafParser::create(path);
    // A failure to create the parser is put into the same result type as a failed parse, so one
    // branch below answers both.
    auto result = parser ? info_session_json(std::move(parser).value())
                         : Result<nlohmann::json>(parser.error());
    if (!result) {
        // A missing file is answered but not logged as an error; other kinds are logged with their
        // whole chain, while the client gets only the message.
        if (result.error().kind() != ErrorKind::not_found)
            log::error(routes_log_target, "info failed for " + log::capped(path) + ": " +
                                              log::capped(result.error().chain()));
        return failure_answer(result.error());
    }
    return Response::json(200, result.value());
}

// Works like aaf_info, but writes nothing to the log itself.
Response aaf_tracks(const AafPathRequest& request) {
    auto parser = aaf::AafParser::create(request.aaf_path);
    auto result =
        parser ? tracks_json(std::move(parser).value()) : Result<nlohmann::json>(parser.error());
    if (!result)
        return failure_answer(result.error());
    return Response::json(200, result.value());
}

Response view_logs() {
    const auto path = log::log_file_path().string();
    struct stat st {};
    // A log that cannot be looked up counts as 0 bytes. The size and the tail are read one after
    // the other, so they can differ slightly while the log grows.
    std::uint64_t size =
        ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return {
        200, {{"Content-Type", "text/html; charset=utf-8"}}, log_page(path, size, read_tail(path))};
}

// The file goes out in pieces as the connection takes them, never whole in memory.
Response download_logs() {
    const auto path = log::log_file_path().string();
    // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the check for
    // a regular file could refuse it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT)
            return {404, {}, "No log file yet"};
        return {500, {}, "Failed to read log: " + common::system_error_text(err)};
    }
    // From here on the descriptor belongs to `file`, which is why the early returns below do not
    // close it.
    auto file = std::make_shared<FileBody>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return {500, {}, "Failed to read log: " + common::system_error_text(errno)};
    // fstat succeeded, so errno says nothing about this case and EINVAL is given in its place.
    if (!S_ISREG(st.st_mode))
        return {500, {}, "Failed to read log: " + common::system_error_text(EINVAL)};
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    // A clock set before 1970 would put a minus sign into the file name.
    if (secs < 0)
        secs = 0;
    Response answer{200,
                    {{"Content-Type", "text/plain; charset=utf-8"},
                     {"Content-Disposition",
                      "attachment; filename=\"weaver-log-" + std::to_string(secs) + ".txt\""}},
                    {}};
    // The answer shares ownership of the open file, so the descriptor outlasts this function.
    answer.file = std::move(file);
    return answer;
}

Response clear_logs() {
    const auto path = log::log_file_path().string();
    // Empties the file in place instead of removing it, so descriptors already open on it still
    // refer to the same file. A missing log is created empty and counts as cleared.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return {500, {}, "Failed to clear log: " + common::system_error_text(errno)};
    ::close(fd);
    // A 303 makes the browser fetch the page with GET, so reloading it does not send the clear
    // again.
    return {303, {{"Location", "/logs"}}, {}};
}

} // namespace weaver::server
