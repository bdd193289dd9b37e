/*
 * Holds one session in memory and changes it through two entrances: run() takes named commands and
 * returns an Outcome, while ui() takes user-interface actions and answers like a finished script,
 * with output, stderr and exit code. Both work on the same tracks, selection, clipboard, windows
 * and options, so an action can change what a later command does. Clips cover half-open ranges
 * [start, end) in samples, and a folder's contents follow it directly in the track list, tied to
 * it by parent name. Edits stay in memory until the session is closed with saving or replaced by
 * another.
 */
#include "edit_model.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "session_file.h"

namespace standin {

namespace fs = std::filesystem;

bool Outcome::fatal() const {
    // An outcome that holds only warnings, or no errors at all, is not fatal.
    return std::any_of(errors.begin(), errors.end(),
                       [](const CommandError& e) { return !e.is_warning; });
}

namespace {

const char* const kInvalid = "PT_InvalidParameter";
const char* const kNoSession = "PT_NoOpenedSession";
const char* const kUnsupported = "PT_UnsupportedCommand";

bool is_folder(const Track& t) {
    return t.type == "TT_BasicFolder" || t.type == "TT_RoutingFolder";
}
bool is_audio(const Track& t) {
    return t.type == "TT_Audio";
}

// Positions travel as texts of whole samples; numbers are accepted too.
// Far beyond any session (about 745 years at 48 kHz), and far from overflowing when added up.
constexpr std::int64_t kMaxPosition = std::int64_t{1} << 50;

// Passes an empty value through, so callers can chain it after a failed read. Both limits, plus
// and minus 2^50, are still accepted.
std::optional<std::int64_t> in_range(std::optional<std::int64_t> v) {
    if (v && (*v > kMaxPosition || *v < -kMaxPosition))
        return std::nullopt;
    return v;
}

// Turns a JSON number or text into a sample position and gives nullopt for whatever else it finds,
// including null. Callers use that to treat a missing field and a malformed one alike.
std::optional<std::int64_t> sample_value(const json& v) {
    if (v.is_number_integer())
        return in_range(v.get<std::int64_t>());
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused as well. The cast below then drops the fraction: 12.9 becomes 12.
        if (!(std::abs(d) <= static_cast<double>(kMaxPosition)))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (!v.is_string())
        return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty())
        return std::nullopt;
    std::size_t used = 0;
    try {
        std::int64_t n = std::stoll(s, &used);
        // stoll stops at the first character that is not a digit, so "100abc" would read as 100;
        // comparing the used length refuses it. A number too large for 64 bits throws and ends in
        // the catch.
        if (used != s.size())
            return std::nullopt;
        return in_range(n);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A list answered one page at a time: `pagination_request`'s limit (0 for all) and offset, and
// the `pagination_response` that tells the client how many there are in all.
json page_of(const json& all, const json& body, const char* key) {
    const json request = body.value("pagination_request", json::object());
    const std::int64_t total = static_cast<std::int64_t>(all.size());
    // A negative limit becomes 0 and so asks for everything. With 10 items, limit 4 and offset 8,
    // the end is min(10, 12) = 10 and the page holds the last two; an offset past the end is
    // clamped to the total and gives an empty page.
    const std::int64_t limit = std::max<std::int64_t>(0, request.value("limit", std::int64_t{0}));
    const std::int64_t offset =
        std::clamp<std::int64_t>(request.value("offset", std::int64_t{0}), 0, total);
    const std::int64_t end = limit == 0 ? total : std::min(total, offset + limit);
    json page = json::array();
    for (std::int64_t i = offset; i < end; ++i)
        page.push_back(all[static_cast<std::size_t>(i)]);
    return {{key, page},
            {"pagination_response", {{"total", total}, {"limit", limit}, {"offset", offset}}}};
}

// The track format of a channel count, as Pro Tools names it.
std::string track_format(const Track& t) {
    static const char* const formats[] = {"TF_None", "TF_Mono", "TF_Stereo", "TF_LCR", "TF_Quad",
                                          "TF_5_0",  "TF_5_1",  "TF_6_1",    "TF_7_1"};
    if (t.type == "TT_BasicFolder" || t.type == "TT_RoutingFolder")
        return "TF_None";
    // The channel count is the index into the table, so 6 channels give TF_5_1 and 8 give TF_7_1;
    // counts outside 0 to 8 are answered as TF_Unknown.
    return t.channels >= 0 && t.channels < 9 ? formats[t.channels] : "TF_Unknown";
}

std::string text_of(const json& body, const char* key) {
    // A missing key and a value that is not a text both read as an empty string, so this never
    // throws on a wrong type, unlike body.value(), which does.
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only sample positions are modelled; a request naming another unit is refused plainly.
std::optional<CommandError> check_time_type(const json& body) {
    // A request that names no unit passes, as samples are the default; a unit that is not a text
    // is refused like a wrong one.
    for (const char* key : {"time_type", "location_type"}) {
        auto it = body.find(key);
        if (it != body.end() && (!it->is_string() || *it != "TLType_Samples"))
            return CommandError{kInvalid,
                                std::string("only TLType_Samples is supported for ") + key, false};
    }
    return std::nullopt;
}

// A track name that the session text can carry: no tabs or line ends.
bool printable_name(const std::string& s) {
    // The cast to unsigned char keeps the bytes of UTF-8 letters, which are negative where char is
    // signed, from counting as control characters.
    return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// A name that stays inside the folder it is joined to.
bool plain_name(const std::string& s) {
    return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
           s.find('\0') == std::string::npos;
}

// Each channel is cut to its low byte, so large cells wrap instead of failing. Row 1, column 2
// gives 77, 186 and 207, that is #4DBACF.
std::string hex_colour(int row, int column) {
    // A fixed, distinct colour per palette cell, so tests can tell swatches apart.
    unsigned r = static_cast<unsigned>(row * 37 + 40) & 0xFFu;
    unsigned g = static_cast<unsigned>(column * 53 + 80) & 0xFFu;
    unsigned b = static_cast<unsigned>((row + column) * 29 + 120) & 0xFFu;
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
    return buf;
}

// Exit code 0 says only that the script ran. Several actions answer this way with an empty output
// after changing nothing, so a caller has to look at the session to learn the effect.
json script_answer(std::string output) {
    return {{"output", std::move(output)}, {"stderr", ""}, {"exit_code", 0}};
}
json script_failure(std::string error) {
    return {{"output", ""}, {"stderr", std::move(error)}, {"exit_code", 1}};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

Track* EditModel::find_track(const std::string& name) {
    // The pointer returned here points into the tracks vector, so it is good only until a track is
    // inserted, erased or moved. Without a session the answer is nullptr, the same as for an
    // unknown name.
    if (!session_)
        return nullptr;
    for (auto& t : session_->tracks)
        if (t.name == name)
            return &t;
    return nullptr;
}

// Keeps track names distinct, which matters because parents, selection requests and moves refer to
// tracks by name. If "Audio" is taken it tries "Audio.1", then "Audio.2", and so on. Needs an open
// session.
std::string EditModel::unique_track_name(const std::string& wanted) const {
    auto taken = [&](const std::string& n) {
        return std::any_of(session_->tracks.begin(), session_->tracks.end(),
                           [&](const Track& t) { return t.name == n; });
    };
    if (!taken(wanted))
        return wanted;
    for (int i = 1;; ++i) {
        std::string candidate = wanted + "." + std::to_string(i);
        if (!taken(candidate))
            return candidate;
    }
}

double EditModel::session_fps() const {
    // Falls back to 25 frames per second both without a session and when the session's rate text
    // is not recognised.
    return session_ ? fps_of_rate(session_->timecode_rate).value_or(25.0) : 25.0;
}

std::int64_t EditModel::timecode_samples(const std::string& tc) const {
    return session_ ? timecode_to_samples(tc, session_->sample_rate, session_fps()) : 0;
}

// The distance between positions counted from midnight and the stored ones, which count from the
// session start. set_selection subtracts it and get_selection adds it: with an offset of
// 172800000, a requested in point of 172848000 is stored as 48000 and reported as 172848000 again.
std::int64_t EditModel::selection_offset() const {
    return options_.selection_from_midnight && session_ ? timecode_samples(session_->start_timecode)
                                                        : 0;
}

void EditModel::sort_clips(Track& track) {
    // Orders by channel first and by start within a channel. The sort is stable, so clips with
    // equal keys keep their order.
    std::stable_sort(track.clips.begin(), track.clips.end(), [](const Clip& a, const Clip& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.start < b.start;
    });
}

// Removes what lies in [from, to) on one channel, trimming clips that reach into the range.
void EditModel::overwrite(Track& track, int channel, std::int64_t from, std::int64_t to) {
    // An empty or reversed range removes nothing. Callers use this to clear room before they add
    // clips, which keeps the new material from overlapping old clips on that channel.
    if (from >= to)
        return;
    std::vector<Clip> kept;
    for (const Clip& c : track.clips) {
        // Ranges are half-open, so a clip that ends exactly at from or starts exactly at to only
        // touches the range and is kept whole.
        if (c.channel != channel || c.end <= from || c.start >= to) {
            kept.push_back(c);
            continue;
        }
        if (c.start < from) {
            Clip left = c;
            left.end = from;
            kept.push_back(left);
        }
        // A clip that reaches over both ends is split in two, each part keeping the clip's id. The
        // right part must skip the source it lost: clearing [130, 150) from a clip at [100, 200)
        // with source start 0 leaves [100, 130) from source 0 and [150, 200) from source 50.
        if (c.end > to) {
            Clip right = c;
            right.source_start += to - c.start;
            right.start = to;
            kept.push_back(right);
        }
    }
    track.clips = std::move(kept);
}

// Indices come out in ascending order, which duplicate_selected relies on when it walks them from
// the back. Needs an open session.
std::vector<std::size_t> EditModel::selected_indices() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < session_->tracks.size(); ++i)
        if (session_->tracks[i].selected)
            out.push_back(i);
    return out;
}

// Gives the index one past a track's block: the track alone, or a folder with all that directly
// follows and lies inside it at any depth. A folder at index 2 with nested tracks at 3 and 4 gives
// 5.
std::size_t EditModel::block_end(std::size_t index) const {
    const auto& tracks = session_->tracks;
    const std::string& folder = tracks[index].name;
    auto inside = [&](const Track& t) {
        std::string parent = t.parent;
        // Climbs from parent to parent by name. The guard bounds the climb by the number of
        // tracks, so parents that form a loop in a loaded session cannot hang it.
        for (std::size_t guard = 0; !parent.empty() && guard <= tracks.size(); ++guard) {
            if (parent == folder)
                return true;
            auto it = std::find_if(tracks.begin(), tracks.end(),
                                   [&](const Track& p) { return p.name == parent; });
            if (it == tracks.end())
                return false;
            parent = it->parent;
        }
        return false;
    };
    std::size_t end = index + 1;
    if (!is_folder(tracks[index]))
        return end;
    while (end < tracks.size() && inside(tracks[end]))
        ++end;
    return end;
}

void EditModel::move_block(std::size_t from, std::size_t to_before) {
    auto& tracks = session_->tracks;
    std::size_t end = block_end(from);
    // to_before is an index into the list as it stands before the move. A target anywhere from the
    // block's start to its end would leave the order unchanged, or would point into the block
    // itself.
    if (to_before >= from && to_before <= end)
        return; // already there
    std::vector<Track> block(std::make_move_iterator(tracks.begin() + static_cast<long>(from)),
                             std::make_move_iterator(tracks.begin() + static_cast<long>(end)));
    tracks.erase(tracks.begin() + static_cast<long>(from), tracks.begin() + static_cast<long>(end));
    // Once the block is taken out, targets behind it have slid forward by its length. Moving
    // tracks 1 and 2 of five to before index 5 erases two, so the insertion goes to index 3, the
    // new end.
    if (to_before > end)
        to_before -= block.size();
    tracks.insert(tracks.begin() + static_cast<long>(to_before),
                  std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
}

// Creating or opening a session closes the open one with saving; a session whose folder has
// gone is closed without.
void EditModel::close_quietly() {
    try {
        save_session();
    } catch (const std::exception&) {
    }
    // Windows and clipboard belong to the session and go with it; the options and the
    // user-interface state outlive it.
    session_.reset();
    windows_.clear();
    clipboard_ = {};
}

void EditModel::save_session() const {
    // Having no session is not an error here, so close_quietly can run before the first session is
    // created. A failed write passes through as an exception, and close_quietly alone swallows it.
    if (!session_)
        return;
    write_json_file(session_->file, session_to_json(*session_));
}

bool EditModel::has_window(const std::string& name) const {
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const Window& w) { return w.name == name; });
}
void EditModel::open_window(Window w) {
    // Closes the window of the same name first, so opening one again replaces it and puts it last
    // in the list.
    close_window(w.name);
    windows_.push_back(std::move(w));
}
void EditModel::close_window(const std::string& name) {
    std::erase_if(windows_, [&](const Window& w) { return w.name == name; });
}

// ---------------------------------------------------------------------------------------------
// Commands

Outcome EditModel::run(const std::string& command, const json& body) {
    // These three commands come before the session check because they must work with nothing open.
    if (command == "HostReadyCheck")
        return {json{{"is_host_ready", true}}, {}};
    if (command == "CreateSession")
        return create_session(body);
    if (command == "OpenSession")
        return open_session(body);

    // Every command handled below may use session_ without checking it. The check also comes
    // before the name lookup, so an unknown command sent without a session is answered as having
    // no session, not as unsupported.
    if (!session_)
        return Outcome::fail(kNoSession, "No session is open.");

    if (command == "CloseSession")
        return close_session(body);
    if (command == "GetSessionName")
        return {json{{"session_name", session_->name}}, {}};
    if (command == "GetSessionPath")
        return {json{{"session_path",
                      {{"info", {{"is_online", true}}}, {"path", session_->file.string()}}}},
                {}};
    if (command == "GetSessionSampleRate")
        return {json{{"sample_rate", "SR_" + std::to_string(session_->sample_rate)}}, {}};
    if (command == "GetSessionBitDepth")
        return {json{{"current_setting", "Bit" + std::to_string(session_->bit_depth)}}, {}};
    if (command == "GetSessionTimeCodeRate")
        return {json{{"current_setting", session_->timecode_rate}}, {}};
    if (command == "GetTrackList")
        return track_list(body);
    if (command == "CreateNewTracks")
        return create_tracks(body);
    if (command == "SelectTracksByName")
        return select_tracks(body);
    if (command == "SelectAllClipsOnTrack")
        return select_all_clips(body);
    if (command == "RenameTargetTrack")
        return rename_track(body);
    if (command == "SetTimelineSelection")
        return set_selection(body);
    if (command == "GetTimelineSelection")
        return get_selection(body);
    if (command == "Cut")
        return cut();
    if (command == "Paste")
        return paste();
    if (command == "Spot")
        return spot(body);
    if (command == "CId_SpotClipsByID")
        return spot_by_id(body);
    if (command == "CId_GetClipList")
        return clip_list(body);
    if (command == "ExportSessionInfoAsText")
        return export_text(body);
    if (command == "CreateMemoryLocation")
        return create_marker(body);
    return Outcome::fail(kUnsupported, "The command " + command + " is not supported.");
}

// Builds the new session in a local and makes every check, and the folder on disk, before it
// touches the open one, so a refused request leaves the current session as it was.
Outcome EditModel::create_session(const json& body) {
    std::string name = text_of(body, "session_name");
    fs::path location = text_of(body, "session_location");
    if (!plain_name(name))
        return Outcome::fail(kInvalid, "Invalid session name: \"" + name + "\"");
    if (location.empty() || !location.is_absolute() || !fs::is_directory(location))
        return Outcome::fail(kInvalid,
                             "The session location is not a folder: \"" + location.string() + "\"");
    Session fresh;
    // The template supplies the starting state; the sample rate and bit depth of the request are
    // applied after it and win where they are given.
    if (body.value("create_from_template", false)) {
        std::string group = text_of(body, "template_group");
        std::string tname = text_of(body, "template_name");
        if (!plain_name(group) || !plain_name(tname))
            return Outcome::fail(kInvalid, "Invalid template group or name");
        fs::path tfile = options_.home / "Documents" / "Pro Tools" / "Session Templates" / group /
                         (tname + ".ptxt");
        try {
            fresh = session_from_json(read_json_file(tfile));
        } catch (const std::exception& e) {
            return Outcome::fail(kInvalid, "Cannot read the template \"" + tfile.string() +
                                               "\": " + e.what());
        }
    }
    std::string rate = text_of(body, "sample_rate");
    // "SR_48000" gives 48000. A rate without the prefix is ignored, which leaves the value of the
    // template or the default in place; a bit depth that is not one of the three known texts is
    // ignored in the same way.
    if (rate.rfind("SR_", 0) == 0) {
        try {
            fresh.sample_rate = std::stoi(rate.substr(3));
        } catch (const std::exception&) {
            return Outcome::fail(kInvalid, "Invalid sample rate \"" + rate + "\"");
        }
    }
    std::string depth = text_of(body, "bit_depth");
    if (depth == "Bit16" || depth == "Bit24" || depth == "Bit32Float")
        fresh.bit_depth = depth == "Bit16" ? 16 : depth == "Bit24" ? 24 : 32;
    fs::path folder = location / name;
    // An existing folder is refused before create_directories, which would otherwise accept it
    // without complaint and let the new session be written among its files.
    if (fs::exists(folder))
        return Outcome::fail(kInvalid, "A folder named \"" + name + "\" already exists in \"" +
                                           location.string() + "\"");
    std::error_code ec;
    fs::create_directories(folder / "Audio Files", ec);
    if (ec)
        return Outcome::fail(kInvalid, "Cannot create the session folder: " + ec.message());
    fresh.name = name;
    fresh.file = folder / (name + ".ptx");
    // Track flags saved in a template would otherwise decide where the first new tracks go, as
    // create_tracks inserts after the last selected one.
    for (auto& t : fresh.tracks)
        t.selected = false;
    // Must come before the assignment: it saves and then resets session_, so afterwards it would
    // throw away the new session in place of the old one.
    close_quietly();
    session_ = std::move(fresh);
    save_session();
    return {};
}

Outcome EditModel::open_session(const json& body) {
    fs::path path = text_of(body, "session_path");
    Session opened;
    try {
        if (path.extension() != ".ptx")
            throw std::runtime_error("not a .ptx session file");
        opened = session_from_json(read_json_file(path));
    } catch (const std::exception& e) {
        return Outcome::fail(kInvalid,
                             "Cannot open the session \"" + path.string() + "\": " + e.what());
    }
    // The path that was opened decides file and name, whatever the file itself says, so a session
    // copied or renamed on disk is saved back to where it was opened.
    opened.file = path;
    opened.name = path.stem().string();
    close_quietly();
    session_ = std::move(opened);
    return {};
}

Outcome EditModel::close_session(const json& body) {
    // Without save_on_close the edits since the last save are dropped. If saving throws, the reset
    // below is not reached and the session stays open.
    if (body.value("save_on_close", false))
        save_session();
    session_.reset();
    windows_.clear();
    clipboard_ = {};
    return {};
}

Outcome EditModel::track_list(const json& body) {
    bool only_selected = false;
    // "Selected" narrows the list even when "All" stands beside it. An entry that is not an object
    // reads as an empty filter and is refused, while a filter list that is not an array is
    // ignored.
    if (auto it = body.find("track_filter_list"); it != body.end() && it->is_array()) {
        for (const auto& f : *it) {
            std::string filter = f.is_object() ? f.value("filter", "") : "";
            if (filter == "Selected")
                only_selected = true;
            else if (filter != "All")
                return Outcome::fail(kInvalid, "Unsupported track filter \"" + filter + "\"");
        }
    }
    json list = json::array();
    int index = 0;
    for (const auto& t : session_->tracks) {
        // Counts before filtering, so a selected third track keeps index 3 and id "track-3" when
        // it is the only one listed. The id follows the position and changes when tracks are
        // moved.
        ++index;
        if (only_selected && !t.selected)
            continue;
        list.push_back(
            {{"name", t.name},
             {"type", t.type},
             {"id", "track-" + std::to_string(index)},
             {"index", index},
             {"format", track_format(t)},
             {"color", t.color},
             {"parent_folder_name", t.parent},
             {"track_attributes", {{"is_selected", t.selected ? "SetExplicitly" : "None"}}}});
    }
    // Paging comes after the filter, so the total counts the tracks that passed it.
    return {page_of(list, body, "track_list"), {}};
}

Outcome EditModel::create_tracks(const json& body) {
    int count = body.value("number_of_tracks", 1);
    std::string name = text_of(body, "track_name");
    std::string type = body.value("track_type", "TT_Audio");
    std::string format = body.value("track_format", "TF_Mono");
    if (count < 1 || count > 256)
        return Outcome::fail(kInvalid, "Invalid number_of_tracks");
    if (name.empty())
        name = (type == "TT_BasicFolder" || type == "TT_RoutingFolder") ? "Folder" : "Audio";
    if (!printable_name(name))
        return Outcome::fail(kInvalid, "Invalid track name");
    auto& tracks = session_->tracks;
    // The place is chosen in three steps: beside the named track, else after the last selected
    // one, else at the end. In the first two cases the new tracks also take that track's parent
    // and so land in the same folder.
    std::size_t at = tracks.size();
    std::string where = text_of(body, "insertion_point_track_name");
    std::string position = body.value("insertion_point_position", "TIPoint_After");
    std::string parent;
    if (!where.empty()) {
        auto it = std::find_if(tracks.begin(), tracks.end(),
                               [&](const Track& t) { return t.name == where; });
        if (it == tracks.end())
            return Outcome::fail(kInvalid, "No track named \"" + where + "\"");
        std::size_t i = static_cast<std::size_t>(it - tracks.begin());
        // After a folder means after all its contents; otherwise the new track would split the
        // block that block_end needs in one piece. Any position other than TIPoint_Before counts
        // as after.
        at = position == "TIPoint_Before" ? i : block_end(i);
        parent = it->parent;
    } else if (auto sel = selected_indices(); !sel.empty()) {
        at = block_end(sel.back());
        parent = tracks[sel.back()].parent;
    }
    // Clears the old selection only now, since the choice above had to read it; afterwards just
    // the new tracks are selected.
    for (auto& t : tracks)
        t.selected = false;
    for (int n = 0; n < count; ++n) {
        Track t;
        // The name is looked up again in each round and so sees the tracks just added: three
        // tracks named "Audio" become Audio, Audio.1 and Audio.2. Raising the insertion index each
        // time keeps them in that order.
        t.name = unique_track_name(name);
        t.type = type;
        // Folders carry no channels, TF_Stereo gives two, and any other format gives a single
        // channel.
        t.channels = is_folder(t) ? 0 : format == "TF_Stereo" ? 2 : 1;
        t.parent = parent;
        t.selected = true;
        tracks.insert(tracks.begin() + static_cast<long>(at++), std::move(t));
    }
    return {};
}

Outcome EditModel::select_tracks(const json& body) {
    auto names = body.find("track_names");
    if (names == body.end() || !names->is_array())
        return Outcome::fail(kInvalid, "track_names must be a list");
    // All names are checked before a track changes, so one unknown name leaves the selection
    // untouched. The set makes a name given twice count once.
    std::set<std::string> wanted;
    for (const auto& n : *names) {
        if (!n.is_string())
            return Outcome::fail(kInvalid, "track_names must hold texts");
        if (!find_track(n.get<std::string>()))
            return Outcome::fail(kInvalid, "No track named \"" + n.get<std::string>() + "\"");
        wanted.insert(n.get<std::string>());
    }
    std::string mode = body.value("selection_mode", "SM_Replace");
    if (mode != "SM_Replace" && mode != "SM_Add" && mode != "SM_Subtract")
        return Outcome::fail(kInvalid, "Unsupported selection_mode \"" + mode + "\"");
    json list = json::array();
    int index = 0;
    for (auto& t : session_->tracks) {
        ++index;
        bool named = wanted.count(t.name) > 0;
        // SM_Replace sets the flag on every track; the other two modes touch the named tracks
        // only. The reply lists the named tracks in session order, including those that
        // SM_Subtract has just deselected.
        if (mode == "SM_Replace")
            t.selected = named;
        else if (named)
            t.selected = mode == "SM_Add";
        if (named)
            list.push_back({{"name", t.name}, {"type", t.type}, {"index", index}});
    }
    return {json{{"track_list", list}}, {}};
}

Outcome EditModel::select_all_clips(const json& body) {
    std::string name = text_of(body, "track_name");
    Track* track = find_track(name);
    if (!track)
        return Outcome::fail(kInvalid, "No track named \"" + name + "\"");
    for (auto& t : session_->tracks)
        t.selected = &t == track;
    // The selection spans the clips of all channels, gaps included: clips at [100, 200) and [150,
    // 400) select 100 to 400. spot() takes clips that lie wholly inside the selection, so this
    // range picks up every clip of the track that has a length.
    if (!track->clips.empty()) {
        std::int64_t in = track->clips.front().start, out = track->clips.front().end;
        for (const auto& c : track->clips) {
            in = std::min(in, c.start);
            out = std::max(out, c.end);
        }
        session_->selection.in = in;
        session_->selection.out = out;
    } else {
        // No clip to select: the time selection collapses to its start, so that a caller
        // never reads the range of the track selected before as this track's.
        session_->selection.out = session_->selection.in;
    }
    return {};
}

Outcome EditModel::rename_track(const json& body) {
    std::string from = text_of(body, "current_name");
    std::string to = text_of(body, "new_name");
    Track* track = find_track(from);
    if (!track)
        return Outcome::fail(kInvalid, "No track named \"" + from + "\"");
    if (!printable_name(to))
        return Outcome::fail(kInvalid, "Invalid new name");
    if (to != from && find_track(to))
        return Outcome::fail(kInvalid, "The name \"" + to + "\" is already in use");
    // Scripted refusal comes after the checks, so a bad name still reports its own error. This one
    // is reported as an error, whereas a refused Paste looks like a success.
    if (refused_actions.count("RenameTargetTrack"))
        return Outcome::fail("PT_CannotBeDone", "The track \"" + from + "\" cannot be renamed.");
    // Children know their folder by name alone, so they have to follow the rename or they would
    // drop out of its block.
    for (auto& t : session_->tracks)
        if (t.parent == from)
            t.parent = to;
    track->name = to;
    return {};
}

Outcome EditModel::set_selection(const json& body) {
    if (auto e = check_time_type(body))
        return {json(), {*e}};
    // A missing time becomes null, which sample_value refuses. Equal in and out points are
    // accepted and mark a bare position, though cut() then finds nothing to take.
    auto in = sample_value(body.value("in_time", json()));
    auto out = sample_value(body.value("out_time", json()));
    if (!in || !out || *out < *in)
        return Outcome::fail(kInvalid, "in_time and out_time must be sample positions, in <= out");
    std::int64_t offset = selection_offset();
    session_->selection.in = *in - offset;
    session_->selection.out = *out - offset;
    // The other fields are kept as they came, so that get_selection can give back the play marker
    // and roll times without interpreting them.
    json rest = body;
    rest.erase("in_time");
    rest.erase("out_time");
    session_->selection.rest = rest;
    return {};
}

Outcome EditModel::get_selection(const json& body) {
    if (auto e = check_time_type(body))
        return {json(), {*e}};
    const Selection& s = session_->selection;
    // Adds back what set_selection took off, so a client reads the positions it wrote as long as
    // the option and the session start have not changed.
    std::int64_t offset = selection_offset();
    json reply = {{"play_start_marker_time", s.rest.value("play_start_marker_time", "0")},
                  {"in_time", std::to_string(s.in + offset)},
                  {"out_time", std::to_string(s.out + offset)},
                  {"pre_roll_start_time", s.rest.value("pre_roll_start_time", "0")},
                  {"post_roll_stop_time", s.rest.value("post_roll_stop_time", "0")},
                  {"pre_roll_enabled", s.rest.value("pre_roll_enabled", "") == "TB_True"},
                  {"post_roll_enabled", s.rest.value("post_roll_enabled", "") == "TB_True"}};
    return {reply, {}};
}

Outcome EditModel::cut() {
    const Selection& s = session_->selection;
    // With either link off, the edit selection does not follow the tracks or the timeline, so the
    // command reports success and changes nothing. Paste and Spot behave the same way.
    if (!options_.link_track_and_edit || !options_.link_timeline_and_edit)
        return {};
    auto sel = selected_indices();
    if (sel.empty() || s.out <= s.in)
        return Outcome::fail(kInvalid, "Nothing is selected to cut");
    Clipboard board;
    board.length = s.out - s.in;
    // Stores one lane for each channel of each selected audio track, in track order, even when the
    // lane is empty. paste() pairs lanes with channels by position, so leaving out the silent ones
    // would shift the rest.
    for (std::size_t i : sel) {
        Track& t = session_->tracks[i];
        if (!is_audio(t))
            continue;
        for (int ch = 1; ch <= t.channels; ++ch) {
            std::vector<Clip> lane;
            for (const Clip& c : t.clips) {
                if (c.channel != ch || c.end <= s.in || c.start >= s.out)
                    continue;
                // Positions on the clipboard count from the start of the selection. Cutting [100,
                // 300) from a clip at [50, 200) with source start 0 stores a piece at [0, 100)
                // whose source starts at 50.
                Clip piece = c;
                std::int64_t from = std::max(c.start, s.in), to = std::min(c.end, s.out);
                piece.source_start += from - c.start;
                piece.start = from - s.in;
                piece.end = to - s.in;
                lane.push_back(piece);
            }
            board.lanes.push_back(std::move(lane));
            // Clears the channel only after its pieces have been copied, and trims clips that
            // reach out of the selection.
            overwrite(t, ch, s.in, s.out);
        }
    }
    clipboard_ = std::move(board);
    return {};
}

Outcome EditModel::paste() {
    if (!options_.link_track_and_edit || !options_.link_timeline_and_edit)
        return {};
    if (clipboard_.lanes.empty())
        return Outcome::fail(kInvalid, "The clipboard is empty");
    // Answers as if the paste had worked, so a caller notices only by reading the session again.
    if (refused_actions.count("Paste"))
        return {};
    // Lists the selected audio channels in the order cut() used for its lanes. The track pointers
    // stay good because nothing below adds or removes a track.
    std::vector<std::pair<Track*, int>> targets;
    for (std::size_t i : selected_indices()) {
        Track& t = session_->tracks[i];
        if (!is_audio(t))
            continue;
        for (int ch = 1; ch <= t.channels; ++ch)
            targets.emplace_back(&t, ch);
    }
    // Counts channels and not tracks: what was cut from one stereo track fits two mono tracks, but
    // not a single mono one.
    if (targets.size() != clipboard_.lanes.size())
        return Outcome::fail(
            kInvalid, "The clipboard holds " + std::to_string(clipboard_.lanes.size()) +
                          " channel(s) but the selection has " + std::to_string(targets.size()));
    std::set<std::int64_t> ids;
    for (const auto& t : session_->tracks)
        for (const auto& c : t.clips)
            ids.insert(c.id);
    std::int64_t in = session_->selection.in;
    for (std::size_t lane = 0; lane < targets.size(); ++lane) {
        auto [track, ch] = targets[lane];
        // Clears the full length of the cut, so its gaps and empty lanes also wipe what was there.
        overwrite(*track, ch, in, in + clipboard_.length);
        for (Clip c : clipboard_.lanes[lane]) {
            c.channel = ch;
            c.start += in;
            c.end += in;
            // A clip that was cut whole keeps its id when it returns. If the id is still in the
            // session, because only part of the clip was cut or it was pasted before, the pasted
            // piece takes a new one.
            if (!ids.insert(c.id).second)
                c.id = session_->next_clip_id++;
            track->clips.push_back(c);
        }
        sort_clips(*track);
    }
    // The selection starts where it did and now covers just the pasted range.
    session_->selection.out = in + clipboard_.length;
    return {};
}

namespace {
// Reads the target of both spot commands. Only a clip start in samples is understood; a location
// without a time_type counts as samples, and everything else gives nullopt, which the callers
// report as an invalid parameter.
std::optional<std::int64_t> spot_location(const json& data) {
    if (!data.is_object() || data.value("location_type", "") != "SLType_Start")
        return std::nullopt;
    auto loc = data.find("location");
    if (loc == data.end() || !loc->is_object())
        return std::nullopt;
    if (loc->value("time_type", "TLType_Samples") != "TLType_Samples")
        return std::nullopt;
    return sample_value(loc->value("location", json()));
}
} // namespace

Outcome EditModel::spot(const json& body) {
    auto position = spot_location(body.value("location_data", json()));
    if (!position)
        return Outcome::fail(kInvalid, "location_data must give a start in TLType_Samples");
    // Comes after the location check, so a malformed request fails even while the links are off.
    if (!options_.link_track_and_edit || !options_.link_timeline_and_edit)
        return {};
    Selection& s = session_->selection;
    struct Picked {
        Track* track;
        Clip clip;
    };
    // Keeps copies of the clips, because the vectors they come from are rewritten below.
    std::vector<Picked> picked;
    for (std::size_t i : selected_indices()) {
        Track& t = session_->tracks[i];
        for (const Clip& c : t.clips)
            if (c.start >= s.in && c.end <= s.out && c.end > c.start)
                picked.push_back({&t, c});
    }
    if (picked.empty())
        return Outcome::fail(kInvalid, "No clip is selected to spot");
    std::int64_t first = picked.front().clip.start;
    for (const auto& p : picked)
        first = std::min(first, p.clip.start);
    // The earliest clip lands on the position and the others keep their distance from it. Starts
    // of 100 and 160 spotted to 500 give a delta of 400, hence 500 and 560.
    std::int64_t delta = *position - first;
    // Lifts out every picked clip before placing the first. Done one by one, the overwrite for one
    // clip could trim another that has not moved yet.
    for (auto& p : picked)
        std::erase_if(p.track->clips, [&](const Clip& c) { return c.id == p.clip.id; });
    for (auto& p : picked) {
        Clip c = p.clip;
        c.start += delta;
        c.end += delta;
        overwrite(*p.track, c.channel, c.start, c.end);
        p.track->clips.push_back(c);
        sort_clips(*p.track);
    }
    // The selection travels with the clips, so a following command works on the same material.
    s.in += delta;
    s.out += delta;
    return {};
}

Outcome EditModel::spot_by_id(const json& body) {
    if (!options_.clip_list_supported)
        return Outcome::fail(kUnsupported, "The command CId_SpotClipsByID is not supported.");
    auto position = spot_location(body.value("dst_location_data", json()));
    if (!position)
        return Outcome::fail(kInvalid, "dst_location_data must give a start in TLType_Samples");
    // Unlike spot(), this command names its clips and its target track itself, so it neither reads
    // the selection nor depends on the link options.
    std::string dst_name = text_of(body, "dst_track_name");
    Track* dst = find_track(dst_name);
    if (!dst || !is_audio(*dst))
        return Outcome::fail(kInvalid, "No audio track named \"" + dst_name + "\"");
    auto ids = body.find("src_clips");
    if (ids == body.end() || !ids->is_array() || ids->empty())
        return Outcome::fail(kInvalid, "src_clips must be a non-empty list");
    struct Found {
        Track* track;
        Clip clip;
    };
    std::vector<Found> found;
    std::set<std::int64_t> seen;
    // Resolves and checks the whole list before any clip moves, so one bad id leaves the session
    // unchanged. Ids may come as numbers or texts; 7 and "7" are the same clip.
    for (const auto& v : *ids) {
        auto id = sample_value(v);
        if (id && !seen.insert(*id).second)
            continue;  // a clip named twice moves once
        Found f{nullptr, {}};
        for (auto& t : session_->tracks)
            for (const auto& c : t.clips)
                if (id && c.id == *id)
                    f = {&t, c};
        if (!f.track)
            return Outcome::fail(kInvalid, "No clip with id " + v.dump());
        // A clip keeps its channel number on the new track, so the second channel of a stereo
        // track cannot go to a mono one.
        if (f.clip.channel > dst->channels)
            return Outcome::fail(kInvalid, "The clip " + v.dump() + " is on channel " +
                                               std::to_string(f.clip.channel) + " but \"" +
                                               dst_name + "\" has " +
                                               std::to_string(dst->channels));
        found.push_back(f);
    }
    std::int64_t first = found.front().clip.start;
    for (const auto& f : found)
        first = std::min(first, f.clip.start);
    std::int64_t delta = *position - first;
    // The clips may come from several tracks, the destination among them. Removing them all first
    // keeps the overwrites below from trimming a clip that is itself on the move.
    for (auto& f : found)
        std::erase_if(f.track->clips, [&](const Clip& c) { return c.id == f.clip.id; });
    for (auto& f : found) {
        Clip c = f.clip;
        c.start += delta;
        c.end += delta;
        // Clips are placed in the order of the request, so where two land on the same channel and
        // overlap, the one named later wins.
        overwrite(*dst, c.channel, c.start, c.end);
        dst->clips.push_back(c);
    }
    sort_clips(*dst);
    return {};
}

Outcome EditModel::clip_list(const json& body) {
    if (!options_.clip_list_supported)
        return Outcome::fail(kUnsupported, "The command CId_GetClipList is not supported.");
    auto point = [](std::int64_t v) {
        return json{{"position", std::to_string(v)}, {"time_type", "BTType_Samples"}};
    };
    json list = json::array();
    // Lists clips track by track, with ids and positions as texts. The source end follows from the
    // clip length: a clip at [150, 200) with source start 50 ends at source 100.
    for (const auto& t : session_->tracks)
        for (const auto& c : t.clips)
            list.push_back({{"clip_id", std::to_string(c.id)},
                            {"clip_full_name", c.name},
                            {"start_point", point(c.start)},
                            {"end_point", point(c.end)},
                            {"src_start_point", point(c.source_start)},
                            {"src_end_point", point(c.source_start + (c.end - c.start))}});
    return {page_of(list, body, "clips"), {}};
}

Outcome EditModel::export_text(const json& body) {
    if (auto e = check_time_type(body))
        return {json(), {*e}};
    // Options the text renderer is not given are refused instead of ignored, so a client never
    // gets samples when it asked for another unit. The three include flags default to true.
    if (body.value("output_type", "ESI_String") != "ESI_String")
        return Outcome::fail(kInvalid, "Only output_type ESI_String is supported");
    if (body.value("track_offset_options", "Samples") != "Samples")
        return Outcome::fail(kInvalid, "Only track_offset_options Samples is supported");
    std::string text = render_session_text(*session_, body.value("include_file_list", true),
                                           body.value("include_clip_list", true),
                                           body.value("include_track_edls", true));
    return {json{{"session_info", text}}, {}};
}

Outcome EditModel::create_marker(const json& body) {
    // The start time is stored in the form it was sent, without being read as a position; missing
    // fields get defaults, so a marker with an empty name is accepted.
    json marker = {{"name", text_of(body, "name")},
                   {"start_time", body.value("start_time", json(""))},
                   {"location", body.value("location", "MarkerLocation_MainRuler")},
                   {"time_properties", body.value("time_properties", "TProperties_Marker")},
                   {"comments", text_of(body, "comments")},
                   {"color_index", body.value("color_index", 1)},
                   {"track_name", text_of(body, "track_name")}};
    session_->markers.push_back(marker);
    return {};
}

// ---------------------------------------------------------------------------------------------
// User-interface actions

void EditModel::delete_selected() {
    auto& tracks = session_->tracks;
    // Runs from the back so that erasing never shifts a track still to be visited. A selected
    // folder takes its whole block with it, selected or not, and block_end is worked out afresh
    // because inner tracks may already be gone.
    for (std::size_t i = tracks.size(); i-- > 0;) {
        if (!tracks[i].selected)
            continue;
        std::size_t end = block_end(i);
        tracks.erase(tracks.begin() + static_cast<long>(i),
                     tracks.begin() + static_cast<long>(end));
    }
}

void EditModel::duplicate_selected(int count) {
    auto& tracks = session_->tracks;
    // The list has to be taken before the flags are cleared, as the copies alone are selected
    // afterwards.
    auto selected = selected_indices();
    for (auto& t : tracks)
        t.selected = false;
    // From the last so the indices of earlier tracks stay valid.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        std::size_t i = *it;
        std::size_t at = block_end(i);
        // A copy and not a reference, because the insertions below can move the vector's storage.
        Track original = tracks[i];
        for (int n = 1; n <= count; ++n) {
            Track copy = original;
            // Two copies of "Kick" become Kick.dup1 and Kick.dup2, placed in that order after the
            // original's block; a name already taken gets a further suffix, such as Kick.dup1.1.
            copy.name = original.name + ".dup" + std::to_string(n);
            copy.name = unique_track_name(copy.name);
            copy.selected = true;
            for (auto& c : copy.clips)
                c.id = session_->next_clip_id++;
            tracks.insert(tracks.begin() + static_cast<long>(at++), std::move(copy));
        }
    }
}

void EditModel::change_width(int channels) {
    for (auto& t : session_->tracks) {
        if (!t.selected || !is_audio(t))
            continue;
        t.channels = channels;
        // Going from two channels to one drops the clips of the second for good; going from one to
        // two adds an empty channel.
        std::erase_if(t.clips, [&](const Clip& c) { return c.channel > channels; });
    }
}

// The context menu's "move to" on the clicked track: the selection moves when the clicked
// track is in it, else the clicked track alone.
void EditModel::move_selection_into(const std::string& clicked, const std::string& target) {
    auto& tracks = session_->tracks;
    // The clicked track must exist, as the result is used unchecked; ui() makes sure of that
    // before it calls.
    Track* c = find_track(clicked);
    // Remembers names and not indices, because each move shifts the positions of other tracks;
    // index_of looks them up anew every time.
    std::vector<std::string> group;
    if (c->selected) {
        for (std::size_t i : selected_indices())
            group.push_back(tracks[i].name);
    } else {
        group.push_back(clicked);
    }
    auto index_of = [&](const std::string& name) {
        auto it = std::find_if(tracks.begin(), tracks.end(),
                               [&](const Track& t) { return t.name == name; });
        return static_cast<std::size_t>(it - tracks.begin());
    };
    if (target == "Top") {
        for (const auto& name : group) {
            std::size_t i = index_of(name);
            const std::string folder = tracks[i].parent;
            if (folder.empty())
                continue;
            // Moves the track out by one level, not to the outermost one: a track in a folder that
            // itself lies in another takes the outer folder as parent and is placed just before
            // the inner one. A track without a parent stays put.
            tracks[i].parent = tracks[index_of(folder)].parent;
            move_block(i, index_of(folder));
        }
        return;
    }
    for (const auto& name : group) {
        std::size_t i = index_of(name);
        std::size_t into = index_of(target);
        // Also true when the target lies somewhere inside the block being moved, where going ahead
        // would make the parents form a loop.
        if (into >= i && into < block_end(i))
            continue; // a folder never goes into itself
        // The parent is set before block_end is asked, so a track that already stands right behind
        // the folder counts as part of it and stays in place; any other is moved to the end of the
        // folder's contents.
        tracks[i].parent = target;
        move_block(i, block_end(index_of(target)));
    }
}

json EditModel::ui(const std::string& action, const json& args) {
    // Gives an argument as text whatever its JSON type, so 3 and "3" are the same. A missing
    // argument reads as empty, which makes int_arg use its fallback.
    auto arg = [&](std::size_t i) -> std::string {
        if (!args.is_array() || i >= args.size())
            return "";
        return args[i].is_string() ? args[i].get<std::string>() : args[i].dump();
    };
    auto int_arg = [&](std::size_t i, int fallback) {
        try {
            return std::stoi(arg(i));
        } catch (const std::exception&) {
            return fallback;
        }
    };
    auto dismiss_first = [&](auto pred) -> bool {
        for (const auto& w : windows_)
            if (pred(w)) {
                close_window(w.name);
                return true;
            }
        return false;
    };

    // Actions that need no session.
    if (action == "accessibilityProbe") {
        // Permission is granted unless the scenario's "ui" object says otherwise, so a test can
        // play a machine where access was refused. automationProbe works in the same way with its
        // own key.
        bool granted = ui_state_.value("accessibility", true);
        return granted ? script_answer("true")
                       : json{{"output", ""},
                              {"stderr", "System Events got an error: osascript is not authorized "
                                         "to send keystrokes. (-1719)"},
                              {"exit_code", 1}};
    }
    if (action == "automationProbe") {
        bool granted = ui_state_.value("automation", true);
        return granted ? script_answer("true")
                       : script_failure("execution error: Not authorized to send Apple events to "
                                        "System Events. (-1743)");
    }
    if (action == "focusApp" || action == "focusCustomApplication") {
        ui_state_["frontmost"] = action == "focusApp" ? "Mirel" : "Pro Tools";
        return script_answer("");
    }
    if (action == "skipMissingFiles") {
        if (!has_window("Missing Files"))
            return script_answer("not_found");
        close_window("Missing Files");
        return script_answer("dismissed");
    }
    if (action == "dismissFrameRateAlert") {
        // Recognised by its wording and not by its window name, so the scenario may call the alert
        // what it likes.
        bool done = dismiss_first([](const Window& w) {
            return std::any_of(w.texts.begin(), w.texts.end(), [](const std::string& t) {
                return t.find("change the session's frame rate") != std::string::npos;
            });
        });
        return script_answer(done ? "dismissed" : "not_found");
    }
    if (action == "dismissAutomationMismatch") {
        // Takes the first window that has an OK button, whatever it is about. With none found the
        // output is empty, not "not_found" as for the other alerts.
        bool done = dismiss_first([](const Window& w) {
            return std::find(w.buttons.begin(), w.buttons.end(), "OK") != w.buttons.end();
        });
        return script_answer(done ? "dismissed" : "");
    }
    if (action == "prepareProTools") {
        std::string item = arg(0);
        // An empty argument switches on both links and a known item only its own; an unknown one
        // changes nothing. This action never switches a link off, and Cut, Paste and Spot need
        // both on.
        if (item.empty() || item == "Link Timeline and Edit Selection")
            options_.link_timeline_and_edit = true;
        if (item.empty() || item == "Link Track and Edit Selection")
            options_.link_track_and_edit = true;
        return script_answer("");
    }
    if (action == "closeVideoWindow") {
        // The flag is tried before the window list and one call closes only one of them, so if
        // both are set a second call reports the button.
        if (ui_state_.value("video_window", false)) {
            ui_state_["video_window"] = false;
            return script_answer("closed-via-menu");
        }
        if (has_window("Video")) {
            close_window("Video");
            return script_answer("closed-via-button");
        }
        return script_answer("none");
    }
    if (action == "closeColorPaletteProTools") {
        close_window("Color Palette");
        return script_answer("");
    }

    // From here on session_ may be used without a check. An unknown action therefore throws only
    // while a session is open; without one it gets this failure.
    if (!session_)
        return script_failure("Pro Tools got an error: no session is open.");

    if (action == "deleteTrack") {
        // A refused deletion gives the same empty answer as a successful one, so only the track
        // list shows the difference.
        if (!refused_actions.count("deleteTrack"))
            delete_selected();
        return script_answer("");
    }
    if (action == "tabToNextClipBoundary") {
        auto sel = selected_indices();
        if (sel.empty())
            return script_answer("");
        // Looks for the nearest clip start or end strictly after the in point, on the first
        // selected track only. Being strict makes repeated calls advance: with clips at [100, 200)
        // and [200, 300), an in point of 100 goes to 200, then to 300.
        std::int64_t from = session_->selection.in;
        std::optional<std::int64_t> next;
        for (const auto& c : session_->tracks[sel.front()].clips)
            for (std::int64_t b : {c.start, c.end})
                if (b > from && (!next || b < *next))
                    next = b;
        // Past the last boundary the selection is left alone; otherwise it collapses to the
        // boundary found.
        if (next)
            session_->selection.in = session_->selection.out = *next;
        return script_answer("");
    }
    if (action == "colorTrackProTools") {
        int row = int_arg(0, 0), column = int_arg(1, 0);
        // The palette window stays open afterwards, until closeColorPaletteProTools closes it.
        // Arguments that are missing or not numbers count as 0.
        if (!has_window("Color Palette"))
            open_window(Window::make("Color Palette"));
        for (auto& t : session_->tracks)
            if (t.selected) {
                t.palette = json::array({row, column});
                t.color = hex_colour(row, column);
            }
        return script_answer("");
    }
    if (action == "setTrackHeight") {
        // What changes here is the channel count of the selected audio tracks: 2 for the argument
        // 2, and 1 for anything else, which removes the clips on the second channel.
        change_width(int_arg(0, 1) == 2 ? 2 : 1);
        return script_answer("");
    }
    if (action == "duplicateTrack") {
        int count = int_arg(0, 1);
        // A count outside 1 to 64 is passed over without an error, and the answer is the same as
        // after a success.
        if (count >= 1 && count <= 64 && !refused_actions.count("duplicateTrack"))
            duplicate_selected(count);
        return script_answer("");
    }
    if (action == "trackButtonPosition") {
        auto& tracks = session_->tracks;
        // Tracks are laid out 60 apart at a fixed x, so the third one (i = 2) answers "120,270".
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].name == arg(0))
                return script_answer(std::to_string(120) + "," + std::to_string(150 + 60 * i));
        return script_failure("System Events got an error: Can't get group \"" + arg(0) +
                              " - Audio Track \". (-1728)");
    }
    if (action == "moveTrackScript1" || action == "moveTrackScript2") {
        std::string target = action == "moveTrackScript1" ? "??" : "Top";
        // Needed before move_selection_into, which uses the clicked track without checking it.
        if (!find_track(arg(0)))
            return script_failure("System Events got an error: Can't get group \"" + arg(0) +
                                  " - Audio Track \". (-1728)");
        if (target != "Top") {
            // A target that does not exist or is not a folder leaves everything in place and still
            // answers with exit code 0.
            Track* f = find_track(target);
            if (!f || !is_folder(*f))
                return script_answer(""); // the menu has no such item
        }
        move_selection_into(arg(0), target);
        return script_answer("");
    }
    if (action == "scrollToTrack") {
        ui_state_["scrolled_to"] = arg(0);
        return script_answer("");
    }
    throw std::invalid_argument("unknown user-interface action \"" + action + "\"");
}

