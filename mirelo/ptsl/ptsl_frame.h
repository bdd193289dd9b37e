// The Qt-free half of the PTSL client: the errors it raises, the rule that turns an error
// report into a failure, the request bodies of every command (keys in the order Pro Tools'
// scripting examples send them) and the reads of their replies.
#pragma once

#include <nlohmann/json.hpp>
#include <ptsl.pb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// Bodies keep their keys in insertion order: Pro Tools is sent exactly the order built here.
using OrderedJson = nlohmann::ordered_json;

// A PTSL failure: an error report with a fatal entry (the whole report is the message), a
// command sent before registration, or a call on a closed client.
class PtslError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pro Tools answered and refused the command: its error report has a fatal entry, or its
// answer's status says it failed.
class PtslCommandError : public PtslError {
public:
    using PtslError::PtslError;
};

// No answer within the command's time limit. The call itself keeps running; its answer,
// should it come, is dropped.
class PtslTimeout : public PtslError {
public:
    using PtslError::PtslError;
};

// The gRPC call failed (Pro Tools not listening, connection broken, an error status). The
// status travels unchanged.
class PtslRpcError : public PtslError {
public:
    PtslRpcError(int code, std::string message);
    int code() const { return code_; }
    const std::string& details() const { return details_; }

private:
    int code_;
    std::string details_;
};

// The header version of the first two commands, which every release answers: registration and
// the version question. Later commands carry the release our requests are written for.
inline constexpr int ptslVersion = 5;
inline constexpr int ptslDefaultPort = 31416;
inline constexpr auto ptslNotConnected = "Not connected. Call connect() first.";
inline constexpr auto ptslClosed = "PTSL client is closed.";
// The registration body, byte for byte (with its blanks).
inline constexpr auto ptslRegistrationBody =
    R"({"company_name": "Tarvo", "application_name": "Mirel"})";

// The time limits of the commands.
inline constexpr std::chrono::seconds ptslDefaultLimit{30};
inline constexpr std::chrono::seconds ptslSessionTextLimit{60};
inline constexpr std::chrono::seconds ptslLongLimit{120};
inline constexpr std::chrono::seconds ptslImportLimit{300};
// An import stream that sends nothing for this long is given up.
inline constexpr std::chrono::seconds ptslImportInactivityLimit{300};
inline constexpr auto ptslImportInactiveMessage = "PTSL Import stream inactive for 5 minutes";

// The enumeration's own name of a command ("HostReadyCheck").
std::string ptslCommandName(::ptsl::CommandId command);

// "PTSL timeout after 30s for command HostReadyCheck".
std::string ptslTimeoutMessage(std::chrono::seconds limit, ::ptsl::CommandId command);

// The fatal-error rule: a blank or unreadable report, or one whose "errors" hold only warnings
// or non-objects, passes; an object entry whose "is_warning" is not exactly true throws
// PtslCommandError with the whole report text.
void throwIfFatalError(std::string_view errorJson);

// The rule for a whole unary answer to `sent`: a status of Failed, FailedWithBadErrorResponse or
// CompletedWithBadResponse fails (with the report when there is one, else the command and the
// status), whatever the report says; then the fatal-error rule.
void throwIfFailed(const ::ptsl::Response& response, ::ptsl::CommandId sent);

// The releases this client speaks: the request forms it sends exist from 2025.06 on.
struct PtslRelease {
    int year = 0;
    int month = 0;
    int revision = 0;
    friend auto operator<=>(const PtslRelease&, const PtslRelease&) = default;
    std::string text() const; // "2025.06"
};
inline constexpr PtslRelease ptslOldestRelease{2025, 6, 0};
inline constexpr PtslRelease ptslNewestRelease{2025, 10, 0};
// The release a GetPTSLVersion reply names. Releases from 2025.06 on give their year and month
// as version and version_minor; older ones a small protocol number (2024.06 gives 4), which
// reads as none.
std::optional<PtslRelease> releaseOfVersionReply(const OrderedJson& reply);
// The release our headers claim for a peer of `peer`: the newest we know that is not newer.
PtslRelease headerRelease(const PtslRelease& peer);
// "Pro Tools answers PTSL version 4 (a release before 2025.06); ..." and what to do about it.
std::string unsupportedReleaseMessage(const OrderedJson& reply);

// Track types and formats by value, whichever spelling the reply used.
bool isAudioTrackType(std::string_view type);
bool isFolderTrackType(std::string_view type);
// The channel count of a track format (1 mono, 2 stereo, 6 for 5.1 ...); 0 when unknown.
int formatChannels(std::string_view format);

// A reply body parsed as a JSON object; anything else throws nlohmann::json::exception
// (type_error 302 for a body that parses but is not an object).
OrderedJson parseReplyObject(const std::string& body);

// The reply read of the registration: the session id, or empty when the key is missing.
std::optional<std::string> readSessionId(const std::string& body);

