/*
 * Turns a JSON body into a rename request and then writes a renamed copy of the AAF it names. The
 * body is checked while it is parsed: RequestReader gets the parser's events, fills the request
 * field by field, and throws a BodyFault at the first fault, which read_rename_tracks_request
 * turns into a message with its place. rename_tracks then checks the source, the track indexes and
 * the target folder before it hands paths and renames to aaf::rewrite_aaf_copy, so a refused
 * request writes no copy. Failures of either half come back as values, a text or an error
 * response.
 */
#include "server/rename_tracks.hpp"

#include "aaf/rewrite.hpp"
#include "log.hpp"
#include "server/json_reading.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace weaver::server {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* request_type_name = "struct RenameTracksRequest";
constexpr std::size_t field_count = 5;
// The required fields are the first ones in `fields`, so finish() needs to check only this many
// from the front.
constexpr std::size_t required_fields = 2;
// The order matters: a field's index here picks its case in field_value, its entry in `expected`
// and `seen_`, and its place when the body is a list.
constexpr std::string_view fields[field_count] = {"aaf_path", "track_renames", "tc_shift_frames",
                                                  "tc_shift_fps", "output_dir"};

// A fault of the body and how many bytes the parser had taken when it was found.
struct BodyFault {
    std::string text;
    std::size_t pos;
};

// Names a value for the fault messages together with its content where that is short: -3 becomes
// "integer `-3`", while containers give only their kind.
std::string describe(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer `" + v.dump() + "`";
    case json::value_t::number_float:
        return "floating point `" + v.dump() + "`";
    case json::value_t::string:
        return "string " + v.dump();
    case json::value_t::object:
        return "map";
    case json::value_t::array:
        return "sequence";
    default:
        return "bytes";
    }
}

// Builds the request from the parser's events, checking each field as it is read; the values
// themselves are not kept by the parser.
class RequestReader {
public:
    // Both input iterators count through this pointer, so the reader must outlive the parse.
    std::size_t* taken() { return &taken_; }
    // Moves the request out, so it is to be called once, after the parse has ended without a
    // throw.
    RenameTracksRequest take() { return std::move(request_); }

    // The depth is that of the enclosing container: for {"track_renames": {"1": "Dx"}} the outer
    // start has depth 0, the key and the inner start 1, the inner key and "Dx" 2. The inner end
    // then has depth 1 and the outer end 0. The result tells the parser whether to keep the value.
    bool event(int depth, json::parse_event_t e, json& parsed) {
        using E = json::parse_event_t;
        switch (e) {
        case E::object_start:
        case E::array_start: {
            const bool map = e == E::object_start;
            if (depth == 0) {
                list_ = !map;
                return true;
            }
            // Only a map for field 1 may open here. A container under an unknown key is let
            // through, and its contents are ignored because `in_renames_` stays false. Starts
            // return true because the parser sends no value events from inside a container that
            // was refused.
            if (depth == 1) {
                const int f = field_here();
                if (f == 1 && map) {
                    in_renames_ = true;
                    return true;
                }
                if (f >= 0)
                    fail_type(map ? "map" : "sequence", f);
                return true;
            }
            if (depth == 2 && in_renames_)
                fail("invalid type: " + std::string(map ? "map" : "sequence") +
                     ", expected a string");
            return true;
        }
        case E::key:
            if (depth == 1) {
                key_ = parsed.get<std::string>();
                // `seen_` is set once a field's value has been accepted, so a repeated known key
                // fails before its second value is read. Unknown keys may repeat.
                for (std::size_t f = 0; f < field_count; ++f)
                    if (key_ == fields[f] && seen_[f])
                        fail("duplicate field `" + key_ + "`");
            } else if (depth == 2 && in_renames_) {
                rename_key_ = parsed.get<std::string>();
            }
            return true;
        case E::value:
            // A value at depth 0 means that the whole body is a scalar, such as `7` or `null`.
            if (depth == 0)
                fail("invalid type: " + describe(parsed) + ", expected " + request_type_name);
            if (depth == 1)
                field_value(parsed);
            else if (depth == 2 && in_renames_) {
                if (!parsed.is_string())
                    fail("invalid type: " + describe(parsed) + ", expected a string");
                request_.track_renames.emplace_back(rename_key_, parsed.get<std::string>());
            }
            // The value has been copied into the request by now, so the parser can drop it.
            return false;
        case E::object_end:
        case E::array_end:
            if (depth == 1) {
                // The rename map counts as read only when it closes; until then its entries go
                // straight into the request.
                if (in_renames_)
                    mark(1);
                else if (list_)
                    ++elements_;
                in_renames_ = false;
            }
            if (depth == 0)
                finish();
            return depth == 0;
        }
        return true;
    }

private:
    // The field the value at depth 1 belongs to, or -1 for a key the request does not know.
    int field_here() const {
        // In a list the position stands for the key. With five elements done, a sixth fails as
        // "invalid length 6".
        if (list_) {
            if (elements_ >= field_count)
                fail("invalid length " + std::to_string(elements_ + 1) +
                     ", expected fewer elements in array");
            return static_cast<int>(elements_);
        }
        for (std::size_t f = 0; f < field_count; ++f)
            if (key_ == fields[f])
                return static_cast<int>(f);
        return -1;
    }

