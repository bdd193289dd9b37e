// The application's one connection to Pro Tools: PTSL over plain HTTP/2 on the loopback
// interface. Every call is started on gRPC's callback API; its completion is handed to the
// thread that owns the client (the UI thread) and awaited there, raced against a timer.
#pragma once

#include "ptsl_frame.h"
#include "ui_automation.h"

#include <QCoroTask>
#include <ptsl.grpc.pb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// Development setting: a loopback port to use instead of 31416 (the tests' stand-in).
inline constexpr auto ptslPortVariable = "MIRELO_PTSL_PORT";

struct PtslClientOptions {
    // Only IPv4 loopback addresses (127.0.0.0/8) are accepted: PTSL is never spoken to
    // another machine.
    std::string host = "127.0.0.1";
    int port = ptslDefaultPort;
    // How long a command's nominal limit (30, 60, 120 or 300 s) really waits. The time-out
    // message always names the nominal limit; tests shrink the wait to milliseconds.
    std::function<std::chrono::milliseconds(std::chrono::seconds)> waitFor;
    // Diagnostic lines ("[PTSL] ..."); none: standard output.
    std::function<void(std::string_view)> log;
    // How many tracks or clips one list request asks for; the pages are read until all are.
    int pageLimit = 1000;
    // How often a queued import's task is asked about.
    std::chrono::milliseconds taskPollInterval{500};
};

// The application's options: 31416, or the port the development setting names (a value that
// is not a port from 1 to 65535 is refused with std::invalid_argument).
PtslClientOptions defaultPtslClientOptions();

class PtslClient {
public:
    // Makes the channel and stub; connects nothing yet. Throws std::invalid_argument for a
    // host that is not an IPv4 loopback address or a port out of range.
    explicit PtslClient(PtslClientOptions options = defaultPtslClientOptions());
    ~PtslClient();
    PtslClient(const PtslClient&) = delete;
    PtslClient& operator=(const PtslClient&) = delete;

    // Registers with Pro Tools, asks which release it is (GetPTSLVersion) and keeps the
    // session id it gave. A release older than ptslOldestRelease, or one that does not say, is
    // refused with PtslError(unsupportedReleaseMessage) and the client stays unconnected.
    QCoro::Task<void> connect();
    // The release our request headers name (see headerRelease); set by connect().
    const PtslRelease& release() const { return release_; }
    // Closes the channel once; later calls do nothing. Calls still running finish on their own
    // and their answers are dropped; new calls fail with ptslClosed.
    void close();
    bool closed() const { return closed_; }
    const std::optional<std::string>& sessionId() const { return sessionId_; }

    // Session queries.
    QCoro::Task<bool> hostReadyCheck();
    QCoro::Task<std::string> _getSessionName();
    QCoro::Task<std::string> _getSessionPath();
    QCoro::Task<std::string> _getSessionSampleRate();
    QCoro::Task<std::string> _getSessionBitDepth();
    // "session_name", "session_path", "sample_rate", "bit_depth", asked one after another.
    QCoro::Task<OrderedJson> getSessionInfo();
    QCoro::Task<std::string> getSessionTimeCodeRate();
    QCoro::Task<std::string> getSessionAsText();
    // Every page of the track list: the first page's reply with "track_list" holding them all.
    QCoro::Task<OrderedJson> getAllTracks();
    // Every clip of every page.
    QCoro::Task<std::vector<OrderedJson>> getClipList();
    QCoro::Task<OrderedJson> getTimelineSelection();

    // Selection and editing.
    QCoro::Task<OrderedJson> selectTrack(std::string trackName);
    QCoro::Task<void> selectTracks(std::vector<std::string> trackNames);
    QCoro::Task<void> selectAllClipsOnTrack(std::string trackName);
    // Rewrites the caller's roll flags to "TB_True"/"TB_False" before sending the object. The
    // object must outlive the awaited call.
    QCoro::Task<void> setTimelinetoSelection(OrderedJson& selection);
    QCoro::Task<void> cut();
    QCoro::Task<void> paste();
    QCoro::Task<void> spotPost(std::int64_t position);
    QCoro::Task<void> spotClipById(std::string clipId, std::string trackName,
                                   std::int64_t position);

