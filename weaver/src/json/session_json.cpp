/*
 * Describes a parsed AAF session as JSON, either as one document (build_session_json) or as text
 * handed out in pieces (write_session_json). Both go through SessionDescription, whose constructor
 * fixes the timing, counts clip names and matches clips to audio files, so that the summary is
 * ready before any clip is made. Its track and audio_clip methods keep running state and must be
 * called once per item in document order. PrettyWriter puts the streamed pieces into the same
 * layout as an indented dump. Timecodes of timeline positions include the session start; those of
 * durations and source positions do not.
 */
#include "json/session_json.hpp"

#include "audio/metadata.hpp"

#include "numeric.hpp"

#include "vellum/names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string_view>

namespace weaver {
namespace {

namespace fs = std::filesystem;
using aaf::AafParser;
using aaf::ParsedClip;
using nlohmann::json;

// Text of a path with invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::string& raw) {
    // The conversion serves only as a test of validity. Text that fails it has every byte from
    // 0x80 up replaced, one U+FFFD per byte, so a two-byte character in it becomes two of them.
    if (vellum::to_utf16(raw).ok())
        return raw;
    std::string out;
    for (unsigned char c : raw)
        out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string("\xEF\xBF\xBD");
    return out;
}

bool is_file(const std::string& path) {
    // An empty path and a failed query both count as not there.
    std::error_code ec;
    return !path.empty() && fs::exists(fs::path(path), ec);
}

// Without the dot and in ASCII lower case, whatever the locale: "Take 1.WAV" gives "wav", and a
// name without an extension gives an empty string.
std::string lower_extension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty() && ext.front() == '.')
        ext.erase(0, 1);
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Session values that every clip's timecodes need.
struct Session {
    std::uint32_t sample_rate = 48000;
    Rational timeline_rate{24, 1};
    bool drop_frame = false;
    // The start timecode: frames at `start_rate`, or (without a rate) a sample offset.
    std::int64_t start_frames = 0;
    Rational start_rate{0, 1};
    // Used only when start_rate is not positive; start_frames is then ignored.
    std::int64_t start_samples = 0;

    // Whole frames from the session start to a position on the timeline.
    std::int64_t frames_at(std::int64_t position) const {
        // The start is added in samples, before the conversion, so the sum is turned into frames
        // once rather than as two separately converted parts.
        if (!start_rate.positive())
            return frames_of(sat_add(position, start_samples), sample_rate, timeline_rate);
        // With equal rates both numbers count the same frames and can simply be added.
        if (start_rate == timeline_rate)
            return sat_add(frames_of(position, sample_rate, timeline_rate), start_frames);
        // Start and timeline count different frames: both as exact fractions of a second.
        int128 num = 0;
        int128 den = 0;
        // The time in seconds is position / sample_rate + start_frames / start_rate, put over one
        // denominator and multiplied by the timeline rate. A start of 86400 frames at 24 and a
        // position of 48000 at 48000 Hz are 3601 s, which is frame 90025 on a 25 fps timeline.
        const int128 offset = static_cast<int128>(start_frames) * sample_rate * start_rate.den;
        // Each product that could leave 128 bits is checked. On overflow or a zero denominator the
        // same sum is done in floating point, which gives up exactness but not range.
        if (__builtin_mul_overflow(static_cast<int128>(position),
                                   static_cast<int128>(start_rate.num), &num) ||
            __builtin_add_overflow(num, offset, &num) ||
            __builtin_mul_overflow(num, static_cast<int128>(timeline_rate.num), &num) ||
            __builtin_mul_overflow(static_cast<int128>(start_rate.num) * timeline_rate.den,
                                   static_cast<int128>(sample_rate), &den) ||
            den == 0)
            return saturate_i64(static_cast<double>(position) / sample_rate *
                                    timeline_rate.value() +
                                double(start_frames) / start_rate.value() * timeline_rate.value());
        // The integer division drops the fraction toward zero; the result is then limited to 64
        // bits.
        return saturate_i64(num / den);
    }
};

