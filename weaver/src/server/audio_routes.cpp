/*
 * Answers requests to convert a file for playback and to draw the waveform of a file or of one
 * mob's essence inside an AAF. Each handler reads its fields from a JSON record or a query string
 * and checks them before it touches the disk. Waveform points stay in memory as numbers:
 * WaveAnswer writes the leading keys as text and passes the points to a WaveBody, which turns them
 * into JSON piece by piece as the body is sent. Fields that cannot be read are answered with a
 * plain text 400, later failures through Response::error.
 */
#include "server/audio_routes.hpp"

#include "aaf/aaf_reader.hpp"
#include "audio/convert.hpp"
#include "audio/scratch_folder.hpp"
#include "audio/waveform.hpp"
#include "common/text.hpp"
#include "essence/embedded.hpp"
#include "numeric.hpp"
#include "server/record_body.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace weaver::server {
namespace {

using nlohmann::json;

constexpr std::uint64_t default_points = 500;
// The application draws at most this many points of one clip; the bound keeps an answer's size
// (and the memory that builds it) in proportion to a screen, not to the number a client names.
constexpr std::uint64_t max_points = 1'000'000;

// A field's position is the index that convert_audio() passes to record.text(), so both must
// change together. The field marked true is dereferenced there without a test.
constexpr std::array<RecordField, 2> convert_fields = {{
    {"file_path", FieldType::string, true},
    {"cache_dir", FieldType::string},
}};

// waveform_direct() reads these by position, from 0 for aaf_path to 5 for end_time. Left out,
// num_points becomes 500 and peaks true, while the two times stay unset.
constexpr std::array<RecordField, 6> waveform_direct_fields = {{
    {"aaf_path", FieldType::string, true},
    {"mob_id", FieldType::string, true},
    {"num_points", FieldType::unsigned_integer},
    {"peaks", FieldType::boolean},
    {"start_time", FieldType::number},
    {"end_time", FieldType::number},
}};

// A std::string can hold a NUL, but a C path ends at it: for "a.wav", a NUL and ".txt", stat would
// look at "a.wav".
bool has_nul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

Response nul_in_path() {
    return Response::error(400, "Invalid path: it contains a NUL character");
}

// True for a directory as well, and false on any failure of stat, so a path that the process may
// not reach also ends as 404.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A real number as JSON; one that is not finite has no JSON form and is written as null. The
// value is written with the fewest digits that give the same 32-bit value back (0.1, not the
// 0.10000000149011612 of its 64-bit widening).
json number(float v) {
    if (!std::isfinite(v))
        return nullptr;
    char buf[32];
    // 0.1f prints as "0.1", which read back as a double is 0.1, so dump() writes just that. A
    // sign, nine digits, a point and an exponent fit well within the 32 bytes.
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    double shortest = v;
    std::from_chars(buf, end, shortest);
    return shortest;
}

// Both overloads must be declared before WaveBody. Its template finds them by ordinary lookup
// where it is defined; lookup through the argument types does not reach this namespace.
void append_point(std::string& out, float v) {
    out += number(v).dump();
}

void append_point(std::string& out, const audio::Peak& p) {
    out += "{\"max\":";
    out += number(p.max).dump();
    out += ",\"min\":";
    out += number(p.min).dump();
    out += '}';
}

// The points of a waveform answer, written as the connection takes them, a piece of about
// this many bytes at a time: a million points never sit in memory as text.
constexpr std::size_t wave_piece_bytes = 64 * 1024;

template <class Point> class WaveBody final : public BodySource {
public:
    WaveBody(std::string head, std::vector<Point> points)
        : head_(std::move(head)), points_(std::move(points)) {}

    // Adds the next piece to out and returns whether more will follow. The call that returns false
    // may still have added text, the closing brackets included, so out must be sent before the
    // caller stops. Later calls add nothing.
    bool next(std::string& out) override {
        if (done_)
            return false;
        if (!head_.empty()) {
            out += head_;
            out += '[';
            head_ = {};
        }
        // Measured from what out already holds, head included, so a call adds about 64 KiB of
        // points and may overshoot by the point that crosses the mark.
        const std::size_t end = out.size() + wave_piece_bytes;
        while (next_ < points_.size() && out.size() < end) {
            // next_ lasts between calls, so the comma is also right where two pieces join.
            if (next_ > 0)
                out += ',';
            append_point(out, points_[next_++]);
        }
        if (next_ < points_.size())
            return true;
        // With no points the first call comes straight here, and the array is written as [].
        out += "]}";
        points_ = {};
        done_ = true;
        return false;
    }

private:
    std::string head_;
    std::vector<Point> points_;
    std::size_t next_ = 0;
    bool done_ = false;
};

// A waveform answer: its keys, in the sorted order of the service's other answers, with the
// points last, under the key given to samples() or peaks(), which end the answer.
class WaveAnswer {
public:
    WaveAnswer& key(std::string_view name) {
        // The first key opens the object; WaveBody closes it. Keys go out in call order, so the
        // sorted order rests on the callers.
        head_ += first_ ? '{' : ',';
        first_ = false;
        head_ += json(name).dump();
        head_ += ':';
        return *this;
    }
    WaveAnswer& value(const json& v) {
        // The replace handler writes U+FFFD where a string holds invalid UTF-8; the default
        // handler would throw.
        head_ += v.dump(-1, ' ', false, json::error_handler_t::replace);
        return *this;
    }
    Response samples(std::vector<float> values) { return finish(std::move(values)); }
    Response peaks(std::vector<audio::Peak> values) { return finish(std::move(values)); }

private:
    // Moves head_ out, so one WaveAnswer builds one answer. The head ends with the last key and
    // its colon, after which WaveBody adds the opening bracket.
    template <class Point> Response finish(std::vector<Point> points) {
        Response answer(200, {{"Content-Type", "application/json"}});
        answer.stream = std::make_shared<WaveBody<Point>>(std::move(head_), std::move(points));
        return answer;
    }