    // Called after a field has been accepted. In a list it also moves on to the next position.
    void mark(int f) {
        seen_[static_cast<std::size_t>(f)] = true;
        if (list_)
            ++elements_;
    }

    void fail_type(const std::string& description, int f) const {
        static constexpr const char* expected[field_count] = {"a string", "a map", "i64", "u32",
                                                              "a string"};
        fail("invalid type: " + description + ", expected " +
             expected[static_cast<std::size_t>(f)]);
    }

    // Takes the scalars at depth 1; maps and lists are dealt with in event() when they start.
    void field_value(const json& v) {
        const int f = field_here();
        if (f < 0)
            return;
        switch (f) {
        case 0:
            if (!v.is_string())
                fail_type(describe(v), f);
            request_.aaf_path = v.get<std::string>();
            break;
        // A scalar can never be the map this field needs, so null is refused here too.
        case 1:
            fail_type(describe(v), f);
            break;
        case 2:
            // The parser stores integers without a minus sign as unsigned, so the upper bound is
            // tested on that form: 9223372036854775808 is an invalid value, while 1.5 falls
            // through to the invalid type below.
            if (v.is_number_unsigned() &&
                v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                fail("invalid value: " + describe(v) + ", expected i64");
            if (!v.is_number_integer())
                fail_type(describe(v), f);
            request_.tc_shift_frames = v.get<std::int64_t>();
            break;
        case 3:
            // Both ends of the range are tested in the form the number is stored in: -1 as signed,
            // 4294967296 as unsigned. The cast below therefore loses nothing.
            if (v.is_number_integer() &&
                (v.is_number_unsigned() ? v.get<std::uint64_t>() > 0xFFFFFFFFu
                                        : v.get<std::int64_t>() < 0))
                fail("invalid value: " + describe(v) + ", expected u32");
            if (!v.is_number_integer())
                fail_type(describe(v), f);
            request_.tc_shift_fps = static_cast<std::uint32_t>(v.get<std::uint64_t>());
            break;
        case 4:
            // An explicit null means the same as leaving the field out; the other fields refuse
            // null.
            if (v.is_null())
                request_.output_dir.reset();
            else if (v.is_string())
                request_.output_dir = v.get<std::string>();
            else
                fail_type(describe(v), f);
            break;
        }
        mark(f);
    }

    // Runs when the outermost container closes. A list of one element fails by its length, while
    // an object is told the first required field it lacks, so `{}` reports `aaf_path`.
    void finish() const {
        if (list_) {
            if (elements_ < required_fields)
                fail("invalid length " + std::to_string(elements_) + ", expected " +
                     request_type_name + " with 5 elements");
            return;
        }
        for (std::size_t f = 0; f < required_fields; ++f)
            if (!seen_[f])
                fail("missing field `" + std::string(fields[f]) + "`");
    }

    // The exception leaves through the parser and ends the parse at once, so only the first fault
    // is reported.
    [[noreturn]] void fail(std::string text) const { throw BodyFault{std::move(text), taken_}; }

    // Changed only from outside, through the pointer from taken(); here it is just read as the
    // place of a fault.
    std::size_t taken_ = 0;
    bool list_ = false;
    bool in_renames_ = false;
    // List elements finished so far, which is also the field index of the next one. It stays 0 for
    // an object.
    std::size_t elements_ = 0;
    std::string key_;
    std::string rename_key_;
    bool seen_[field_count] = {};
    RenameTracksRequest request_;
};

std::string placed_fault(const BodyFault& f, std::string_view text) {
    return placed(f.text, f.pos, text);
}

// As a JSON string, line breaks in a name are escaped and stay within one log line. Broken UTF-8
// is replaced, because dump() would throw on it by default.
std::string quoted(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string brace_list(const std::vector<std::string>& entries) {
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i ? ", " : "") + entries[i];
    return out + "}";
}

// The folder the copy goes to: the named `output_dir`, else the AAF's own folder. A named folder
// that is missing, is not a folder or cannot be written into is refused: the copy must not land
// somewhere the caller did not ask for.
std::variant<std::string, std::string> output_folder(const RenameTracksRequest& request) {
    using Folder = std::variant<std::string, std::string>;
    // An empty `output_dir` counts as not given.
    if (request.output_dir && !request.output_dir->empty()) {
        const std::string& named = *request.output_dir;
        std::error_code ec;
        // The result holds the folder at index 0 and a fault at index 1; both are strings, so the
        // index must be spelled out. A NUL is refused first because c_str() below would end at it
        // and a shorter path would be checked.
        if (named.find('\0') != std::string::npos)
            return Folder(std::in_place_index<1>,
                          "Invalid output_dir: it contains a NUL character");
        if (!fs::is_directory(fs::path(named), ec))
            return Folder(std::in_place_index<1>, "output_dir is not a folder: " + named);
        // Making an entry in a folder takes both write and search permission.
        if (::access(named.c_str(), W_OK | X_OK) != 0)
            return Folder(std::in_place_index<1>, "output_dir cannot be written into: " + named);
        return Folder(std::in_place_index<0>, named);
    }
    const fs::path aaf(request.aaf_path);
    // A path with nothing after its root, such as "/", has no file name to take a folder from.
    if (!aaf.has_relative_path())
        return Folder(std::in_place_index<0>, "/tmp");
    // For a bare name such as "a.aaf" this is empty, which leaves the copy in the working
    // directory.
    return Folder(std::in_place_index<0>, aaf.parent_path().string());
}

} // namespace