// Reads an optional sign and decimal digits. An empty field, a stray character or a number too
// large gives 0, never an error or a partly read value.
std::int64_t parse_field(std::string_view s) {
    if (s.empty())
        return 0;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return 0;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return 0;
        // Tested before multiplying, so the sum cannot overflow. With v at 922337203685477580 a
        // last digit of 7 still fits, while 8 makes the limit one smaller and the field becomes 0.
        if (v > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10)
            return 0;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

// Samples from the start timecode's text, for a start without a frame rate.
std::int64_t start_offset(const aaf::SessionTiming& t) {
    const double rate = double(t.sample_rate);
    // Written as a negated comparison so that a NaN frame rate is turned away as well.
    if (t.sample_rate == 0 || !(t.timeline_fps > 0))
        return 0;
    std::vector<std::string_view> fields;
    std::string_view text = t.timecode_start;
    std::size_t pos = 0;
    while (true) {
        const auto colon = text.find(':', pos);
        fields.push_back(text.substr(pos, colon == std::string_view::npos ? std::string_view::npos
                                                                          : colon - pos));
        if (colon == std::string_view::npos)
            break;
        pos = colon + 1;
    }
    // Only text of exactly four fields separated by colons is read; anything else means no offset.
    if (fields.size() != 4)
        return 0;
    // "01:00:00:12" at 24 fps is 3600.5 s, which at 48000 Hz makes 172824000 samples.
    const double seconds = double(parse_field(fields[0])) * 3600 +
                           double(parse_field(fields[1])) * 60 + double(parse_field(fields[2])) +
                           double(parse_field(fields[3])) / t.timeline_fps;
    return saturate_i64(std::trunc(rate * seconds));
}

double seconds_of(std::int64_t samples, std::uint32_t rate) {
    // A zero rate gives 0.0 instead of an infinity or NaN, which JSON has no number for.
    return rate == 0 ? 0.0 : double(samples) / double(rate);
}

// HH:MM:SS:FF of a base name, numbered "-NN" when the name occurs several times.
std::string numbered(const std::string& base, std::size_t k, std::size_t total) {
    // The width follows the total, with at least two digits, so that the numbers sort as text: the
    // third of 5 is "Kick-03", the third of 120 is "Kick-003".
    const std::size_t width = std::max<std::size_t>(2, std::to_string(total).size());
    return fmt::format("{}-{:0{}}", base, k, width);
}

// Hands out track names unique among one kind of track: a repeated name gets ".N", N
// counting the earlier tracks of that name and rising past any name already taken.
class TrackNames {
public:
    std::string take(const std::string& name) {
        // Three tracks named "A" become "A", "A.1" and "A.2". After "A", "A", a track whose own
        // name is "A.1" finds it taken and becomes "A.1.1". The results therefore depend on the
        // order of the calls.
        const std::size_t earlier = seen_[name]++;
        std::string candidate = name;
        if (earlier > 0 || taken_.count(name)) {
            std::size_t n = std::max<std::size_t>(earlier, 1);
            do
                candidate = name + "." + std::to_string(n++);
            while (taken_.count(candidate));
        }
        taken_.insert(candidate);
        return candidate;
    }

private:
    std::map<std::string, std::size_t> seen_;
    std::set<std::string> taken_;
};

// What the search found for one clip. `path` is set only for matched essence that exists on disk;
// metadata can be there without it, when it was read from media beside the AAF.
struct EssenceOutcome {
    std::optional<std::string> path;
    std::optional<std::map<std::string, std::string>> metadata;
};

std::optional<std::map<std::string, std::string>> merged_metadata(const ParsedClip& clip,
                                                                  const std::string& file) {
    auto read = audio::read_audio_metadata(file);
    // None here means there is nothing to add, and audio_clip then keeps the clip's own metadata.
    if (!read || read->empty())
        return std::nullopt;
    std::map<std::string, std::string> merged =
        clip.metadata ? clip.metadata->to_map() : std::map<std::string, std::string>{};
    // Values read from the file replace the clip's values of the same key; the clip's other keys
    // stay.
    for (auto& [k, v] : *read)
        merged[k] = v;
    return merged;
}

} // namespace

namespace {

// The label of a frame count at a frame rate, at its nominal integer rate.
std::string frames_label(std::int64_t frames, Rational fps, bool drop_frame) {
    if (!fps.positive())
        return "00:00:00:00";
    // Timecode counts whole frames per second, so 30000/1001 is labelled with 30. The lower bound
    // of 1 keeps very low rates from causing a division by zero below.
    const std::int64_t nominal = std::max<std::int64_t>(1, std::llround(fps.value()));
    if (frames >= 0)
        return aaf::timecode_text(frames, nominal, drop_frame);
    // Before the session start: each field keeps the minus sign.
    const std::int64_t magnitude = frames == std::numeric_limits<std::int64_t>::min()
                                       ? std::numeric_limits<std::int64_t>::max()
                                       : -frames;
    const std::int64_t per_hour = nominal * 3600;
    // Minus 90 frames at 24 are 3 seconds and 18 frames, written "00:00:-3:-18". The smallest
    // 64-bit value has no positive counterpart, hence the special case above.
    const std::int64_t rest = magnitude % per_hour;
    return fmt::format("{:02}:{:02}:{:02}:{:02}", -(magnitude / per_hour), -(rest / (nominal * 60)),
                       -((rest % (nominal * 60)) / nominal), -(rest % nominal));
}

} // namespace

// Converts a plain length or source position: the session's start timecode is not added. Timeline
// positions go through SessionDescription::start_timecode instead.
std::string samples_to_timecode(std::int64_t position, std::uint32_t rate, Rational fps,
                                bool drop_frame) {
    if (rate == 0 || !fps.positive())
        return "00:00:00:00";
    return frames_label(frames_of(position, rate, fps), fps, drop_frame);
}

// An item that is not an object, or has no clips array, counts as having no clips.
std::size_t count_clips(const json& tracks) {
    std::size_t n = 0;
    for (const auto& t : tracks)
        if (t.is_object() && t.contains("clips") && t["clips"].is_array())
            n += t["clips"].size();
    return n;
}

