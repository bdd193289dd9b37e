/*
 * Converts sessions to and from JSON, reads and writes JSON files, translates between timecode,
 * samples, seconds and frame rates, and renders a session as text. The functions share no changing
 * state; each works from its arguments and, for the file functions, the disk. session_from_json
 * checks what it reads, so code that gets a session from it can count on a known frame rate,
 * unique track names and clip channels from 1 up. timecode_real_seconds and timecode_at_or_before
 * are a pair and must keep the same drop-frame arithmetic.
 */
#include "session_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace standin {

namespace fs = std::filesystem;

// The keys must match those session_from_json reads. Most of them have defaults there, so a key
// renamed on one side only would lose its value without an error.
json clip_to_json(const Clip& c) {
    return {{"id", c.id},
            {"name", c.name},
            {"channel", c.channel},
            {"start", c.start},
            {"end", c.end},
            {"source_file", c.source_file},
            {"source_start", c.source_start},
            {"state", c.state}};
}

json session_to_json(const Session& s) {
    json tracks = json::array();
    for (const auto& t : s.tracks) {
        json clips = json::array();
        for (const auto& c : t.clips)
            clips.push_back(clip_to_json(c));
        tracks.push_back({{"name", t.name},
                          {"type", t.type},
                          {"channels", t.channels},
                          {"parent", t.parent},
                          {"color", t.color},
                          {"palette", t.palette},
                          {"selected", t.selected},
                          {"clips", clips}});
    }
    // Of the selection only in and out are written; its other keys do not survive a save and
    // reload.
    return {{"name", s.name},
            {"file", s.file.string()},
            {"sample_rate", s.sample_rate},
            {"bit_depth", s.bit_depth},
            {"start_timecode", s.start_timecode},
            {"timecode_rate", s.timecode_rate},
            {"tracks", tracks},
            {"markers", s.markers},
            {"selection", {{"in", s.selection.in}, {"out", s.selection.out}}},
            {"next_clip_id", s.next_clip_id}};
}

// Throws std::invalid_argument (through nlohmann's type errors turned into one message) on a
// session that does not have the expected shape.
Session session_from_json(const json& j) {
    try {
        if (!j.is_object())
            throw std::invalid_argument("a session is a JSON object");
        Session s;
        s.name = j.value("name", "");
        s.file = j.value("file", "");
        s.sample_rate = j.value("sample_rate", 48000);
        s.bit_depth = j.value("bit_depth", 24);
        s.start_timecode = j.value("start_timecode", "00:00:00:00");
        s.timecode_rate = j.value("timecode_rate", "STCR_Fps25");
        // The rate is used as a multiplier when timecode becomes samples, so zero and negative
        // values are refused here.
        if (s.sample_rate <= 0 || s.sample_rate > 768000)
            throw std::invalid_argument("sample_rate out of range");
        if (!fps_of_rate(s.timecode_rate))
            throw std::invalid_argument("unknown timecode_rate \"" + s.timecode_rate + "\"");
        std::int64_t max_id = 0;
        std::set<std::string> names;
        for (const auto& tj : j.value("tracks", json::array())) {
            Track t;
            t.name = tj.at("name").get<std::string>();
            // Tracks name their parent folder by text, so a duplicate name would make that
            // reference ambiguous. insert reports false for a name already seen.
            if (t.name.empty() || !names.insert(t.name).second)
                throw std::invalid_argument("track names must be non-empty and unique: \"" +
                                            t.name + "\"");
            t.type = tj.value("type", "TT_Audio");
            // Without a channel count an audio track gets one channel and other types get none.
            t.channels = tj.value("channels", t.type == "TT_Audio" ? 1 : 0);
            t.parent = tj.value("parent", "");
            t.color = tj.value("color", "");
            t.palette = tj.value("palette", json::array({0, 0}));
            t.selected = tj.value("selected", false);
            for (const auto& cj : tj.value("clips", json::array())) {
                Clip c;
                c.id = cj.value("id", std::int64_t{0});
                c.name = cj.at("name").get<std::string>();
                c.channel = cj.value("channel", 1);
                c.start = cj.at("start").get<std::int64_t>();
                c.end = cj.at("end").get<std::int64_t>();
                c.source_file = cj.value("source_file", "");
                c.source_start = cj.value("source_start", std::int64_t{0});
                c.state = cj.value("state", "Unmuted");
                // An empty clip with start equal to end passes. The maximum with 1 lets a track of
                // zero channels still hold clips on channel 1.
                if (c.end < c.start || c.channel < 1 || c.channel > std::max(t.channels, 1))
                    throw std::invalid_argument("clip \"" + c.name +
                                                "\" has a bad range or channel");
                max_id = std::max(max_id, c.id);
                t.clips.push_back(std::move(c));
            }
            s.tracks.push_back(std::move(t));
        }
        // Keeps fresh ids above those in the file, even if the stored counter is behind. With ids
        // 3 and 7 and a stored next_clip_id of 5, the counter becomes 8; a clip whose id is 0 then
        // takes 8 and leaves it at 9.
        s.next_clip_id =
            std::max<std::int64_t>(j.value("next_clip_id", std::int64_t{1}), max_id + 1);
        // Clips without an id get fresh ones.
        for (auto& t : s.tracks)
            for (auto& c : t.clips)
                if (c.id == 0)
                    c.id = s.next_clip_id++;
        s.markers = j.value("markers", json::array());
        if (auto sel = j.find("selection"); sel != j.end()) {
            s.selection.in = sel->value("in", std::int64_t{0});
            s.selection.out = sel->value("out", std::int64_t{0});
        }
        return s;
    } catch (const json::exception& e) {
        // Missing keys and wrong types arrive here as JSON exceptions. The std::invalid_argument
        // errors thrown above are not of that type and pass through unchanged.
        throw std::invalid_argument(std::string("malformed session: ") + e.what());
    }
}