std::variant<RenameTracksRequest, std::string> read_rename_tracks_request(std::string_view body) {
    RequestReader reader;
    CountingIterator first(body.data(), reader.taken());
    CountingIterator last(body.data() + body.size(), reader.taken());
    try {
        // Parsed only for the events; the reader holds the result, and `top` is dropped.
        const json top =
            json::parse(first, last, [&reader](int depth, json::parse_event_t e, json& parsed) {
                return reader.event(depth, e, parsed);
            });
        (void)top;
    } catch (const BodyFault& fault) {
        return placed_fault(fault, body);
    } catch (const json::parse_error& e) {
        // The parser's position can lie past the last byte, so it is held to the body's size. A
        // body cut off after the 12 bytes of `{"aaf_path":` is reported at 12 as an early end.
        const std::size_t pos = std::min<std::size_t>(e.byte, body.size());
        return placed_fault(
            {pos >= body.size() ? "EOF while parsing a value" : "expected value", pos}, body);
    } catch (const json::exception&) {
        // Other parser exceptions, such as the one for the number 1e999, carry no byte position,
        // so the end of the body is given.
        return placed_fault({"expected value", body.size()}, body);
    }
    return reader.take();
}

std::optional<std::uint64_t> parse_track_index(std::string_view key) {
    if (!key.empty() && key.front() == '+')
        key.remove_prefix(1);
    // Catches both an empty key and a lone "+".
    if (key.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : key) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a digit 5
        // still fits and gives the 64-bit maximum, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> random_uuid() {
    std::uint8_t b[16];
    std::size_t got = 0;
    // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
    // until all 16 are there.
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    // The high four bits of byte 6 become the version, 4, and the top two bits of byte 8 the
    // variant, binary 10: 0xAB turns into 0x4B and 0xFF into 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < sizeof b; ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

Response rename_tracks(const RenameTracksRequest& request) {
    log::print_line("[rename-tracks] Request received");
    log::print_line("[rename-tracks]   aaf_path: " + request.aaf_path);
    std::vector<std::string> sent;
    for (const auto& [key, name] : request.track_renames)
        sent.push_back(quoted(key) + ": " + quoted(name));
    log::print_line("[rename-tracks]   renames: " + brace_list(sent));

    std::error_code ec;
    // With an error code, exists() returns false instead of throwing, so a path that cannot be
    // looked up is answered as not found too.
    if (request.aaf_path.empty() || !fs::exists(fs::path(request.aaf_path), ec)) {
        log::print_line("[rename-tracks] ERROR: AAF file not found");
        return Response::error(404, "AAF file not found: " + request.aaf_path);
    }

    aaf::TrackRenames renames;
    for (const auto& [key, name] : request.track_renames) {
        const auto index = parse_track_index(key);
        if (!index) {
            log::print_line("[rename-tracks] ERROR: Invalid track index '" + key + "'");
            return Response::error(400, "Invalid track index: '" + key + "' — must be integer");
        }
        // Keys meet here as numbers: "1", "+1" and "01" name the same track, and the last one sent
        // wins.
        renames[*index] = name;
    }
    std::vector<std::string> parsed;
    for (const auto& [index, name] : renames)
        parsed.push_back(std::to_string(index) + ": " + quoted(name));
    log::print_line("[rename-tracks] Parsed renames: " + brace_list(parsed));

    const auto uuid = random_uuid();
    if (!uuid) {
        const std::string message =
            "Failed to name the copy: the system's random source gave no bytes";
        log::print_line("[rename-tracks] ERROR: " + message);
        return Response::error(500, message);
    }
    auto folder = output_folder(request);
    if (folder.index() == 1) {
        log::print_line("[rename-tracks] ERROR: " + std::get<1>(folder));
        return Response::error(400, std::get<1>(folder));
    }
    std::string output = std::get<0>(std::move(folder));
    // An empty folder gets no slash, which would turn a relative path into one at the root.
    if (!output.empty() && output.back() != '/')
        output += '/';
    // The random part keeps copies made from the same AAF, even at the same time, from sharing a
    // name.
    output += "aaf_renamed_" + *uuid + ".aaf";
    log::print_line("[rename-tracks] Copying AAF to: " + output);

    auto done =
        aaf::rewrite_aaf_copy(request.aaf_path, output,
                              {std::move(renames), request.tc_shift_frames, request.tc_shift_fps});
    if (!done) {
        const auto& [step, error] = done.error();
        // The copy is put in place only whole; this catches one that got there all the same.
        fs::remove(output, ec);
        // The step tells which half of the rewrite failed; only a failed shift gets a prefix in
        // the answer.
        if (step == aaf::RewriteStep::shift) {
            log::print_line("[rename-tracks] ERROR during TC shift: " + error.message());
            return Response::error(status_of(error.kind()),
                                   "start-TC shift failed: " + error.message());
        }
        log::print_line("[rename-tracks] ERROR during rename: " + error.message());
        return Response::error(status_of(error.kind()), error.message());
    }
    if (request.tc_shift_frames != 0)
        log::print_line("[rename-tracks] TC shift: " + std::to_string(done->tc_components_shifted) +
                        " component(s) shifted by " + std::to_string(request.tc_shift_frames) +
                        " frames (@" + std::to_string(request.tc_shift_fps) + " fps numbering)");
    // Skipped tracks do not fail the request: they are logged here and listed in the answer.
    if (!done->tracks_skipped.empty()) {
        std::string list;
        for (const auto index : done->tracks_skipped)
            list += (list.empty() ? "" : ", ") + std::to_string(index);
        log::print_line("[rename-tracks] WARNING: tracks without a name property left unchanged: " +
                        list);
    }
    log::print_line("[rename-tracks] SUCCESS: " + std::to_string(done->tracks_renamed) +
                    " tracks renamed, output: " + output);
    return Response::json(200, {{"temp_aaf_path", output},
                                {"tracks_renamed", done->tracks_renamed},
                                {"tracks_skipped", done->tracks_skipped},
                                {"tc_components_shifted", done->tc_components_shifted}});
}

} // namespace weaver::server