std::optional<std::string> choose_essence_candidate(const std::vector<std::string>& candidates,
                                                    std::int64_t duration, std::int64_t source_in) {
    // A single candidate is taken whatever its size, even when it cannot be read;
    // resolve_clip_essence checks afterwards that the file exists.
    if (candidates.size() == 1)
        return candidates.front();
    // The bytes a 24-bit mono WAV needs to reach the clip's end: a duration of 48000 from source
    // position 0 takes 3 * 48000 + 44 = 144044.
    const std::uint64_t need = std::uint64_t(3) * (static_cast<std::uint64_t>(duration) +
                                                   static_cast<std::uint64_t>(source_in)) +
                               44;
    std::optional<std::string> best;
    std::uint64_t best_size = 0;
    for (const auto& c : candidates) {
        std::error_code ec;
        const auto size = fs::file_size(fs::path(c), ec);
        const std::uint64_t s = ec ? 0 : size;
        // The smallest sufficient file is the closest fit. An unreadable file counts as size 0,
        // and the strict comparison keeps the first of two equal ones, so the order of the
        // candidates matters.
        if (s >= need && (!best || s < best_size)) {
            best = c;
            best_size = s;
        }
    }
    if (best)
        return best;
    // Reached only when no file is large enough, with best_size still 0. The largest non-empty
    // file then comes nearest to covering the clip.
    for (const auto& c : candidates) {
        std::error_code ec;
        const auto size = fs::file_size(fs::path(c), ec);
        if (!ec && size > 0 && (!best || size > best_size)) {
            best = c;
            best_size = size;
        }
    }
    return best;
}

std::optional<std::string> matched_essence(const ParsedClip& clip, const AafParser& parser,
                                           const ExtractionResults* results) {
    // A path already set on the clip, such as that of a file joined by merge_overlapping_clips,
    // goes before every lookup in the results.
    if (clip.extracted_essence_path && !clip.extracted_essence_path->empty())
        return *clip.extracted_essence_path;
    if (!results || results->empty() || !clip.mob_id)
        return std::nullopt;
    const aaf::MobId& mob = *clip.mob_id;
    const std::string id = mob.hex();
    if (const auto it = results->find(id); it != results->end())
        return path_text(it->second);
    // The clip may refer to a mob that only leads to the one holding the essence; the results are
    // then keyed by the latter.
    if (const auto e = parser.essence_mob_of.find(mob); e != parser.essence_mob_of.end())
        if (const auto it = results->find(e->second.hex()); it != results->end())
            return path_text(it->second);
    std::vector<std::string> candidates;
    if (!parser.essence_groups.empty()) {
        // In essence mob order, so that the choice between equal files is the same every run.
        std::map<aaf::MobId, const aaf::MobList*> groups;
        for (const auto& [essence, members] : parser.essence_groups)
            groups[essence] = &members;
        // A mob may belong to several groups, and files from all of them compete in one choice.
        for (const auto& [essence, members] : groups)
            if (std::ranges::find(*members, mob) != members->end())
                for (const auto& member : *members)
                    if (const auto it = results->find(member.hex()); it != results->end())
                        candidates.push_back(path_text(it->second));
        if (!candidates.empty())
            return choose_essence_candidate(candidates, clip.duration, clip.source_in);
    }
    // The last resort: ids that agree in their first 40 characters are taken as related. It is
    // reached only when no group gave a candidate.
    if (id.size() >= 40) {
        for (const auto& [other, file] : *results)
            if (other.size() >= 40 && other.compare(0, 40, id, 0, 40) == 0)
                candidates.push_back(path_text(file));
        if (!candidates.empty())
            return choose_essence_candidate(candidates, clip.duration, clip.source_in);
    }
    return std::nullopt;
}

namespace {

// The folders beside an AAF where its media may lie, each listed once per document: probing
// every clip's name in each of them would cost a dozen file-system queries per clip.
class MediaFolders {
public:
    explicit MediaFolders(fs::path folder) : folder_(std::move(folder)) {}

    // The first entry named by one of `names` in the first of the folders that holds one.
    std::optional<fs::path> find(const std::vector<std::string>& names) {
        // The folder order outranks the name order: every name is tried in one folder before the
        // next folder is listed. "take.WAV" beside the AAF thus wins over "take" in "Media". Names
        // must match exactly, letter case included.
        for (std::size_t i = 0; i < std::size(subfolders); ++i) {
            const auto& listed = listing(i);
            for (const auto& name : names)
                if (listed.count(name))
                    return *subfolders[i] ? folder_ / subfolders[i] / name : folder_ / name;
        }
        return std::nullopt;
    }

private:
    // The empty entry stands for the AAF's own folder, which is searched first.
    static constexpr const char* subfolders[] = {"",    "Audio Files", "MXF_audio",
                                                 "MXF", "Media",       "Audio"};