// The limit is 64 MiB, tested before anything is parsed. If the size cannot be read, file_size
// returns the largest possible value, so that case ends in the same "too large" error.
json read_json_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        throw std::runtime_error("not a file: " + path.string());
    // Sessions are small; a huge file is not ours.
    if (fs::file_size(path, ec) > (64u << 20))
        throw std::runtime_error("file too large");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // With exceptions turned off a syntax error yields a discarded value, which becomes an error
    // naming the file.
    json j = json::parse(in, nullptr, false);
    if (j.is_discarded())
        throw std::runtime_error("not JSON: " + path.string());
    return j;
}

// Writes a temporary file beside the target and renames it over the target, so a write that fails
// halfway leaves the old file as it was. The process id in the name keeps two processes from
// writing to the same temporary file.
void write_json_file(const fs::path& path, const json& value) {
    fs::path tmp = path;
    tmp += ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << value.dump(2) << '\n';
        // A failed open or write also shows here, because the stream stays in its failed state.
        // The enclosing block closes the file before the rename.
        if (!out.flush()) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    fs::rename(tmp, path);
}

namespace {
// Leading digits of a rate name to frames per second; longer keys first so "2997" wins over "29".
const std::vector<std::pair<std::string, double>>& rate_table() {
    static const std::vector<std::pair<std::string, double>> table = {{"23976", 24000.0 / 1001},
                                                                      {"2997", 30000.0 / 1001},
                                                                      {"5994", 60000.0 / 1001},
                                                                      {"24", 24},
                                                                      {"25", 25},
                                                                      {"30", 30},
                                                                      {"48", 48},
                                                                      {"50", 50},
                                                                      {"60", 60}};
    return table;
}
} // namespace

// Compares the digits as a whole, whatever letters surround them: "STCR_Fps2997Drop" gives "2997"
// and so 30000/1001, about 29.97. A name with no digits or an unlisted number gives none.
std::optional<double> fps_of_rate(const std::string& rate) {
    std::string digits;
    for (char c : rate)
        if (c >= '0' && c <= '9')
            digits += c;
    for (const auto& [key, fps] : rate_table())
        if (digits == key)
            return fps;
    return std::nullopt;
}

bool rate_is_drop(const std::string& rate) {
    return rate.find("Drop") != std::string::npos;
}

// Picks the nearest table entry, so 29.98 becomes "2997", being 0.01 away against 0.02 for "30".
// On a tie the earlier entry stays, and a value that compares with nothing, such as NaN, leaves
// "25".
std::string rate_of_fps(double fps, bool drop) {
    std::string best = "25";
    double distance = 1e9;
    for (const auto& [key, value] : rate_table())
        if (std::abs(value - fps) < distance) {
            distance = std::abs(value - fps);
            best = key;
        }
    return "STCR_Fps" + best + (drop ? "Drop" : "");
}