    std::string head_;
    bool first_ = true;
};

// The window and point count every waveform request must make sense of before the file is
// read: a stretch length of zero points, or a window that ends before it starts, describes
// no waveform.
std::optional<Response> check_window(std::uint64_t num_points, std::optional<double> start,
                                     std::optional<double> end) {
    if (num_points == 0)
        return Response::error(400, "num_points must be at least 1");
    if (num_points > max_points)
        return Response::error(400, "num_points must be at most " + std::to_string(max_points));
    // Must come before the order test: comparing with NaN gives false, so a NaN bound would pass
    // it. Query text can bring such values, since from_chars reads "nan" and "inf".
    for (auto t : {start, end})
        if (t && !std::isfinite(*t))
            return Response::error(400, "start_time and end_time must be finite numbers");
    // Equal bounds pass, and a single bound has nothing to be compared with.
    if (start && end && *start > *end)
        return Response::error(400, "start_time must not be after end_time");
    return std::nullopt;
}

// The query string's fields, read the way form bodies are: pairs split at "&", key and value
// at the first "=", each form-decoded.
struct WaveformQuery {
    std::optional<std::string> filename;
    std::optional<std::uint64_t> num_points;
    std::optional<double> start_time;
    std::optional<double> end_time;
};

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::string& fault) {
    // from_chars takes no leading plus, so one is removed. In a query it must arrive as %2B,
    // because a bare plus decodes to a space and fails as an invalid digit.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use without reporting an error: "12x"
    // gives 12 with end before the x. Comparing end with the end of the text refuses it.
    if (text.empty())
        fault = "cannot parse integer from empty string";
    else if (ec == std::errc::result_out_of_range)
        fault = "number too large to fit in target type";
    else if (ec != std::errc() || end != text.data() + text.size())
        fault = "invalid digit found in string";
    else
        return v;
    return std::nullopt;
}

std::optional<double> parse_real(std::string_view text, std::string& fault) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec == std::errc::invalid_argument || end != text.data() + text.size()) {
        fault = "invalid float literal";
        return std::nullopt;
    }
    return v; // out of range reads as infinity or zero, as the value is written
}

std::variant<WaveformQuery, std::string> read_waveform_query(std::string_view query) {
    WaveformQuery q;
    std::string fault;
    std::array<bool, 4> seen{};
    // Each round cuts one pair off the front. In "filename=a.wav&&num_points=10" the second pair
    // is empty and skipped, and the third sets 10.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty())
            continue;
        // A pair without "=" has an empty value: "filename" alone sets an empty name, while
        // "num_points" alone fails as an empty integer.
        const auto eq = pair.find('=');
        const std::string key = form_decode(pair.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        // The order here gives the index used by seen and by the switch, so the three must agree.
        // Unknown keys are ignored, even when repeated; a known one may appear once.
        static constexpr std::array<std::string_view, 4> names = {"filename", "num_points",
                                                                  "start_time", "end_time"};
        const auto it = std::find(names.begin(), names.end(), key);
        if (it == names.end())
            continue;
        const auto i = static_cast<std::size_t>(it - names.begin());
        if (seen[i])
            return "duplicate field `" + key + "`";
        seen[i] = true;
        switch (i) {
        case 0:
            q.filename = value;
            break;
        case 1:
            // Tests whether the optional holds a value, not whether the number is zero: "0" passes
            // here and is refused by check_window().
            if (!(q.num_points = parse_unsigned(value, fault)))
                return fault;
            break;
        case 2:
            if (!(q.start_time = parse_real(value, fault)))
                return fault;
            break;
        default:
            if (!(q.end_time = parse_real(value, fault)))
                return fault;
        }
    }
    return q;
}

Response body_fault(const std::string& fault) {
    return Response::text(400, "Json deserialize error: " + fault);
}

} // namespace

