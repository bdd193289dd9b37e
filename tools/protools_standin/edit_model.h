// The edit model of the Pro Tools stand-in: one open session with its tracks, clips, markers,
// selection and clipboard, plus the windows that Pro Tools' user interface would show. Every
// PTSL command but Import, and every scripted user-interface action, is one call here. The model
// is not thread-safe; the stand-in serialises calls to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

using nlohmann::json;

// One entry of an error report.
struct CommandError {
    std::string type;
    std::string message;
    bool is_warning = false;
};

// What a command answers: a body (null for an empty body) and the error report's entries.
struct Outcome {
    json body;
    std::vector<CommandError> errors;

    static Outcome fail(std::string type, std::string message) {
        return {json(), {CommandError{std::move(type), std::move(message), false}}};
    }
    bool fatal() const;
};

// A clip on one channel of a track. Positions are samples from the session start; the clip
// covers [start, end). A multichannel clip is one entry per channel, sharing name and range.
struct Clip {
    std::int64_t id = 0;
    std::string name;
    int channel = 1;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string source_file;       // empty for fades and clips without media
    std::int64_t source_start = 0; // where the clip begins within its source file
    std::string state = "Unmuted";
};

struct Track {
    std::string name;
    std::string type = "TT_Audio";
    int channels = 1;
    std::string parent; // the folder track holding it, "" at the top level
    std::string color;
    json palette = json::array({0, 0}); // row and column chosen in the Color Palette
    bool selected = false;
    std::vector<Clip> clips;
};

struct Window {
    std::string name;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    std::vector<std::string> radio_buttons;
    std::vector<std::string> check_boxes;

    static Window make(std::string name, std::vector<std::string> texts = {},
                       std::vector<std::string> buttons = {},
                       std::vector<std::string> radio_buttons = {}) {
        Window w;
        w.name = std::move(name);
        w.texts = std::move(texts);
        w.buttons = std::move(buttons);
        w.radio_buttons = std::move(radio_buttons);
        return w;
    }
};

struct Selection {
    std::int64_t in = 0;
    std::int64_t out = 0;
    json rest = json::object(); // the other keys of the last SetTimelineSelection, kept as sent
};

// A cut's content: one lane per channel of each selected track, positions relative to the range.
struct Clipboard {
    std::int64_t length = 0;
    std::vector<std::vector<Clip>> lanes;
};

struct Session {
    std::string name;
    std::filesystem::path file; // <location>/<name>/<name>.ptx
    int sample_rate = 48000;
    int bit_depth = 24;
    std::string start_timecode = "00:00:00:00";
    std::string timecode_rate = "STCR_Fps25"; // as GetSessionTimeCodeRate answers it
    std::vector<Track> tracks;
    json markers = json::array();
    Selection selection;
    std::int64_t next_clip_id = 1;

    std::filesystem::path folder() const { return file.parent_path(); }
    std::filesystem::path audio_folder() const { return folder() / "Audio Files"; }
};

// Switches that differ between Pro Tools versions and set-ups.
struct Options {
    bool clip_list_supported = true;      // CId_GetClipList / CId_SpotClipsByID exist
    bool selection_from_midnight = false; // timeline selection counted from 00:00:00:00
    bool link_timeline_and_edit = true;
    bool link_track_and_edit = true;
    std::filesystem::path home; // where "Documents/Pro Tools/Session Templates" lives
};

class EditModel {
public:
    explicit EditModel(Options options) : options_(std::move(options)) {}

    // Runs one PTSL command other than Import and RegisterConnection. `command` is the
    // command's name; `body` the parsed request body (an object, possibly empty).
    Outcome run(const std::string& command, const json& body);

    // A user-interface action as a script performs it; returns {"output", "stderr",
    // "exit_code"}: what the script would print and how it would end. Unknown actions throw
    // std::invalid_argument.
    json ui(const std::string& action, const json& args);

    json state() const;
    // Replaces the state with a scenario: {"session": {...} or null, "options": {...},
    // "windows": [...], "ui": {...}}. Throws std::invalid_argument on a malformed scenario.
    void load(const json& scenario);

    std::optional<Session>& session() { return session_; }
    const std::optional<Session>& session() const { return session_; }
    Options& options() { return options_; }
    std::vector<Window>& windows() { return windows_; }
    json& ui_state() { return ui_state_; }

    bool has_window(const std::string& name) const;
    void open_window(Window w);
    void close_window(const std::string& name);

    // Names refused by a scripted fault: the action does nothing.
    std::set<std::string> refused_actions;

    // Session helpers shared with Import.
    Track* find_track(const std::string& name);
    std::string unique_track_name(const std::string& wanted) const;
    std::int64_t timecode_samples(const std::string& tc) const;
    double session_fps() const;
    // Lays clips onto a channel, removing what lies under them first.
    static void overwrite(Track& track, int channel, std::int64_t from, std::int64_t to);
    static void sort_clips(Track& track);
    std::int64_t selection_offset() const; // samples added to selection times on the wire
    void save_session() const;

private:
    Outcome create_session(const json& body);
    Outcome open_session(const json& body);
    Outcome close_session(const json& body);
    Outcome track_list(const json& body);
    Outcome create_tracks(const json& body);
    Outcome select_tracks(const json& body);
    Outcome select_all_clips(const json& body);
    Outcome rename_track(const json& body);
    Outcome set_selection(const json& body);
    Outcome get_selection(const json& body);
    Outcome cut();
    Outcome paste();
    Outcome spot(const json& body);
    Outcome spot_by_id(const json& body);
    Outcome clip_list(const json& body);
    Outcome export_text(const json& body);
    Outcome create_marker(const json& body);

    void close_quietly();
    std::vector<std::size_t> selected_indices() const;
    std::size_t block_end(std::size_t index) const; // one past a track's folder contents
    void move_block(std::size_t from, std::size_t to_before);
    void delete_selected();
    void duplicate_selected(int count);
    void change_width(int channels);
    void move_selection_into(const std::string& clicked, const std::string& target);

    Options options_;
    std::optional<Session> session_;
    std::vector<Window> windows_;
    Clipboard clipboard_;
    json ui_state_ = json::object();
};

// Session and template files hold the session as JSON; the two directions of that form.
json session_to_json(const Session& s);
Session session_from_json(const json& j);

// The text that ExportSessionInfoAsText answers.
std::string render_session_text(const Session& s, bool files, bool clips, bool edls);

// "Macintosh HD:" followed by the folder's parts joined with ":", as Pro Tools names locations.
std::string hfs_location(const std::filesystem::path& folder);

} // namespace standin
