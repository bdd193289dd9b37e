/*
 * Builds the JSON bodies that PTSL commands carry and turns the answers back into plain values or
 * exceptions. It opens no connection and keeps no state, so results depend on the arguments alone.
 * A command takes its body from ptsl_body; its response belongs in throwIfFailed before
 * parseReplyObject and the ptsl_reply readers see the text, because those readers do not look at
 * the status. Imports take their own path: taskStatusOf and isTerminalImportStatus tell whether
 * the task has ended, then importResult judges the outcome. Unreadable error reports are passed
 * over or quoted raw, while parseReplyObject throws on a malformed body.
 */
#include "ptsl_frame.h"

#include "common/text.hpp"

#include <algorithm>

namespace mirelo {

namespace {

// The end of the timeline as Pro Tools takes it: 2^31 - 1 samples.
constexpr auto timelineEnd = "2147483647";

// Sample positions travel as JSON strings, not numbers, so every position goes through here: 48000
// becomes "48000".
std::string decimal(std::int64_t samples) {
    return std::to_string(samples);
}

OrderedJson samplesLocation(std::int64_t position) {
    return OrderedJson{
        {"location_type", "SLType_Start"},
        {"location", {{"time_type", "TLType_Samples"}, {"location", decimal(position)}}}};
}

// The pre-roll starts at the in point and the post-roll stops at the out point, so both rolls have
// zero length as well as being switched off. The order of start and end is not checked; the caller
// has to pass start first.
OrderedJson rangeWith(const std::string& playStart, std::int64_t start, std::int64_t end) {
    return OrderedJson{{"play_start_marker_time", playStart},
                       {"in_time", decimal(start)},
                       {"out_time", decimal(end)},
                       {"pre_roll_start_time", decimal(start)},
                       {"post_roll_stop_time", decimal(end)},
                       {"pre_roll_enabled", "TB_False"},
                       {"post_roll_enabled", "TB_False"},
                       {"location_type", "TLType_Samples"}};
}

// Text of nothing but white space counts as absent, so a report or body holding a lone newline is
// treated like an empty one.
bool blank(std::string_view text) {
    return common::trim(text, common::ascii_white_space).empty();
}

} // namespace

// The base class is initialised before the members, so it reads message while it is still whole;
// only afterwards is the string moved into details_.
PtslRpcError::PtslRpcError(int code, std::string message)
    : PtslError("PTSL call failed (gRPC status " + std::to_string(code) + "): " + message),
      code_(code), details_(std::move(message)) {}

std::string ptslCommandName(::ptsl::CommandId command) {
    // Protobuf gives an empty name for a number the enum does not define. The fallback keeps
    // messages useful: an undefined 9999 reads "Command9999".
    std::string name = ::ptsl::CommandId_Name(command);
    return name.empty() ? "Command" + std::to_string(static_cast<int>(command)) : name;
}

std::string ptslTimeoutMessage(std::chrono::seconds limit, ::ptsl::CommandId command) {
    return "PTSL timeout after " + std::to_string(limit.count()) + "s for command " +
           ptslCommandName(command);
}

// Throws the whole report as soon as one entry is not marked as a warning. Only a JSON true in
// is_warning spares an entry: a missing flag, false or the string "true" is fatal. So
// [{"is_warning": true}, {}] throws because of its second entry, while an empty list passes.
void throwIfFatalError(std::string_view errorJson) {
    if (blank(errorJson))
        return;
    // The false argument turns parse exceptions off; malformed text comes back as a discarded
    // value, which the next check lets through without an error.
    const nlohmann::json report = nlohmann::json::parse(errorJson, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return;
    const auto errors = report.find("errors");
    if (errors == report.end() || !errors->is_array())
        return;
    for (const auto& entry : *errors) {
        // An entry that is not an object has no flag to read and is skipped, so it can neither
        // fail the command nor hide a later fatal entry.
        if (!entry.is_object())
            continue;
        const auto warning = entry.find("is_warning");
        if (warning == entry.end() || *warning != true)
            throw PtslCommandError(std::string(errorJson));
    }
}

// Judges the status first and the report second. With a failing status even a report of mere
// warnings, or one that is not JSON, is thrown as it stands; with any other status
// throwIfFatalError decides.
void throwIfFailed(const ::ptsl::Response& response, ::ptsl::CommandId sent) {
    const ::ptsl::TaskStatus status = response.header().status();
    if (status == ::ptsl::Failed || status == ::ptsl::FailedWithBadErrorResponse ||
        status == ::ptsl::CompletedWithBadResponse) {
        const std::string& report = response.response_error_json();
        if (!blank(report))
            throw PtslCommandError(report);
        // A failing status without a report must still throw, or the caller would go on to read
        // the body of a failed command. The message then names the command and the status instead.
        throw PtslCommandError("PTSL command " + ptslCommandName(sent) + " answered " +
                               ptslStatusName(status) + " without an error report");
    }
    // A status that does not say failure can still come with fatal errors in the report, so
    // success is not taken from the status alone.
    throwIfFatalError(response.response_error_json());
}

// Pads the month to two digits, so year 2025 and month 6 give "2025.06". The revision is left out.
std::string PtslRelease::text() const {
    const std::string m = std::to_string(month);
    return std::to_string(year) + "." + (m.size() < 2 ? "0" + m : m);
}

std::optional<PtslRelease> releaseOfVersionReply(const OrderedJson& reply) {
    // A missing or non-integer field reads as 0. For the year and month that falls outside the
    // accepted range and rejects the reply; for the revision 0 is an ordinary value, so a reply
    // without one is still accepted.
    auto number = [&](const char* key) {
        const auto it = reply.find(key);
        return it != reply.end() && it->is_number_integer() ? it->get<std::int64_t>()
                                                            : std::int64_t{0};
    };
    const std::int64_t year = number("version"), month = number("version_minor");
    // Years were never protocol numbers: those stayed below a hundred.
    if (year < 2000 || year > 9999 || month < 1 || month > 12)
        return std::nullopt;
    const std::int64_t revision = number("version_revision");
    // The revision is clamped while it is still 64 bits wide, so the narrowing to int cannot wrap:
    // -1 becomes 0 and 5000000000 becomes 9999.
    return PtslRelease{static_cast<int>(year), static_cast<int>(month),
                       static_cast<int>(std::clamp<std::int64_t>(revision, 0, 9999))};
}

// Caps the release at the newest one this code knows. A newer Pro Tools is addressed as
// ptslNewestRelease, an older one by its own release.
PtslRelease headerRelease(const PtslRelease& peer) {
    return std::min(peer, ptslNewestRelease);
}

// Names the release when the reply holds a plausible year and month, otherwise the raw version
// field: 5 gives "Pro Tools with PTSL version 5 (a release before 2025.06)", and a missing field
// shows as 0. The reply must be a JSON object, since value() throws on any other type.
std::string unsupportedReleaseMessage(const OrderedJson& reply) {
    const auto release = releaseOfVersionReply(reply);
    const std::string named = release ? "Pro Tools " + release->text()
                                      : "Pro Tools with PTSL version " +
                                            reply.value("version", OrderedJson(0)).dump() +
                                            " (a release before 2025.06)";
    return named + " is not supported: this application speaks PTSL of Pro Tools " +
           ptslOldestRelease.text() + " and later. Please update Pro Tools.";
}

namespace {
// The text must match an enum name exactly, including case and prefix; anything else gives nullopt
// instead of a default type.
std::optional<::ptsl::TrackType> trackTypeOf(std::string_view type) {
    ::ptsl::TrackType value{};
    if (!::ptsl::TrackType_Parse(std::string(type), &value))
        return std::nullopt;
    return value;
}
} // namespace

bool isAudioTrackType(std::string_view type) {
    // An empty optional compares unequal to every track type, so an unknown name simply answers
    // false.
    return trackTypeOf(type) == ::ptsl::TT_Audio;
}

bool isFolderTrackType(std::string_view type) {
    const auto value = trackTypeOf(type);
    return value == ::ptsl::TT_BasicFolder || value == ::ptsl::TT_RoutingFolder;
}

// Counts the channels of a track format given by its enum name. The answer 0 means the count is
// not known, both for names the enum lacks and for formats the switch does not list, so check for
// it before using the number.
int formatChannels(std::string_view format) {
    ::ptsl::TrackFormat value{};
    if (!::ptsl::TrackFormat_Parse(std::string(format), &value))
        return 0;
    switch (value) {
    case ::ptsl::TF_Mono:
        return 1;
    case ::ptsl::TF_Stereo:
        return 2;
    case ::ptsl::TF_LCR:
        return 3;
    case ::ptsl::TF_LCRS:
    case ::ptsl::TF_Quad:
        return 4;
    case ::ptsl::TF_5_0:
        return 5;
    // The low-frequency channel counts as a full channel, so 5.1 is 5 + 1 = 6, the same as 6.0;
    // likewise 6.1 and 7.0 share 7.
    case ::ptsl::TF_5_1:
    case ::ptsl::TF_6_0:
        return 6;
    case ::ptsl::TF_6_1:
    case ::ptsl::TF_7_0:
        return 7;
    case ::ptsl::TF_7_1:
        return 8;
    default:
        return 0;
    }
}

// The strict reader: malformed or empty text throws the library's parse_error, and valid JSON that
// is not an object, such as [] or null, throws type_error. Callers with a body that may rightly be
// empty have to test for that first, as renamed does.
OrderedJson parseReplyObject(const std::string& body) {
    OrderedJson reply = OrderedJson::parse(body);
    // 302 is the id the library itself uses for a value of the wrong type, so this failure looks
    // like the one a mistyped get() raises.
    if (!reply.is_object())
        throw OrderedJson::type_error::create(302, "PTSL reply body is not a JSON object: " + body,
                                              &reply);
    return reply;
}

// A missing or null id gives nullopt, but an id of another type, such as a number, throws from
// get().
std::optional<std::string> readSessionId(const std::string& body) {
    const OrderedJson reply = parseReplyObject(body);
    const auto id = reply.find("session_id");
    if (id == reply.end() || id->is_null())
        return std::nullopt;
    return id->get<std::string>();
}

// Collects the readable messages of a report into one line, warnings and errors alike: " Disk full
// " and "No file" become "Disk full; No file". Entries without a usable message are skipped, and
// nullopt means nothing readable was found, which lets importFailureText fall back to the raw
// report.
std::optional<std::string> extractPtErrorMessages(std::string_view errorJson) {
    if (blank(errorJson))
        return std::nullopt;
    const nlohmann::json report = nlohmann::json::parse(errorJson, nullptr, false);
    if (report.is_discarded() || !report.is_object())
        return std::nullopt;
    const auto errors = report.find("errors");
    if (errors == report.end() || !errors->is_array() || errors->empty())
        return std::nullopt;
    std::string joined;
    for (const auto& entry : *errors) {
        if (!entry.is_object())
            continue;
        const auto message = entry.find("command_error_message");
        if (message == entry.end() || !message->is_string())
            continue;
        // get_ref refers to the string stored inside report, which outlives the view; a temporary
        // copy here would leave the view pointing at freed memory.
        const std::string_view trimmed =
            common::trim(message->get_ref<const std::string&>(), common::ascii_white_space);
        if (trimmed.empty())
            continue;
        if (!joined.empty())
            joined += "; ";
        joined += trimmed;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

std::string ptslStatusName(::ptsl::TaskStatus status) {
    std::string name = ::ptsl::TaskStatus_Name(status);
    return name.empty() ? "Status" + std::to_string(static_cast<int>(status)) : name;
}

// Ended does not mean succeeded: three of the four statuses are failures, so importResult still
// has to judge the answer. A status not listed, including a number the enum lacks, counts as still
// running.
bool isTerminalImportStatus(::ptsl::TaskStatus status) {
    return status == ::ptsl::Completed || status == ::ptsl::CompletedWithBadResponse ||
           status == ::ptsl::Failed || status == ::ptsl::FailedWithBadErrorResponse;
}

::ptsl::TaskStatus taskStatusOf(const OrderedJson& value) {
    // Reads a status given as null, number or name. Null means no status yet and becomes Queued,
    // which is not final; values that cannot be understood become FailedWithBadErrorResponse,
    // which is final, so bad input ends the task instead of leaving it running.
    if (value.is_null())
        return ::ptsl::Queued;
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        // IsValid sees the number cut down to 32 bits, so the range checks on the full n are
        // needed too: 4294967297 is cut to 1 and could pass as a real status, but n < 64 rejects
        // it.
        return ::ptsl::TaskStatus_IsValid(static_cast<int>(n)) && n >= 0 && n < 64
                   ? static_cast<::ptsl::TaskStatus>(n)
                   : ::ptsl::FailedWithBadErrorResponse;
    }
    if (!value.is_string())
        return ::ptsl::FailedWithBadErrorResponse;
    std::string name = value.get<std::string>();
    // Removes the eight characters of the prefix so that "TStatus_Completed" and "Completed" both
    // match the enum name.
    if (name.rfind("TStatus_", 0) == 0)
        name.erase(0, 8);
    ::ptsl::TaskStatus status{};
    return ::ptsl::TaskStatus_Parse(name, &status) ? status : ::ptsl::FailedWithBadErrorResponse;
}

// Takes the most readable reason there is: the joined messages, then the raw report, then the
// status name. A Failed answer with a blank report gives "Import session data failed: Failed".
std::string importFailureText(const ::ptsl::Response& answer) {
    const std::string& report = answer.response_error_json();
    std::string reason;
    if (auto messages = extractPtErrorMessages(report))
        reason = std::move(*messages);
    else if (!blank(report))
        reason = report;
    else
        reason = ptslStatusName(answer.header().status());
    return "Import session data failed: " + reason;
}

// Call this only with a final answer. Statuses that are not failures are not told apart, so a
// Queued answer with a blank report would come out as a success.
OrderedJson importResult(const ::ptsl::Response& answer, const std::string& sessionPath) {
    const ::ptsl::TaskStatus status = answer.header().status();
    if (status == ::ptsl::Failed || status == ::ptsl::FailedWithBadErrorResponse ||
        status == ::ptsl::CompletedWithBadResponse)
        throw std::runtime_error(importFailureText(answer));
    // Warnings count: an import that reports anything did not do all it was asked.
    if (!blank(answer.response_error_json()))
        throw std::runtime_error(importFailureText(answer));
    const std::string& body = answer.response_body_json();
    if (blank(body))
        return OrderedJson{{"success", true},
                           {"message", "Session data imported successfully"},
                           {"session_path", sessionPath}};
    // The import has already been judged successful here, so a body that cannot be parsed must not
    // raise an error; it is kept under raw_response in the made-up reply.
    OrderedJson reply = OrderedJson::parse(body, nullptr, false);
    if (!reply.is_discarded() && reply.is_object())
        return reply;
    return OrderedJson{{"success", true},
                       {"message", "Session data imported successfully (no response data)"},
                       {"session_path", sessionPath},
                       {"raw_response", body}};
}

namespace ptsl_body {

OrderedJson paginationRequest(int limit, int offset) {
    return OrderedJson{{"limit", limit}, {"offset", offset}};
}

// Locations and track offsets are both requested in samples, so whoever reads the text must expect
// sample counts, not timecode. Markers and plug-ins are left out of it.
OrderedJson sessionText() {
    return OrderedJson{{"include_file_list", true},
                       {"include_clip_list", true},
                       {"include_markers", false},
                       {"include_plugin_list", false},
                       {"include_track_edls", true},
                       {"show_sub_frames", true},
                       {"include_user_timestamps", true},
                       {"track_list_type", "AllTracks"},
                       {"fade_handling_type", "ShowCrossfades"},
                       {"track_offset_options", "Samples"},
                       {"location_type", "TLType_Samples"},
                       {"text_as_file_format", "UTF8"},
                       {"output_type", "ESI_String"}};
}

// This and clipList share the (limit, offset) signature that PtslClient::readPages takes as a
// plain function pointer, so extra parameters or captures would not fit.
OrderedJson trackList(int limit, int offset) {
    OrderedJson filter{{"filter", "All"}, {"is_inverted", false}};
    return OrderedJson{{"track_filter_list", OrderedJson::array({filter})},
                       {"is_filter_list_additive", true},
                       {"pagination_request", paginationRequest(limit, offset)}};
}

OrderedJson clipList(int limit, int offset) {
    return OrderedJson{{"pagination_request", paginationRequest(limit, offset)}};
}

OrderedJson taskStatus(const std::string& taskId) {
    return OrderedJson{{"task_id", taskId}};
}

OrderedJson timelineSelectionQuery() {
    return OrderedJson{{"location_type", "TLType_Samples"}};
}

OrderedJson selectTracks(const std::vector<std::string>& names) {
    // Starting from an explicit array makes an empty list of names go out as [], not as null.
    OrderedJson list = OrderedJson::array();
    for (const auto& name : names)
        list.push_back(name);
    return OrderedJson{{"track_names", std::move(list)},
                       {"selection_mode", "SM_Replace"},
                       {"pagination_request", paginationRequest()}};
}

OrderedJson selectAllClipsOnTrack(const std::string& trackName) {
    return OrderedJson{{"track_name", trackName}};
}

// Edits the caller's object and returns a reference to it. Only a JSON true counts as on; a
// missing flag is added as "TB_False", and a string becomes "TB_False" too, even "TB_True", so run
// it once per selection.
OrderedJson& rewriteRollFlags(OrderedJson& selection) {
    for (const char* key : {"pre_roll_enabled", "post_roll_enabled"}) {
        const auto flag = selection.find(key);
        // The flag is read before the write because selection[key] may append to the object's
        // underlying vector, which would invalidate the iterator.
        const bool on = flag != selection.end() && *flag == true;
        selection[key] = on ? "TB_True" : "TB_False";
    }
    return selection;
}

OrderedJson spot(std::int64_t position) {
    return OrderedJson{{"location_data", samplesLocation(position)}};
}

OrderedJson spotClipById(const std::string& clipId, const std::string& trackName,
                         std::int64_t position) {
    return OrderedJson{{"src_clips", OrderedJson::array({clipId})},
                       {"dst_track_name", trackName},
                       {"dst_location_data", samplesLocation(position)}};
}

// Only a count of exactly 1 asks for mono; every other value, including 0 and 6, asks for stereo.
OrderedJson newTrack(const std::string& name, int channels) {
    return OrderedJson{{"number_of_tracks", 1},
                       {"track_name", name},
                       {"track_format", channels == 1 ? "TF_Mono" : "TF_Stereo"},
                       {"track_type", "TT_Audio"},
                       {"track_timebase", "TTB_Samples"},
                       {"pagination_request", paginationRequest()}};
}

OrderedJson newTrackAbove(const std::string& name, int channels, const std::string& before) {
    // Starts from newTrack so that both kinds of track share format, type and timebase; only the
    // insertion point is added.
    OrderedJson body = newTrack(name, channels);
    body["insertion_point_position"] = "TIPoint_Before";
    body["insertion_point_track_name"] = before;
    return body;
}

OrderedJson newBasicFolder(const std::string& referenceTrack, bool before) {
    return OrderedJson{{"number_of_tracks", 1},
                       {"track_name", "??"},
                       {"track_type", "TT_BasicFolder"},
                       {"insertion_point_position", before ? "TIPoint_Before" : "TIPoint_After"},
                       {"insertion_point_track_name", referenceTrack}};
}

// No insertion point is sent, so the place of the folder is left to Pro Tools.
OrderedJson newBackupFolder() {
    return OrderedJson{{"number_of_tracks", 1},
                       {"track_name", "Original AAF (Tarvo Backup)"},
                       {"track_type", "TT_BasicFolder"}};
}

OrderedJson renameTrack(const std::string& currentName, const std::string& newName) {
    return OrderedJson{{"current_name", currentName}, {"new_name", newName}};
}

// The start is passed on as given, with no conversion to samples and no check of its format.
OrderedJson memoryLocation(const std::string& name, const std::string& start) {
    return OrderedJson{{"name", name},
                       {"start_time", start},
                       {"time_properties", "TProperties_Marker"},
                       {"general_properties",
                        {{"zoom_settings", true},
                         {"pre_post_roll_times", true},
                         {"track_visibility", false},
                         {"track_heights", true},
                         {"group_enables", false},
                         {"window_configuration", true},
                         {"window_configuration_index", 1},
                         {"venue_snapshot_index", 0}}},
                       {"comments", ""},
                       {"color_index", 1},
                       {"location", "MarkerLocation_MainRuler"},
                       {"track_name", ""}};
}

OrderedJson openSession(const std::string& path) {
    // The options are sent as an empty object {}, not as null or a missing key.
    return OrderedJson{{"session_path", path}, {"behavior_options", OrderedJson::object()}};
}

namespace {
// What both ways of creating a session share: interleaved WAVE at 48 kHz and 24 bits. It leaves
// create_from_template unset, so each caller has to add it.
OrderedJson sessionCommon(const std::string& name, const std::string& folder) {
    return OrderedJson{{"session_name", name},   {"session_location", folder},
                       {"file_type", "FT_WAVE"}, {"sample_rate", "SR_48000"},
                       {"bit_depth", "Bit24"},   {"input_output_settings", "IO_Last"},
                       {"is_interleaved", true}, {"is_cloud_project", false}};
}
} // namespace

OrderedJson createSession(const std::string& name, const std::string& folder) {
    OrderedJson body = sessionCommon(name, folder);
    body["create_from_template"] = false;
    return body;
}

OrderedJson createSessionFromTemplate(const std::string& name, const std::string& templateName,
                                      const std::string& templateGroup, const std::string& folder) {
    OrderedJson body = sessionCommon(name, folder);
    body["create_from_template"] = true;
    body["template_group"] = templateGroup;
    body["template_name"] = templateName;
    return body;
}

OrderedJson closeSession() {
    // Closing with this body always saves; there is no variant that discards changes.
    return OrderedJson{{"save_on_close", true}};
}

// Clips and media are always imported; only clip gain and volume automation follow the options.
// Both inner objects are moved into the result, so they must not be read after that.
OrderedJson importSession(const std::string& matchOptions, const std::string& sessionPath,
                          const PtslImportOptions& options) {
    OrderedJson trackData{{"clip_gain", options.importClipGain},
                          {"clips_and_media", true},
                          {"volume_automation", options.importVolumeAutomation}};
    OrderedJson sessionData{
        {"audio_options", options.audioOptions},
        {"audio_handle_size", options.audioHandleSize},
        {"video_options", options.videoOptions},
        {"match_options", matchOptions},
        {"playlist_options", options.playlistOptions},
        {"track_data_to_import", std::move(trackData)},
        {"timecode_mapping_units", options.timecodeMappingUnits},
        {"timecode_mapping_start_time", options.timecodeMappingStartTime},
        {"adjust_session_start_time_to_match_source", options.adjustSessionStartTimeToMatchSource}};
    return OrderedJson{{"session_path", sessionPath},
                       {"import_type", "Session"},
                       {"session_data", std::move(sessionData)}};
}

} // namespace ptsl_body

// Runs from sample 0 to 2147483647, about 12.4 hours at 48 kHz (2147483647 / 48000 = 44739 s).
OrderedJson fullTimelineSelection() {
    return OrderedJson{{"play_start_marker_time", "0"},
                       {"in_time", "0"},
                       {"out_time", timelineEnd},
                       {"pre_roll_start_time", "0"},
                       {"post_roll_stop_time", timelineEnd},
                       {"pre_roll_enabled", "TB_False"},
                       {"post_roll_enabled", "TB_False"},
                       {"location_type", "TLType_Samples"}};
}

// The play start follows the range: 48000 to 96000 puts it at "48000".
OrderedJson rangeSelection(std::int64_t start, std::int64_t end) {
    return rangeWith(decimal(start), start, end);
}

// Differs from rangeSelection only in the play start, which stays at "0" wherever the range lies.
OrderedJson rangeMoveSelection(std::int64_t start, std::int64_t end) {
    return rangeWith("0", start, end);
}

namespace ptsl_reply {

// A reply without the flag means not ready, but a flag that is not a boolean throws.
bool hostReady(const OrderedJson& reply) {
    const auto ready = reply.find("is_host_ready");
    return ready != reply.end() && ready->get<bool>();
}

// The key is required: at() throws when it is missing. Values that are not strings come back as
// their JSON text, so the number 48000 gives "48000" and null gives "null".
std::string text(const OrderedJson& reply, const char* key) {
    const OrderedJson& value = reply.at(key);
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string sessionPath(const OrderedJson& reply) {
    // The path sits one level down, as in {"session_path": {"path": "/a.ptx"}}; a missing level
    // throws.
    return text(reply.at("session_path"), "path");
}

// The first key holding a value wins, and null counts as missing, so a null current_setting falls
// through to time_code_rate. With neither, the result is an empty string and not an exception.
std::string timeCodeRate(const OrderedJson& reply) {
    for (const char* key : {"current_setting", "time_code_rate"}) {
        const auto value = reply.find(key);
        if (value != reply.end() && !value->is_null())
            return value->is_string() ? value->get<std::string>() : value->dump();
    }
    return "";
}

// Gives every clip the same six keys in the same order, with null for what the reply left out. An
// element that is not an object becomes a clip of six nulls instead of being dropped, so the count
// and order match the reply's list.
std::vector<OrderedJson> clipList(const OrderedJson& reply) {
    std::vector<OrderedJson> clips;
    const auto list = reply.find("clips");
    if (list == reply.end() || list->is_null())
        return clips;
    for (const auto& element : *list) {
        OrderedJson clip = OrderedJson::object();
        for (const char* key : {"clip_id", "clip_full_name", "start_point", "end_point",
                                "src_start_point", "src_end_point"}) {
            clip[key] = element.is_object() ? element.value(key, OrderedJson()) : OrderedJson();
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

// nullopt means the reply did not state a total, which is different from a stated total of 0;
// callers have to keep the two apart.
std::optional<std::int64_t> paginationTotal(const OrderedJson& reply) {
    const auto page = reply.find("pagination_response");
    if (page == reply.end() || !page->is_object())
        return std::nullopt;
    const auto total = page->find("total");
    if (total == page->end() || !total->is_number_integer())
        return std::nullopt;
    return total->get<std::int64_t>();
}

// Silence counts as success: a blank body or one without the success field answers true, and only
// an explicit false answers false. A malformed body or a success field that is not a boolean
// throws.
bool renamed(const std::string& body) {
    if (blank(body))
        return true;
    const OrderedJson reply = parseReplyObject(body);
    const auto success = reply.find("success");
    return success == reply.end() || success->get<bool>();
}

} // namespace ptsl_reply

} // namespace mirelo