// Decoded bytes are not looked at again: "%252B" becomes "%2B", and it takes a second call to
// reach "+".
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, the code of "+". The bound on i + 2 keeps both digits
            // inside the text, so a "%2" at the very end is kept as it stands.
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Response convert_audio(const Request& request) {
    auto body = read_record(request.body, "struct ConvertAudioRequest", convert_fields);
    if (auto* fault = std::get_if<std::string>(&body))
        return body_fault(*fault);
    const Record& record = std::get<Record>(body);
    const std::string& file_path = *record.text(0);
    std::optional<std::string> cache_dir;
    if (const std::string* dir = record.text(1))
        cache_dir = *dir;
    if (has_nul(file_path) || (cache_dir && has_nul(*cache_dir)))
        return nul_in_path();
    auto converted = audio::convert_for_playback(file_path, cache_dir);
    // The status follows the kind of error, unlike the waveform routes, which answer a failed
    // computation with 500.
    if (!converted)
        return Response::error(status_of(converted.error().kind()), converted.error().message());
    json answer{{"converted_path", converted->converted_path}};
    // The key is written only when true, so a client has to read its absence as false.
    if (converted->already_supported)
        answer["already_supported"] = true;
    return Response::json(200, answer);
}

Response waveforms(const Request& request) {
    auto parsed = read_waveform_query(request.query);
    if (auto* fault = std::get_if<std::string>(&parsed))
        return Response::text(400, "Failed to deserialize query string: " + *fault);
    const WaveformQuery& q = std::get<WaveformQuery>(parsed);
    if (!q.filename)
        return Response::error(400, "Missing 'filename' parameter");
    const std::uint64_t points = q.num_points.value_or(default_points);
    if (auto refused = check_window(points, q.start_time, q.end_time))
        return *refused;
    // Decoded once more: clients encode names holding "+" or "%" twice.
    const std::string path = form_decode(*q.filename);
    // Tested after the second decoding because that step can produce the NUL: "%2500" is "%00"
    // after the first and a NUL after the second.
    if (has_nul(path))
        return nul_in_path();
    // Tested separately so that a missing file gets 404; a failure of compute_waveform() gives
    // 500.
    if (!exists(path))
        return Response::error(404, "Audio file not found: " + path);
    auto wave = audio::compute_waveform({path, points, q.start_time, q.end_time});
    if (!wave)
        return Response::error(500, wave.error().message());
    // num_points reports how many points were computed, not how many were asked for. samples()
    // must stay last: chained calls run left to right, so size() is read before the vector is
    // moved.
    return WaveAnswer()
        .key("num_points")
        .value(wave->values.size())
        .key("samplerate")
        .value(wave->sample_rate)
        .key("wave")
        .samples(std::move(wave->values));
}

Response waveform_direct(const Request& request) {
    auto body = read_record(request.body, "struct WaveformDirectRequest", waveform_direct_fields);
    if (auto* fault = std::get_if<std::string>(&body))
        return body_fault(*fault);
    const Record& record = std::get<Record>(body);
    const std::string& aaf_path = *record.text(0);
    const std::string& mob_id = *record.text(1);
    const std::uint64_t points = record.unsigned_integer(2).value_or(default_points);
    const bool peaks = record.boolean(3).value_or(true);
    const auto start = record.number(4);
    const auto end = record.number(5);
    if (auto refused = check_window(points, start, end))
        return *refused;
    if (has_nul(aaf_path))
        return nul_in_path();
    if (!exists(aaf_path))
        return Response::error(404, "AAF file not found: " + aaf_path);

    // Held in a local so that it lasts through the reads below. The points are in memory before
    // the handler returns, so streaming the answer needs no file from it.
    auto folder = audio::ScratchFolder::create("weaver-waveform-");
    if (!folder)
        return Response::error(500, "Failed to create temp dir: " + folder.error().message());
    auto file = aaf::AafFile::open(aaf_path);
    if (!file)
        return Response::error(500, "Failed to open AAF: " + file.error().message());
    // Only the asked clip's essence is copied out: a session's whole audio would cost its size in
    // scratch space for every request.
    auto essence = essence::extract_embedded_essence(aaf_path, *file, folder->path(), mob_id);
    if (!essence)
        return Response::error(500, "Failed to extract essence: " + essence.error().message());
    // An extraction that succeeds may still have no entry for this mob; that is answered with 404,
    // not 500.
    const auto found = essence->find(mob_id);
    if (found == essence->end())
        return Response::error(404, "Essence not found for mob_id: " + mob_id);

    const audio::WaveformRequest wave_request{found->second, points, start, end};
    // The two forms differ in reader, type and last key: peaks are max and min pairs under
    // "waveform", samples are single numbers under "wave".
    if (peaks) {
        auto wave = audio::read_wav_window(wave_request);
        if (!wave)
            return Response::error(500, wave.error().message());
        return WaveAnswer()
            .key("mob_id")
            .value(mob_id)
            .key("num_points")
            .value(wave->peaks.size())
            .key("samplerate")
            .value(wave->sample_rate)
            .key("type")
            .value("peaks")
            .key("waveform")
            .peaks(std::move(wave->peaks));
    }
    auto wave = audio::compute_waveform(wave_request);
    if (!wave)
        return Response::error(500, wave.error().message());
    return WaveAnswer()
        .key("mob_id")
        .value(mob_id)
        .key("num_points")
        .value(wave->values.size())
        .key("samplerate")
        .value(wave->sample_rate)
        .key("type")
        .value("samples")
        .key("wave")
        .samples(std::move(wave->values));
}

} // namespace weaver::server