    const std::set<std::string>& listing(std::size_t i) {
        if (!listed_[i]) {
            // Set before the listing, so that a missing or unreadable folder is tried once and
            // afterwards counts as empty.
            listed_[i] = true;
            std::error_code ec;
            const fs::path dir = *subfolders[i] ? folder_ / subfolders[i] : folder_;
            // An AAF path without a folder part has an empty parent, which is listed as the
            // current folder.
            for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end;
                 !ec && it != end; it.increment(ec))
                names_[i].insert(it->path().filename().string());
        }
        return names_[i];
    }

    fs::path folder_;
    bool listed_[std::size(subfolders)] = {};
    std::set<std::string> names_[std::size(subfolders)];
};

EssenceOutcome resolve_clip_essence(const ParsedClip& clip, const AafParser& parser,
                                    const ExtractionResults* results, MediaFolders& folders) {
    EssenceOutcome out;
    if (auto path = matched_essence(clip, parser, results)) {
        // An essence file that is not there is no extracted essence: the clip still needs its
        // external media.
        if (!is_file(*path))
            return out;
        // Metadata is read before the path is moved into the result, as the move empties it. Other
        // formats keep the clip's own metadata.
        if (lower_extension(*path) == "wav")
            out.metadata = merged_metadata(clip, *path);
        out.path = std::move(path);
        return out;
    }
    // Media beside the AAF: its metadata only.
    const std::string name = fs::path(clip.media_path).filename().string();
    // These names stand for no file: an empty path, one ending in a slash, or a folder reference.
    if (name.empty() || name == "." || name == "..")
        return out;
    std::vector<std::string> tries{name};
    // Both spellings of the extension are tried because the listing is compared letter by letter.
    if (!fs::path(name).has_extension()) {
        tries.push_back(name + ".wav");
        tries.push_back(name + ".WAV");
    }
    // The path is left unset on purpose: the clip remains a reference to external media and is not
    // counted as matched.
    if (const auto found = folders.find(tries))
        if (lower_extension(found->string()) == "wav")
            out.metadata = merged_metadata(clip, found->string());
    return out;
}

std::string file_stem_name(const std::string& path) {
    const fs::path p(path);
    const std::string last = p.filename().string();
    if (last.empty() || last == "." || last == "..")
        return "Untitled";
    const auto dot = last.rfind('.');
    // Only the last extension is dropped, and a leading dot does not start one: "mix.v2.aaf" gives
    // "mix.v2" and ".aaf" stays as it is.
    const std::string stem = dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
    return vellum::to_utf16(stem).ok() ? stem : "Untitled";
}

std::string rfc3339_now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&secs, &local);
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() %
        1'000'000'000;
    std::string fraction;
    // The fraction takes the shortest of 3, 6 or 9 digits that loses nothing: 250000000 ns is
    // ".250" and 123456000 ns is ".123456". The coarsest unit is tested first, because its
    // multiples pass the finer tests too. A whole second gets no fraction.
    if (nanos % 1'000'000 == 0 && nanos != 0)
        fraction = fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1000 == 0 && nanos != 0)
        fraction = fmt::format(".{:06}", nanos / 1000);
    else if (nanos != 0)
        fraction = fmt::format(".{:09}", nanos);
    // The sign is written on its own and the digits come from the absolute value: an offset of
    // -12600 s becomes "-03:30".
    const long offset = local.tm_gmtoff;
    const long abs_offset = offset < 0 ? -offset : offset;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       fraction, offset < 0 ? '-' : '+', abs_offset / 3600,
                       (abs_offset % 3600) / 60);
}

// JSON has no infinity or NaN, so such a value is written as null.
json real(double v) {
    return std::isfinite(v) ? json(v) : json(nullptr);
}

namespace keys {
// Kept as std::string objects because PrettyWriter::next takes a pointer to the key.
const std::string aaf_metadata = "aaf_metadata";
const std::string session_info = "session_info";
const std::string summary = "summary";
const std::string tracks = "tracks";
const std::string video_tracks = "video_tracks";
const std::string clips = "clips";
} // namespace keys