    // Tracks and markers.
    QCoro::Task<void> createNewTrack(std::string name, int channels);
    QCoro::Task<void> createNewTrackAbove(std::string name, int channels, std::string before);
    QCoro::Task<void> createNewBasicFolder(std::string referenceTrack, bool before);
    QCoro::Task<void> createNewBackupFolder();
    QCoro::Task<bool> renameTargetTrack(std::string currentName, std::string newName);
    // The start as Pro Tools takes it on the main ruler (the import marker sends a timecode).
    QCoro::Task<void> createMemoryLocationAt(std::string name, std::string start);

    // Sessions.
    QCoro::Task<void> openSession(std::string path);
    QCoro::Task<void> createSession(std::string name, std::string folder);
    QCoro::Task<void> createSessionFromTemplate(std::string name, std::string templateName,
                                                std::string templateGroup, std::string folder);
    QCoro::Task<void> closeSession();

    // Imports a session file (an AAF) into the open session with Import, listening to its
    // progress on the streaming call and falling back to one plain call (300 s) when Pro Tools
    // does not stream. `matchOptions` is "MT_MatchTracks" or "MT_ImportAsNewTrack". Answers
    // the reply body, or a made-up success object when the body is empty or not an object.
    // A plain answer that is not final (Queued, Pending, InProgress, WaitingForUserInput) is
    // followed with GetTaskStatus on its task id until the task ends.
    // Fails with PtslTimeout when the stream or the followed task is silent for 5 minutes, and
    // with std::runtime_error("Import session data failed: ...") when the import failed,
    // reported anything (warnings too), or its stream ended before a final status.
    QCoro::Task<OrderedJson> importSessionData(std::string matchOptions, std::string sessionPath,
                                               PtslImportOptions options = {});

    // The framed request of a command: the session id check, the header with version 5 and
    // the session id, the body when there is one. Throws PtslError(ptslNotConnected).
    ::ptsl::Request request(::ptsl::CommandId command,
                            const std::optional<OrderedJson>& body = std::nullopt) const;
    // One unary call raced against the command's limit; PtslTimeout when the limit wins,
    // PtslRpcError when the call fails.
    QCoro::Task<::ptsl::Response> _send(::ptsl::Request request,
                                        std::chrono::seconds limit = ptslDefaultLimit);
    // The stub, for the session import's streaming method. Throws PtslError(ptslClosed) on a
    // closed client.
    ::ptsl::PTSL::Stub& stub();

    // Track reordering's steps through the user interface. No PTSL command moves a track: a
    // group goes into a temporary folder "??" made beside the anchor and back out to the top
    // level through the track name's context menu, and the emptied folder is deleted.
    struct ScriptedUi {
        UiAutomation* ui = nullptr;
        std::string clickPath; // cliclick
        // The wait after scrolling; empty: sleeps.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
    };
    // Raises ptslNotConnected before anything when the client has no session id, and the
    // failures of its PTSL commands; a failed script is logged and the steps go on. A folder
    // that still holds tracks afterwards is left in place (deleting it would delete them) and
    // the move fails.
    QCoro::Task<void> moveTrack(bool moveAbove, std::string anchor, std::vector<std::string> group,
                                ScriptedUi scripted);
    // Selects the track and has Pro Tools scroll its edit window to it.
    QCoro::Task<void> scrollToTrack(std::string trackName, ScriptedUi scripted);

private:
    // Frame, send, fatal-error rule; the reply body text.
    QCoro::Task<std::string> command(::ptsl::CommandId command, std::optional<OrderedJson> body,
                                     std::chrono::seconds limit = ptslDefaultLimit);
    QCoro::Task<OrderedJson> query(::ptsl::CommandId command,
                                   std::optional<OrderedJson> body = std::nullopt,
                                   std::chrono::seconds limit = ptslDefaultLimit);
    void log(const std::string& line) const;
    // A list read page by page: the entries under `key` of every page.
    QCoro::Task<std::pair<OrderedJson, std::vector<OrderedJson>>>
    readPages(::ptsl::CommandId command, OrderedJson (*body)(int limit, int offset),
              const char* key, std::chrono::seconds limit);
    // Asks GetTaskStatus about a queued import until its task ends.
    QCoro::Task<OrderedJson> followImportTask(::ptsl::Response queued, std::string sessionPath);
    // How long a nominal limit really waits (the tests' option, else the limit itself).
    std::chrono::milliseconds realWait(std::chrono::seconds limit) const;

    PtslClientOptions options_;
    std::shared_ptr<grpc::Channel> _channel;
    std::unique_ptr<::ptsl::PTSL::Stub> _client;
    std::optional<std::string> sessionId_;
    PtslRelease release_;
    bool closed_ = false;
};

} // namespace mirelo