// Malformed text and a rate of zero or less give 0, the same answer as "00:00:00:00". At 48000 Hz
// and 25 fps, "01:00:00:12" is 3600 * 48000 + 12 / 25 * 48000 = 172823040 samples.
std::int64_t timecode_to_samples(const std::string& tc, int sample_rate, double fps) {
    int parts[4] = {0, 0, 0, 0};
    int n = 0;
    std::string cur;
    // The loop runs one step past the text so that the end closes the last field as a separator
    // would. The limit of four digits per field keeps stoi within range.
    for (std::size_t i = 0; i <= tc.size(); ++i) {
        if (i == tc.size() || tc[i] == ':' || tc[i] == ';') {
            if (n >= 4 || cur.empty() || cur.size() > 4)
                return 0;
            parts[n++] = std::stoi(cur);
            cur.clear();
        } else if (tc[i] >= '0' && tc[i] <= '9') {
            cur += tc[i];
        } else {
            return 0;
        }
    }
    if (n != 4 || fps <= 0)
        return 0;
    std::int64_t seconds = parts[0] * 3600LL + parts[1] * 60LL + parts[2];
    return seconds * sample_rate + std::llround(parts[3] / fps * sample_rate);
}

namespace {
// Frames dropped from the label numbers per minute: 2 at 30, 4 at 60, none otherwise.
std::int64_t dropped_per_minute(std::int64_t nominal, bool drop) {
    return !drop ? 0 : nominal == 30 ? 2 : nominal == 60 ? 4 : 0;
}
} // namespace

// Turns the label into a frame count and divides by the true rate. Unlike timecode_to_samples it
// tells malformed text apart from zero, and it refuses minutes or seconds above 59.
std::optional<double> timecode_real_seconds(const std::string& tc, double fps, bool drop) {
    if (fps <= 0)
        return std::nullopt;
    std::int64_t parts[4] = {0, 0, 0, 0};
    int n = 0;
    std::string cur;
    for (std::size_t i = 0; i <= tc.size(); ++i) {
        if (i == tc.size() || tc[i] == ':' || tc[i] == ';') {
            if (n >= 4 || cur.empty() || cur.size() > 4)
                return std::nullopt;
            parts[n++] = std::stoll(cur);
            cur.clear();
        } else if (tc[i] >= '0' && tc[i] <= '9') {
            cur += tc[i];
        } else {
            return std::nullopt;
        }
    }
    if (n != 4 || parts[1] > 59 || parts[2] > 59)
        return std::nullopt;
    const std::int64_t nominal = std::llround(fps);
    const std::int64_t minutes = parts[0] * 60 + parts[1];
    // Drop-frame labels skip numbers in each minute except every tenth, hence minutes - minutes /
    // 10. At 29.97 drop, "00:01:00:02" is 1800 + 2 - 2 = frame 1800, and "00:10:00:00" is 18000 -
    // 2 * 9 = frame 17982.
    const std::int64_t frames = (minutes * 60 + parts[2]) * nominal + parts[3] -
                                dropped_per_minute(nominal, drop) * (minutes - minutes / 10);
    return static_cast<double>(frames) / fps;
}

std::string timecode_at_or_before(double seconds, double fps, bool drop) {
    // Labels count whole frames per second, so 29.97 counts as 30. The minimum of 1 keeps the
    // divisions below from dividing by zero at very low rates.
    const std::int64_t nominal = std::max<std::int64_t>(1, std::llround(fps));
    // A hair of tolerance, so that a time computed from a label gives that label back.
    std::int64_t index = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) * fps + 1e-6));
    if (const std::int64_t k = dropped_per_minute(nominal, drop); k > 0) {
        // At 30 with k = 2, a minute with skipped labels has 1798 frames, and ten minutes have
        // 17982 because the first one keeps its full 1800.
        const std::int64_t per_minute = nominal * 60 - k, per_ten = per_minute * 10 + k;
        const std::int64_t tens = index / per_ten, rest = index % per_ten;
        // Adds the skipped labels back: 9 * k for each full ten minutes, then k for each further
        // minute begun after the first. Frame 1799 stays 1799, or 00:00:59:29; frame 1800 becomes
        // 1802, or 00:01:00:02.
        index += 9 * k * tens + (rest >= k ? k * ((rest - k) / per_minute) : 0);
    }
    // Large enough for four 64-bit numbers with their separators. Hours are not wrapped at 24.
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld",
                  static_cast<long long>(index / (nominal * 3600)),
                  static_cast<long long>(index / (nominal * 60) % 60),
                  static_cast<long long>(index / nominal % 60),
                  static_cast<long long>(index % nominal));
    return text;
}

std::string hfs_location(const fs::path& folder) {
    std::string out = "Macintosh HD:";
    for (const auto& part : folder) {
        std::string p = part.string();
        // Iterating a path yields "/" for the root and an empty part for a trailing slash; both
        // are skipped, so "/a/b/" gives "Macintosh HD:a:b:".
        if (p.empty() || p == "/")
            continue;
        out += p + ":";
    }
    return out;
}