// The parts of one description, made in document order so that a writer can hand each clip
// on as soon as it is made. What the summary needs from every clip (matched essence) is found
// first and kept per clip, which is far smaller than the clips' objects.
class SessionDescription {
public:
    SessionDescription(const AafParser& parser, const ExtractionResults* results,
                       const std::string* output_folder)
        : parser_(parser), results_(results), output_folder_(output_folder) {
        std::string start_text = "00:00:00:00";
        double timeline_fps = 24.0;
        std::uint32_t bit_depth = 24;
        // Without timing the defaults hold: 48000 Hz, 24 fps, 24 bits and a start of zero.
        if (parser.timing) {
            const aaf::SessionTiming& t = *parser.timing;
            s_.sample_rate = t.sample_rate;
            s_.timeline_rate = t.timeline_rate;
            s_.drop_frame = t.drop_frame;
            s_.start_frames = t.timecode_start_frames;
            s_.start_rate = t.timecode_rate;
            // The start text is parsed only when the start has no frame rate of its own; otherwise
            // its frame count is used directly.
            if (!s_.start_rate.positive())
                s_.start_samples = start_offset(t);
            start_text = t.timecode_start;
            timeline_fps = t.timeline_fps;
            bit_depth = t.bit_depth;
        }

        // The session ends where its last-ending clip ends.
        std::int64_t session_end = 0;
        // Video clips count as well. sat_add stops at the 64-bit limit, so a clip near it cannot
        // wrap round to an early end.
        for (const auto& t : parser.tracks)
            for (const auto& c : t.clips)
                session_end = std::max(session_end, sat_add(c.timeline_start, c.duration));

        // Clip names: a base used by several audio clips is numbered; numbers skip any name
        // that some clip already has as it is.
        // Both lists are made at their size: one may hold a name per clip.
        std::vector<std::string_view> bases;
        std::size_t audio_clips = 0;
        for (const auto& t : parser.tracks)
            audio_clips += t.is_video ? 0 : t.clips.size();
        // Holds views into the parser's clip names, which must therefore neither change nor go
        // away while this object is in use.
        bases.reserve(audio_clips);
        for (const auto& t : parser.tracks)
            if (!t.is_video)
                for (const auto& c : t.clips)
                    bases.push_back(c.name.empty() ? "Unnamed" : std::string_view(c.name));
        // Sorting brings equal names together for counting and gives base_counts_ the order that
        // the binary search in base_count relies on. Kick, Snare, Kick become Kick with 2 and
        // Snare with 1.
        std::sort(bases.begin(), bases.end());
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < bases.size(); ++i)
            distinct += i == 0 || bases[i] != bases[i - 1] ? 1 : 0;
        base_counts_.reserve(distinct);
        for (const std::string_view base : bases)
            if (base_counts_.empty() || base_counts_.back().first != base)
                base_counts_.emplace_back(base, 1);
            else
                ++base_counts_.back().second;

        session_info_ = json::object();
        session_info_["name"] = file_stem_name(parser.path);
        session_info_["sample_rate"] = s_.sample_rate;
        session_info_["bit_depth"] = bit_depth;
        session_info_["timeline_fps"] = real(timeline_fps);
        session_info_["timecode_start"] = start_text;
        session_info_["duration_seconds"] = seconds_of(session_end, s_.sample_rate);
        // Reads the rates in s_, so the timing has to be filled in before this point.
        session_info_["duration_timecode"] = timecode(session_end);
        session_info_["source_aaf"] = path_text(parser.path);
        // Taken once per object, so two descriptions of the same session differ in this value.
        session_info_["extraction_date"] = rfc3339_now();
        session_info_["trimmed_audio_files"] = false;