// ---------------------------------------------------------------------------------------------
// State

json EditModel::state() const {
    // Describes the model as JSON with the keys that load() reads, so the session, options,
    // windows and "ui" parts can be loaded again. The clipboard is shown as well, but load()
    // starts with an empty one.
    json windows = json::array();
    for (const auto& w : windows_)
        windows.push_back({{"name", w.name},
                           {"texts", w.texts},
                           {"buttons", w.buttons},
                           {"radio_buttons", w.radio_buttons},
                           {"check_boxes", w.check_boxes}});
    json lanes = json::array();
    for (const auto& lane : clipboard_.lanes) {
        json l = json::array();
        for (const auto& c : lane)
            l.push_back(clip_to_json(c));
        lanes.push_back(l);
    }
    return {{"session", session_ ? session_to_json(*session_) : json()},
            {"options",
             {{"clip_list_supported", options_.clip_list_supported},
              {"selection_from_midnight", options_.selection_from_midnight},
              {"link_timeline_and_edit", options_.link_timeline_and_edit},
              {"link_track_and_edit", options_.link_track_and_edit}}},
            {"windows", windows},
            {"clipboard", {{"length", clipboard_.length}, {"lanes", lanes}}},
            {"ui", ui_state_}};
}

void EditModel::load(const json& scenario) {
    if (!scenario.is_object())
        throw std::invalid_argument("a scenario is a JSON object");
    // Session and windows are first read into locals, so an error in either throws before the
    // model has changed. A session that is absent or null means that none is open.
    std::optional<Session> session;
    if (auto it = scenario.find("session"); it != scenario.end() && !it->is_null()) {
        session = session_from_json(*it);
        // The file is where save_session writes, so a session without one could not be saved.
        if (session->file.empty())
            throw std::invalid_argument("session.file is required");
    }
    std::vector<Window> windows;
    for (const auto& w : scenario.value("windows", json::array())) {
        Window win;
        win.name = w.at("name").get<std::string>();
        win.texts = w.value("texts", std::vector<std::string>{});
        win.buttons = w.value("buttons", std::vector<std::string>{});
        win.radio_buttons = w.value("radio_buttons", std::vector<std::string>{});
        win.check_boxes = w.value("check_boxes", std::vector<std::string>{});
        windows.push_back(std::move(win));
    }
    if (auto it = scenario.find("options"); it != scenario.end()) {
        // When options are given, the ones left out return to these defaults; without an options
        // object the current settings stay.
        options_.clip_list_supported = it->value("clip_list_supported", true);
        options_.selection_from_midnight = it->value("selection_from_midnight", false);
        options_.link_timeline_and_edit = it->value("link_timeline_and_edit", true);
        options_.link_track_and_edit = it->value("link_track_and_edit", true);
    }
    session_ = std::move(session);
    windows_ = std::move(windows);
    // Clipboard and user-interface state start afresh with every scenario, so nothing carries over
    // from the last one; refused_actions is not touched here.
    clipboard_ = {};
    ui_state_ = scenario.value("ui", json::object());
}

} // namespace standin