namespace {
std::string timecode_format(const std::string& rate) {
    std::string digits;
    for (char c : rate)
        if (c >= '0' && c <= '9')
            digits += c;
    std::string label = digits;
    // The first two digits are the whole frames: "2997" becomes "29.97" and "23976" becomes
    // "23.976", while "25" stays as it is.
    if (digits.size() > 2)
        label = digits.substr(0, 2) + "." + digits.substr(2);
    return label + (rate_is_drop(rate) ? " Drop Frame" : " Frame");
}
} // namespace

// The layout the session-text parser reads: blocks separated by two empty lines, "KEY:\tvalue"
// lines, tab-separated tables. Clips of one channel are numbered as events in time order.
std::string render_session_text(const Session& s, bool files, bool clips, bool edls) {
    std::ostringstream out;
    std::map<std::string, std::string> file_location; // file name -> HFS folder
    std::vector<std::pair<std::string, std::string>> clip_rows;
    std::set<std::string> clip_seen;
    int audio_tracks = 0;
    for (const auto& t : s.tracks) {
        if (t.type == "TT_Audio")
            ++audio_tracks;
        for (const auto& c : t.clips) {
            // Fades and clips without media stay out of the file and clip lists and their counts,
            // but still appear in the track listing.
            if (c.source_file.empty())
                continue;
            fs::path f = c.source_file;
            // emplace keeps the first folder met for a file name, so equal names in different
            // folders give one row and count once.
            file_location.emplace(f.filename().string(), hfs_location(f.parent_path()));
            // A multichannel clip has one entry per channel under a shared name; listing each name
            // once makes it a single row, in the order first met.
            if (clip_seen.insert(c.name).second)
                clip_rows.emplace_back(c.name, f.filename().string());
        }
    }
    out << "SESSION NAME:\t" << s.name << "\n";
    out << "SAMPLE RATE:\t" << s.sample_rate << ".000000\n";
    out << "BIT DEPTH:\t" << s.bit_depth << "-bit\n";
    out << "SESSION START TIMECODE:\t" << s.start_timecode << "\n";
    out << "TIMECODE FORMAT:\t" << timecode_format(s.timecode_rate) << "\n";
    out << "# OF AUDIO TRACKS:\t" << audio_tracks << "\n";
    // The counts come from the lists gathered above and are written even when the matching section
    // is switched off.
    out << "# OF AUDIO CLIPS:\t" << clip_rows.size() << "\n";
    out << "# OF AUDIO FILES:\t" << file_location.size() << "\n";
    if (files) {
        out << "\n\nO N L I N E  F I L E S  I N  S E S S I O N\n";
        out << "Filename\tLocation\n";
        for (const auto& [name, location] : file_location)
            out << name << "\t" << location << "\n";
    }
    if (clips) {
        out << "\n\nO N L I N E  C L I P S  I N  S E S S I O N\n";
        out << "CLIP NAME\tSource File\n";
        for (const auto& [clip, file] : clip_rows)
            out << clip << "\t" << file << "\n";
    }
    if (edls) {
        out << "\n\nT R A C K  L I S T I N G\n";
        for (const auto& t : s.tracks) {
            out << "\n\nTRACK NAME:\t" << t.name << "\n";
            out << "COMMENTS:\t\n";
            out << "USER DELAY:\t0 Samples\n";
            out << "STATE:\t" << (t.type == "TT_Audio" ? "" : "Inactive") << "\n";
            out << "CHANNEL \tEVENT   \tCLIP NAME                     \tSTART TIME    \tEND TIME   "
                   "   "
                   "\tDURATION      \tTIMESTAMP         \tSTATE\n";
            // Sorts a copy, as the session is read-only here. Event numbers depend on this order:
            // channel first, then start, with clips that start together keeping their stored
            // order.
            std::vector<Clip> sorted = t.clips;
            std::stable_sort(sorted.begin(), sorted.end(), [](const Clip& a, const Clip& b) {
                return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
            });
            int event = 0, channel = 0;
            for (const auto& c : sorted) {
                // Numbering restarts per channel: two clips on channel 1 get events 1 and 2, and
                // the first on channel 2 gets 1 again. The initial channel 0 lies below the valid
                // ones, so the first clip also starts a new count.
                if (c.channel != channel) {
                    channel = c.channel;
                    event = 0;
                }
                ++event;
                out << c.channel << "\t" << event << "\t" << c.name << "\t" << c.start << "\t"
                    << c.end << "\t" << (c.end - c.start) << "\t" << 0 << "\t" << c.state << "\n";
            }
        }
    }
    return out.str();
}

} // namespace standin