        MediaFolders media_folders(fs::path(parser.path).parent_path());
        for (const auto& t : parser.tracks) {
            (t.is_video ? video_tracks_ : audio_tracks_).push_back(&t);
            if (t.is_video)
                continue;
            for (const auto& c : t.clips) {
                EssenceOutcome found = resolve_clip_essence(c, parser, results, media_folders);
                if (found.path)
                    ++matched_;
                // The position stored is the clip's number among all audio clips. It only rises
                // here, which lets audio_clip walk the list with a single cursor.
                if (found.path || found.metadata)
                    essence_.emplace_back(audio_clips_, std::move(found));
                ++audio_clips_;
            }
        }
        for (const auto* t : video_tracks_)
            video_clips_ += t->clips.size();
    }

    const json& session_info() const { return session_info_; }

    // The parser's own, never a copy: it holds lists as long as the session.
    const json& aaf_metadata() const {
        // A static object, so that the returned reference stays valid when the parser has no
        // metadata object.
        static const json none = json::object();
        return parser_.aaf_metadata.is_object() ? parser_.aaf_metadata : none;
    }

    // Every count comes from the constructor, so this can be called before any track or clip is
    // made.
    json summary() const {
        json summary = json::object();
        summary["total_audio_tracks"] = audio_tracks_.size();
        summary["total_video_tracks"] = video_tracks_.size();
        summary["total_clips"] = audio_clips_;
        summary["total_video_clips"] = video_clips_;
        // Counts clips, not files: two clips that use one file add 2.
        summary["total_extracted_files"] = matched_;
        summary["essence_files_matched_to_clips"] = matched_;
        summary["total_embedded_essence_files"] = results_ ? results_->size() : 0;
        summary["output_directory"] = output_folder_ ? *output_folder_ : std::string();
        // Starts as false; essence::update_session_after_trim sets it afterwards.
        summary["all_files_trimmed"] = false;
        return summary;
    }

    const std::vector<const aaf::ParsedTrack*>& audio_tracks() const { return audio_tracks_; }
    const std::vector<const aaf::ParsedTrack*>& video_tracks() const { return video_tracks_; }

    // A track without its clips; tracks of each kind are asked for in order.
    json track(const aaf::ParsedTrack& t, std::size_t index) {
        json track = json::object();
        track["track_index"] = index;
        // Each call uses up a name, so asking for the same track twice would give it a second one.
        // Audio and video tracks are named apart and may share a name.
        track["track_name"] = (t.is_video ? video_names_ : audio_names_).take(t.name);
        track["track_type"] = t.is_video ? "video" : "audio";
        track["original_aaf_index"] = t.original_aaf_index;
        if (!t.is_video) {
            if (t.channel)
                track["channel"] = *t.channel;
            track["track_channels"] = t.track_channels;
        }
        return track;
    }

    // The audio clips, asked for in document order.
    json audio_clip(const aaf::ParsedTrack& t, std::size_t i) {
        const ParsedClip& c = t.clips[i];
        const std::string base = c.name.empty() ? "Unnamed" : c.name;
        std::string clip_name = base;
        // A name used once is kept as it is. For two clips "Kick" beside one clip whose own name
        // is "Kick-01", the loop skips 01 and hands out "Kick-02" and "Kick-03".
        if (const std::size_t uses = base_count(base); uses > 1) {
            do
                clip_name = numbered(base, ++running_[base], uses);
            while (taken(clip_name));
            numbered_names_.insert(clip_name);
        }
        json clip = json::object();
        clip["clip_name"] = clip_name;
        clip["original_clip_name"] = base;
        clip["clip_index"] = i;
        clip["timeline_start_samples"] = c.timeline_start;
        const std::string start_tc = start_timecode(c.timeline_start);
        clip["timeline_start_timecode"] = start_tc;
        clip["timeline_start_seconds"] = seconds_of(c.timeline_start, s_.sample_rate);
        clip["duration_samples"] = c.duration;
        clip["duration_timecode"] = timecode(c.duration);
        clip["duration_seconds"] = seconds_of(c.duration, s_.sample_rate);
        clip["source_in_point"] = c.source_in;
        clip["source_out_point"] = c.source_out;
        clip["original_source_in_seconds"] = seconds_of(c.source_in, s_.sample_rate);
        clip["original_source_in_timecode"] = timecode(c.source_in);
        clip["original_media_paths"] =
            c.media_path.empty() ? json::array() : json::array({c.media_path});
        clip["mob_id"] = c.mob_id ? json(c.mob_id->hex()) : json(nullptr);
        clip["channel_count"] = c.channel_count;
        // The default for a clip without a file; it is replaced below when essence was matched.
        clip["media_reference_type"] = "ExternalReference";
        clip["is_trimmed"] = false;
        if (c.metadata && !c.metadata->empty()) {
            json metadata = json::object();
            for (const auto& [name, value] : *c.metadata)
                metadata[std::string(name)] = value;
            clip["metadata"] = std::move(metadata);
        }
        // trim_clips reads this list: with two or more ids it leaves the clip's file alone.
        if (c.merged_mob_ids) {
            json ids = json::array();
            for (const auto& id : *c.merged_mob_ids)
                ids.push_back(id.hex());
            clip["merged_mob_ids"] = std::move(ids);
        }
        if (c.merged_overlaps)
            clip["merged_overlaps"] = *c.merged_overlaps;
        if (c.merged_clip_ranges) {
            json ranges = json::array();
            for (const auto& [first, second] : *c.merged_clip_ranges)
                ranges.push_back(json::array({first, second}));
            clip["merged_clip_ranges"] = std::move(ranges);
        }
        EssenceOutcome essence;
        // The next stored outcome is used only if its position is this clip's. The cursor moves
        // forward and the outcome is moved out, so clips asked for out of order would miss their
        // essence, and a second pass would find none.
        if (next_essence_ < essence_.size() && essence_[next_essence_].first == next_audio_clip_)
            essence = std::move(essence_[next_essence_++].second);
        ++next_audio_clip_;
        // Essence stored in the AAF needs no file from outside.
        std::string notes = c.embedded_essence ? "Audio embedded in the AAF, place at " + start_tc
                                               : "External media file required: " + c.media_path +
                                                     ", place at " + start_tc;
        if (essence.path) {
            clip["media_reference_type"] = "EmbeddedEssence";
            const std::string file = fs::path(*essence.path).filename().string();
            // The name is left empty when it is not valid UTF-8, and trim_clips then passes the
            // clip by.
            clip["extracted_essence_file"] = vellum::to_utf16(file).ok() ? file : std::string();
            clip["extracted_essence_path"] = *essence.path;
            notes = "Embedded audio extracted from AAF, place at " + start_tc;
        }
        // Replaces the metadata written above without losing any of its keys, because
        // merged_metadata starts from the clip's own.
        if (essence.metadata)
            clip["metadata"] = *essence.metadata;
        // The trimming step reads source_offset_samples as its starting point, and afterwards sets
        // it to 0 and import_full_file to true.
        json import = json::object();
        import["place_at_samples"] = c.timeline_start;
        import["source_offset_samples"] = c.source_in;
        import["import_full_file"] = false;
        import["notes"] = notes;
        clip["pro_tools_import"] = std::move(import);
        return clip;
    }

    // Uses no running state, so unlike audio_clip it may be called in any order. Video names are
    // not numbered.
    json video_clip(const aaf::ParsedTrack& t, std::size_t i) const {
        const ParsedClip& c = t.clips[i];
        json clip = json::object();
        clip["clip_name"] = c.name;
        clip["clip_index"] = i;
        clip["clip_type"] = "video";
        clip["timeline_start_samples"] = c.timeline_start;
        clip["timeline_start_timecode"] = start_timecode(c.timeline_start);
        clip["timeline_start_seconds"] = seconds_of(c.timeline_start, s_.sample_rate);
        clip["duration_samples"] = c.duration;
        clip["duration_timecode"] = timecode(c.duration);
        clip["duration_seconds"] = seconds_of(c.duration, s_.sample_rate);
        clip["original_source_in_seconds"] = seconds_of(c.source_in, s_.sample_rate);
        clip["original_source_in_timecode"] = timecode(c.source_in);
        // The clip's own duration again, not a length measured from the source file.
        clip["original_source_duration_seconds"] = seconds_of(c.duration, s_.sample_rate);
        // Without a media path, a file name is made up from the clip's name.
        clip["source_file"] = c.media_path.empty() ? c.name + ".mp4" : c.media_path;
        clip["media_reference_type"] = "ExternalReference";
        clip["notes"] = "Video file reference (not extracted)";
        return clip;
    }