// The options of a session import, named as callers pass them; an option a caller leaves out
// takes the value here. The texts are Pro Tools' own option names.
struct PtslImportOptions {
    std::string audioOptions = "CopyFromSourceAudio";
    std::int64_t audioHandleSize = 1000;
    std::string videoOptions = "CopyFromSourceVideo";
    std::string playlistOptions = "DoNotImport";
    bool importClipGain = false;
    bool importVolumeAutomation = false;
    std::string timecodeMappingUnits = "MaintainRelativeTimeCodeValues";
    std::string timecodeMappingStartTime = "01:00:00:00";
    bool adjustSessionStartTimeToMatchSource = false;
};

// The readable part of an error report: the trimmed, non-empty "command_error_message" texts
// of its "errors" (warnings and errors alike) joined with "; "; none when the report is blank,
// not a JSON object, or holds no such message.
std::optional<std::string> extractPtErrorMessages(std::string_view errorJson);

// The enumeration's own name of a task status ("InProgress"), or "Status<n>".
std::string ptslStatusName(::ptsl::TaskStatus status);
// Completed, CompletedWithBadResponse, Failed or FailedWithBadErrorResponse: nothing follows.
bool isTerminalImportStatus(::ptsl::TaskStatus status);
// A task status as a reply body carries it: any spelling of the value ("InProgress",
// "TStatus_InProgress") or its number; missing, as protobuf leaves out Queued, is Queued.
// Anything else reads as FailedWithBadErrorResponse.
::ptsl::TaskStatus taskStatusOf(const OrderedJson& value);

// Why an import answer counts as failed: "Import session data failed: " followed by the
// messages of its error report, else the report itself when it is not blank, else the name of
// its status.
std::string importFailureText(const ::ptsl::Response& answer);

// The decision on an import's final answer: a failed status, CompletedWithBadResponse or any
// non-blank error report (warnings too) throws std::runtime_error with importFailureText. Otherwise
// the reply body when it is a JSON object; an empty body gives {"success": true, "message": ...,
// "session_path"}, any other body the same with "(no response data)" and "raw_response".
OrderedJson importResult(const ::ptsl::Response& answer, const std::string& sessionPath);

// ---------------------------------------------------------------------------------------------
// Request bodies. Timeline positions are sample counts and go out as decimal text; a marker's
// start goes out as the caller gives it.
namespace ptsl_body {

OrderedJson paginationRequest(int limit = 0, int offset = 0);
OrderedJson sessionText();
// One page of the track and clip lists.
OrderedJson trackList(int limit, int offset);
OrderedJson clipList(int limit, int offset);
OrderedJson taskStatus(const std::string& taskId);
OrderedJson timelineSelectionQuery();
OrderedJson selectTracks(const std::vector<std::string>& names);
OrderedJson selectAllClipsOnTrack(const std::string& trackName);
// The selection object after its two roll flags were rewritten in place: true becomes
// "TB_True", anything else (false, a text, missing) "TB_False".
OrderedJson& rewriteRollFlags(OrderedJson& selection);
OrderedJson spot(std::int64_t position);
OrderedJson spotClipById(const std::string& clipId, const std::string& trackName,
                         std::int64_t position);
OrderedJson newTrack(const std::string& name, int channels);
OrderedJson newTrackAbove(const std::string& name, int channels, const std::string& before);
OrderedJson newBasicFolder(const std::string& referenceTrack, bool before);
OrderedJson newBackupFolder();
OrderedJson renameTrack(const std::string& currentName, const std::string& newName);
OrderedJson memoryLocation(const std::string& name, const std::string& start);
OrderedJson openSession(const std::string& path);
OrderedJson createSession(const std::string& name, const std::string& folder);
OrderedJson createSessionFromTemplate(const std::string& name, const std::string& templateName,
                                      const std::string& templateGroup, const std::string& folder);
OrderedJson closeSession();
// The Import request: "session_path", "import_type" "Session" and "session_data" with the
// options in the order Pro Tools documents them; clips and media are always imported.
OrderedJson importSession(const std::string& matchOptions, const std::string& sessionPath,
                          const PtslImportOptions& options);

} // namespace ptsl_body

// The three timeline selections the operations send with setTimelinetoSelection; each says
// its times are samples with "location_type" "TLType_Samples".
// The whole timeline: in 0, out 2^31 - 1.
OrderedJson fullTimelineSelection();
// The replay's range: play start at `start`.
OrderedJson rangeSelection(std::int64_t start, std::int64_t end);
// The range moves' and shifts' range: play start 0.
OrderedJson rangeMoveSelection(std::int64_t start, std::int64_t end);

// ---------------------------------------------------------------------------------------------
// Reply reads.
namespace ptsl_reply {

// What each command method reads from its reply.
// A missing "is_host_ready" is false, as protobuf leaves a false value out.
bool hostReady(const OrderedJson& reply);
std::string text(const OrderedJson& reply, const char* key);
std::string sessionPath(const OrderedJson& reply);
std::string timeCodeRate(const OrderedJson& reply);
// The six keys of each clip of a "clips" page, missing ones as null.
std::vector<OrderedJson> clipList(const OrderedJson& reply);
// How many entries the list has in all, from a page's "pagination_response"; none without one.
std::optional<std::int64_t> paginationTotal(const OrderedJson& reply);
// Empty or blank body: true; otherwise "success", true when missing.
bool renamed(const std::string& body);

} // namespace ptsl_reply

} // namespace mirelo