private:
    std::string timecode(std::int64_t samples) const {
        return samples_to_timecode(samples, s_.sample_rate, s_.timeline_rate, s_.drop_frame);
    }
    // Whether a clip has the name: as it is, when its name is used once, or numbered.
    bool taken(const std::string& name) const {
        // A name used several times does not block itself, since its clips all receive numbers and
        // none of them keeps it as it is.
        return base_count(name) == 1 || numbered_names_.count(name);
    }

    // How many audio clips have the name as their own (0 for none).
    std::size_t base_count(std::string_view name) const {
        // Depends on base_counts_ being sorted by name, as the constructor leaves it.
        const auto it =
            std::lower_bound(base_counts_.begin(), base_counts_.end(), name,
                             [](const auto& entry, std::string_view n) { return entry.first < n; });
        return it != base_counts_.end() && it->first == name ? it->second : 0;
    }

    std::string start_timecode(std::int64_t position) const {
        // Also keeps a zero sample rate away from the divisions in Session::frames_at.
        if (s_.sample_rate == 0 || !s_.timeline_rate.positive())
            return "00:00:00:00";
        return frames_label(s_.frames_at(position), s_.timeline_rate, s_.drop_frame);
    }

    // The parser, the results and the folder text are referred to, not copied, and must outlive
    // this object.
    const AafParser& parser_;
    const ExtractionResults* results_;
    const std::string* output_folder_;
    Session s_;
    json session_info_;
    // The clips' own names (views of the parser's) in name order, with the number of audio
    // clips that have each: a flat list, as there may be one per clip.
    std::vector<std::pair<std::string_view, std::size_t>> base_counts_;
    // The numbered names given out so far.
    std::set<std::string> numbered_names_;
    // The last number tried for each repeated name, kept between clips so that numbering goes on
    // instead of starting again at 1.
    std::map<std::string, std::size_t> running_;
    std::vector<const aaf::ParsedTrack*> audio_tracks_;
    std::vector<const aaf::ParsedTrack*> video_tracks_;
    std::size_t audio_clips_ = 0;
    std::size_t video_clips_ = 0;
    // What was found for the audio clips that have essence or metadata, each with its place
    // among the audio clips in document order: most clips of a large session have neither.
    std::vector<std::pair<std::size_t, EssenceOutcome>> essence_;
    // The two cursors of audio_clip: the next entry of essence_, and the number of the next audio
    // clip to be made.
    std::size_t next_essence_ = 0;
    std::size_t next_audio_clip_ = 0;
    std::size_t matched_ = 0;
    TrackNames audio_names_;
    TrackNames video_names_;
};

// Pretty-printed text as nlohmann's dump(2) makes it, written piece by piece: objects are
// opened and closed here, values in between go through nlohmann's own serializer.
class PrettyWriter {
public:
    // The replace handler writes invalid UTF-8 as U+FFFD where the library's default would throw
    // in the middle of the output. The serializer is built from adapter_, so adapter_ has to be
    // declared before it.
    explicit PrettyWriter(std::function<void(std::string_view)> out)
        : adapter_(std::make_shared<Adapter>(std::move(out))),
          serializer_(adapter_, ' ', json::error_handler_t::replace) {}

    void text(std::string_view s) { adapter_->write_characters(s.data(), s.size()); }

    // The value's first line follows its key directly; the current depth is passed on so that its
    // inner lines are indented as part of the whole document.
    void value(const json& v) { serializer_.dump(v, true, false, 2, depth_ * 2); }

    // Opens an object or array that is known to hold something.
    void open(char bracket) {
        text(std::string_view(&bracket, 1));
        ++depth_;
        first_ = true;
    }
    void close(char bracket) {
        --depth_;
        newline();
        text(std::string_view(&bracket, 1));
        // The bracket just closed was itself an element of the level outside, so the next element
        // there needs a comma. That is why one flag serves every depth.
        first_ = false;
    }
    // Starts the next element of the open object (with its key) or array.
    void next(const std::string* key = nullptr) {
        if (!first_)
            text(",");
        first_ = false;
        newline();
        if (key != nullptr) {
            // The key goes through the serializer too, for its quotes and escapes.
            serializer_.dump(json(*key), false, false, 0, 0);
            text(": ");
        }
    }
    // An object's members in key order, one of them (`streamed`) written by `write`.
    void object(const json& members, const std::string& streamed,
                const std::function<void()>& write) {
        // Relies on nlohmann's objects being sorted by key. In an audio track "clips" falls after
        // "channel" and before "original_aaf_index", so it is written on meeting the latter.
        // `members` must not contain the streamed key itself, or it would appear twice.
        open('{');
        bool done = false;
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (!done && streamed < it.key()) {
                next(&streamed);
                write();
                done = true;
            }
            next(&it.key());
            value(it.value());
        }
        // The streamed key sorts after every other member, or there are no others.
        if (!done) {
            next(&streamed);
            write();
        }
        close('}');
    }
    // An array of `count` elements, each written by `write(i)`.
    void array(std::size_t count, const std::function<void(std::size_t)>& write) {
        // An empty array stays on one line, as dump writes it; open and close would put a line
        // break between the brackets.
        if (count == 0) {
            text("[]");
            return;
        }
        open('[');
        for (std::size_t i = 0; i < count; ++i) {
            next();
            write(i);
        }
        close(']');
    }

private:
    // Passes the serializer's output straight to the callback. It builds on nlohmann's detail
    // namespace, which is internal to the library, so an upgrade may require changes here.
    struct Adapter final : nlohmann::detail::output_adapter_protocol<char> {
        explicit Adapter(std::function<void(std::string_view)> sink) : out(std::move(sink)) {}
        void write_character(char c) override { out(std::string_view(&c, 1)); }
        void write_characters(const char* s, std::size_t n) override {
            out(std::string_view(s, n));
        }
        std::function<void(std::string_view)> out;
    };

    void newline() {
        text("\n");
        indent_.resize(depth_ * 2, ' ');
        text(std::string_view(indent_.data(), depth_ * 2));
    }

    std::shared_ptr<Adapter> adapter_;
    nlohmann::detail::serializer<json> serializer_;
    std::string indent_;
    unsigned depth_ = 0;
    bool first_ = true;
};

} // namespace

// Builds the whole document in memory, for callers that go on to change it, as the trimming
// functions do. The objects sort their keys themselves, so the order of the assignments below does
// not affect the output.
json build_session_json(const AafParser& parser, const ExtractionResults* results,
                        const std::string* output_folder) {
    SessionDescription d(parser, results, output_folder);
    auto tracks_of = [&](const std::vector<const aaf::ParsedTrack*>& list, bool video) {
        json out = json::array();
        for (const auto* t : list) {
            // The track must be asked for before its clips are added, and tracks in list order,
            // since names are handed out as they come.
            json track = d.track(*t, out.size());
            json clips = json::array();
            for (std::size_t i = 0; i < t->clips.size(); ++i)
                clips.push_back(video ? d.video_clip(*t, i) : d.audio_clip(*t, i));
            track["clips"] = std::move(clips);
            out.push_back(std::move(track));
        }
        return out;
    };
    // The audio tracks are completed in one pass in parser order, as the essence cursor in
    // audio_clip requires.
    json tracks = tracks_of(d.audio_tracks(), false);
    json video_tracks = tracks_of(d.video_tracks(), true);
    json doc = json::object();
    doc["session_info"] = d.session_info();
    doc["aaf_metadata"] = d.aaf_metadata();
    doc["summary"] = d.summary();
    doc["tracks"] = std::move(tracks);
    doc["video_tracks"] = std::move(video_tracks);
    return doc;
}

// Holds one clip object at a time instead of the whole document. `out` gets the text in pieces of
// varying size, down to single characters, and has to join them in the order given.
void write_session_json(const AafParser& parser, const std::function<void(std::string_view)>& out,
                        const ExtractionResults* results, const std::string* output_folder) {
    SessionDescription d(parser, results, output_folder);
    PrettyWriter w(out);
    // The members in key order, with the tracks made one clip at a time.
    w.open('{');
    // Nothing sorts the top level here: the five keys have to be written in alphabetical order by
    // hand to match the layout of the built document.
    w.next(&keys::aaf_metadata);
    w.value(d.aaf_metadata());
    w.next(&keys::session_info);
    w.value(d.session_info());
    w.next(&keys::summary);
    w.value(d.summary());
    auto write_tracks = [&](const std::vector<const aaf::ParsedTrack*>& list, bool video) {
        w.array(list.size(), [&](std::size_t k) {
            const aaf::ParsedTrack& t = *list[k];
            // The track object lives until this call returns, and the nested callbacks run within
            // it, so capturing by reference is enough. The clips are made while the track is being
            // written, in the order audio_clip needs.
            w.object(d.track(t, k), keys::clips, [&] {
                w.array(t.clips.size(), [&](std::size_t i) {
                    w.value(video ? d.video_clip(t, i) : d.audio_clip(t, i));
                });
            });
        });
    };
    w.next(&keys::tracks);
    write_tracks(d.audio_tracks(), false);
    w.next(&keys::video_tracks);
    write_tracks(d.video_tracks(), true);
    w.close('}');
}

} // namespace weaver
