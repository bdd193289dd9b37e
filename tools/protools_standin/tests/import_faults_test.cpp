// Import options, scripted faults, the request log, user-interface actions and the control API.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "common/build_paths.hpp"
#include "control_http.h"
#include "support.h"

namespace standin::test {
namespace {

namespace fs = std::filesystem;

// The tests below assert these counts and positions directly, so pointing this at another AAF
// means changing their expected numbers too.
const char* const kFixture = "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf"; // 1 track, 4 clips

// Adds a ready-made Import request and a fault shorthand to StandinTest, so that a test spells out
// only the options it varies.
class ImportTest : public StandinTest {
protected:
    // The fixture check comes before the base setup: GTEST_SKIP returns from here, so with the AAF
    // absent the base setup does not run and gtest does not enter the test body.
    void SetUp() override {
        aaf_ = fs::path(AAF_FIXTURES_DIR) / kFixture;
        if (!fs::exists(aaf_))
            GTEST_SKIP() << "fixture absent: " << aaf_;
        StandinTest::SetUp();
    }
    // Builds a complete request whose defaults replace the clips of a matching track and map the
    // start to ten seconds. `data` overrides keys of session_data only, and one level deep:
    // passing track_data_to_import replaces that whole object instead of merging into it.
    json body(json data = json::object()) {
        json d = {{"audio_options", "LinkToSourceAudio"},
                  {"audio_handle_size", 1000},
                  {"video_options", "LinkToSourceVideo"},
                  {"match_options", "MT_MatchTracks"},
                  {"playlist_options", "ImportReplaceExistingPlaylists"},
                  {"track_data_to_import",
                   {{"clip_gain", false}, {"clips_and_media", true}, {"volume_automation", false}}},
                  {"timecode_mapping_units", "MapStartTimeCodeTo"},
                  {"timecode_mapping_start_time", "00:00:10:00"},
                  {"adjust_session_start_time_to_match_source", false}};
        d.update(data);
        return {{"session_path", aaf_.string()}, {"import_type", "Session"}, {"session_data", d}};
    }
    // Returns the stream's answers in order, so back() is the last status sent. Pass `ending` when
    // the gRPC status matters, as when streaming is refused and there is no answer to look at.
    std::vector<Reply> import(const json& b, grpc::Status* ending = nullptr) {
        return client_->stream(ptsl::Import, b, ending);
    }
    // Setting a fault again for the same command replaces the earlier one. Without "times" it goes
    // on applying to later requests, so a test that needs a normal import afterwards has to clear
    // it.
    void fault(const std::string& command, json f) {
        control({{"action", "set_fault"}, {"command", command}, {"fault", f}});
    }
    fs::path aaf_;
};

// The imports build on one another: each one meets the tracks and clips left by those before it,
// so the expected counts hold only in this order.
TEST_F(ImportTest, MatchOrNewTracksReplaceOrOverlayAndWhereTheStartIsMapped) {
    // The fixture's one track is "Audio 1"? Whatever its name, a matching track must exist.
    auto answers = import(body());
    ASSERT_EQ(answers.back().task_status, ptsl::Completed) << answers.back().error_text;
    json first = tracks();
    ASSERT_EQ(first.size(), 1u);
    const std::string name = first[0]["name"];
    const json clips = first[0]["clips"];
    ASSERT_EQ(clips.size(), 4u);
    // Ten seconds at 48000 samples a second puts the first clip at sample 480000.
    EXPECT_EQ(clips[0]["start"], 10 * 48000); // the AAF's start lands on 00:00:10:00
    EXPECT_TRUE(clips[0]["source_file"].get<std::string>().find("1000hz") != std::string::npos);

    // Overlay onto the matched track: the same clips again, shifted by one second.
    import(body({{"playlist_options", "ImportOverlayNewOnExistingPlaylists"},
                 { "timecode_mapping_start_time",
                   "00:00:11:00" }}));
    // The track count stays at one because the import matched by name. The clip check asks only
    // for more than four, leaving open how overlapping clips are trimmed.
    EXPECT_EQ(tracks().size(), 1u);
    EXPECT_GT(track(name)["clips"].size(), 4u);

    // Replace: only the new clips remain.
    import(body({{ "timecode_mapping_start_time", "00:00:20:00" }}));
    // body() asks for replacement by default, so the clips of both earlier imports go and the
    // first new one starts at 20 * 48000 = 960000.
    EXPECT_EQ(track(name)["clips"].size(), 4u);
    EXPECT_EQ(track(name)["clips"][0]["start"], 20 * 48000);

    // As new tracks: a second track with a free name.
    import(body({{ "match_options", "MT_ImportAsNewTrack" }}));
    // Importing as a new track leaves the existing one alone even though the names collide, and
    // the newcomer takes the suffix ".1".
    EXPECT_EQ(tracks().size(), 2u);
    EXPECT_EQ(tracks()[1]["name"], name + ".1");

    // Absolute timecode: the AAF starts at 01:00:00:00, the session at 00:00:00:00.
    import(body({{"match_options", "MT_ImportAsNewTrack"},
                 { "timecode_mapping_units",
                   "MaintainAbsoluteTimeCodeValues" }}));
    // One hour is 3600 * 48000 = 172800000 samples. The request still carries the ten-second start
    // time from body(), which has no effect in this mode.
    EXPECT_EQ(tracks()[2]["clips"][0]["start"], 3600LL * 48000);
}

// Copying moves the clips' source from the AAF to new WAV files in the session folder, which lets
// the test inspect their bytes.
TEST_F(ImportTest, CopyWritesOneWavPerClipAndTheFaultsBendTheResult) {
    // The offset is added to the mapped start, giving 480000 + 7 = 480007 below. With "times" at 1
    // this import uses the fault up.
    fault("Import", {{"float_wavs", true}, {"offset_samples", 7}, {"times", 1}});
    import(body({{ "audio_options", "CopyFromSourceAudio" }}));
    json clips = tracks()[0]["clips"];
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[0]["start"], 10 * 48000 + 7);
    fs::path wav = clips[0]["source_file"].get<std::string>();
    EXPECT_EQ(wav.parent_path(), dir_.path() / "Test" / "Audio Files");
    std::ifstream in(wav, std::ios::binary);
    // A canonical WAV header is 44 bytes. The format tag is at offset 20 and the bits per sample
    // at offset 34, both 16-bit little-endian, so for small values the low byte checked here is
    // enough.
    char header[44];
    ASSERT_TRUE(in.read(header, sizeof header));
    EXPECT_EQ(std::string(header, 4), "RIFF");
    EXPECT_EQ(header[20], 3); // the format tag says float over integer samples
    EXPECT_EQ(header[34], 24);

    // The track is still created under this fault; only its clips are left out, which is why
    // tracks()[1] can be read below.
    fault("Import", {{"land_nothing", true}});
    import(body({{ "match_options", "MT_ImportAsNewTrack" }}));
    EXPECT_TRUE(tracks()[1]["clips"].empty());
}

TEST_F(ImportTest, ScriptedStatusesAndTheFrameRateAlertHoldTheImport) {
    fault("Import", {{"import_statuses",
                      {{{"status", "InProgress"}, {"progress", 10}},
                       {{"status", "InProgress"}, {"progress", 60}},
                       {{"status", "Completed"}, {"progress", 100}}}},
                     {"frame_rate_alert", true},
                     {"missing_files", true}});
    // The import has to run on another thread: it blocks until the alert is dismissed, and the
    // dismissal comes from this one.
    auto pending = std::async(std::launch::async, [&] { return import(body()); });
    // The import waits until the alert is answered.
    for (int i = 0; i < 200 && state()["windows"].dump().find("frame rate") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The polling above gives up after 200 sleeps of 20 ms, about four seconds, so an alert that
    // never opens shows up as a failed expectation here.
    EXPECT_EQ(ui("dismissFrameRateAlert")["output"], "dismissed");
    auto answers = pending.get();
    std::vector<int> statuses;
    for (const auto& a : answers)
        statuses.push_back(a.task_status);
    // Three scripted steps give four answers: the alert inserts WaitingForUserInput after the
    // first InProgress, and the script resumes once the alert is gone.
    EXPECT_EQ(statuses, (std::vector<int>{ptsl::InProgress, ptsl::WaitingForUserInput,
                                          ptsl::InProgress, ptsl::Completed}));
    // A dismissal closes the window, so a second one finds nothing. The missing-files dialog
    // behaves the same way but does not hold the import, which has already completed with that
    // dialog still open.
    EXPECT_EQ(ui("dismissFrameRateAlert")["output"], "not_found");
    EXPECT_EQ(ui("skipMissingFiles")["output"], "dismissed");
    EXPECT_EQ(ui("skipMissingFiles")["output"], "not_found");
}

// Runs the table of failing and warned imports first, then the refused stream and the queued
// import, and closes the session last because the earlier parts need it open.
TEST_F(ImportTest, FailuresOfTheImport) {
    // `status` and `type` describe the last answer of the stream. An empty `fault` means the
    // request itself is what makes the import fail.
    struct Case {
        json fault;
        json body;
        int status;
        std::string type;
    } cases[] = {
        {{{"import_statuses", {{{"status", "Failed"}, {"progress", 0}}}}},
         body(),
         ptsl::Failed,
         "PT_UnknownError"},
        {json::object(),
         [&] {
             // session_path lies outside session_data, so body() cannot override it through its
             // argument and the finished request is edited instead.
             json b = body();
             b["session_path"] = "/nonexistent.aaf";
             return b;
         }(),
         ptsl::Failed, "PT_FileNotFound"},
        {json::object(), body({{"match_options", "MT_Nonsense"}}), ptsl::Failed,
         "PT_InvalidParameter"},
        {{{"error", {{"type", "PT_Info"}, {"message", " careful "}, {"is_warning", true}}}},
         body(),
         ptsl::Completed,
         "PT_Info"},
    };
    // Clearing first keeps cases apart: otherwise the bad path and the bad match option would run
    // under the "Failed" script of the first case. The last case shows that a warning leaves the
    // status Completed while its error type is still reported.
    for (const auto& c : cases) {
        control({{"action", "clear_faults"}});
        if (!c.fault.empty())
            fault("Import", c.fault);
        auto answers = import(c.body);
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back().task_status, c.status) << c.fault.dump();
        EXPECT_EQ(answers.back().error_type(), c.type) << c.fault.dump();
    }
    // Streaming refused: UNIMPLEMENTED, and the plain call still imports.
    fault("Import", {{"unimplemented_streaming", true}});
    grpc::Status ending;
    // A refused stream carries no answer at all; the refusal is visible only in the gRPC status.
    EXPECT_TRUE(import(body(), &ending).empty());
    EXPECT_EQ(ending.error_code(), grpc::StatusCode::UNIMPLEMENTED);
    // The fault is still set here, but it concerns streaming alone, so the unary call goes
    // through.
    Reply plain = client_->call(ptsl::Import, body());
    EXPECT_EQ(plain.task_status, ptsl::Completed) << plain.error_text;

    // Queued by a plain call: no status on the wire, a task id, and GetTaskStatus plays the
    // steps; the last one lands the import.
    control({{"action", "clear_faults"}});
    // Counted before queueing. Importing as a new track makes the landing visible as a higher
    // count, which a matched track would leave unchanged.
    const std::size_t before = tracks().size();
    fault("Import", {{"queued", true}});
    Reply queued = client_->call(ptsl::Import, body({{"match_options", "MT_ImportAsNewTrack"}}));
    EXPECT_EQ(queued.task_status, ptsl::Queued);
    ASSERT_FALSE(queued.task_id.empty());
    EXPECT_TRUE(queued.body.is_null());
    std::vector<std::string> seen;
    // One poll plays one step, and the usual script has three, so the third poll is the one that
    // lands the clips.
    for (int i = 0; i < 3; ++i) {
        Reply step = client_->call(ptsl::GetTaskStatus, {{"task_id", queued.task_id}});
        ok(step);
        // A field absent from the answer reads as "Queued" or 0, so a zero progress that is not
        // written out still gives "InProgress 0".
        seen.push_back(step.body.value("status", "Queued") + " " +
                       std::to_string(step.body.value("progress", 0)));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"InProgress 0", "InProgress 50", "Completed 100"}));
    EXPECT_GT(tracks().size(), before);
    // The task is forgotten once its final step has been played, so a fourth poll no longer knows
    // the id.
    EXPECT_EQ(client_->call(ptsl::GetTaskStatus, {{"task_id", queued.task_id}}).error_type(),
              "PT_InvalidTask");

    // No session open.
    control({{"action", "clear_faults"}});
    // Without a session the import fails at once: a single answer, with no progress steps before
    // it.
    ok(client_->call(ptsl::CloseSession, {{"save_on_close", false}}));
    auto none = import(body());
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none.back().error_type(), "PT_NoOpenedSession");
}

// Covers the kinds of fault that do not depend on Import. Setting a new one on HostReadyCheck
// replaces the one that withheld its answer.
TEST_F(StandinTest, FaultsDelayWithholdOrFailAnAnswer) {
    control(
        {{"action", "set_fault"},
         {"command", "GetSessionName"},
         {"fault", {{"error", {{"type", "PT_HostNotReady"}, {"message", "busy"}}}, {"times", 1}}}});
    // An error that is not marked as a warning turns the answer into Failed and drops the body.
    Reply failed = client_->call(ptsl::GetSessionName);
    EXPECT_EQ(failed.task_status, ptsl::Failed);
    EXPECT_EQ(failed.error_type(), "PT_HostNotReady");
    EXPECT_TRUE(failed.body.is_null());
    ok(client_->call(ptsl::GetSessionName)); // "times" used up

    control(
        {{"action", "set_fault"},
         {"command", "GetSessionName"},
         {"fault", {{"error", {{"type", "PT_Info"}, {"message", "n"}, {"is_warning", true}}}}}});
    // A warning travels beside the normal body instead of replacing it, so a client has to read
    // both.
    Reply warned = client_->call(ptsl::GetSessionName);
    EXPECT_EQ(warned.body["session_name"], "Test");
    EXPECT_EQ(warned.errors["errors"][0]["is_warning"], true);

    control(
        {{"action", "set_fault"}, {"command", "HostReadyCheck"}, {"fault", {{"no_answer", true}}}});
    // The short deadline is what ends this call, since the server keeps it open without answering.
    Reply silent = client_->call(ptsl::HostReadyCheck, json(), std::chrono::milliseconds(300));
    EXPECT_EQ(silent.status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);

    control(
        {{"action", "set_fault"}, {"command", "HostReadyCheck"}, {"fault", {{"delay_ms", 50}}}});
    // The delayed answer is otherwise the normal one. How long it took is not measured.
    EXPECT_EQ(client_->call(ptsl::HostReadyCheck).body["is_host_ready"], true);

    // The script is checked when it is set, so a misspelt status throws here instead of surfacing
    // during a later import.
    EXPECT_THROW(control({{"action", "set_fault"},
                          {"command", "Import"},
                          {"fault", {{"import_statuses", {{{"status", "Bogus"}}}}}}}),
                 std::invalid_argument);
}

// Only PTSL requests count: the log is cleared before load(), yet holds just the two client calls
// afterwards.
TEST_F(StandinTest, TheRequestLogKeepsEveryRequestVerbatim) {
    control({{"action", "clear_request_log"}});
    // The non-ASCII name checks that UTF-8 text passes through the request and its log entry
    // unchanged.
    const std::string text = R"({"track_names":["Ä"],"selection_mode":"SM_Replace"})";
    load({{"tracks", {{{"name", "Ä"}}}}});
    ptsl::Request req;
    client_->call(ptsl::SelectTracksByName, json::parse(text));
    client_->call(ptsl::Cut);
    json log = control({{"action", "request_log"}})["requests"];
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["command"], "SelectTracksByName");
    EXPECT_EQ(log[0]["command_id"], 73);
    EXPECT_EQ(log[0]["version"], 5);
    EXPECT_EQ(log[0]["session_id"], client_->session_id);
    // Compared with the dump of the parsed text, not with the literal, because serialising again
    // need not keep the literal's key order.
    EXPECT_EQ(log[0]["body"], json::parse(text).dump());
    EXPECT_EQ(log[1]["command"], "Cut");
    // A request sent without a body is logged as an empty string, not as null or an empty object.
    EXPECT_EQ(log[1]["body"], "");
    std::int64_t seq = log[0]["sequence"];
    // "since" is exclusive: giving the first entry's sequence returns only the second.
    EXPECT_EQ(control({{"action", "request_log"}, {"since", seq}})["requests"].size(), 1u);
}

// These actions work on the current selection, so a select() precedes each group of them.
TEST_F(StandinTest, UserInterfaceActionsOnTracks) {
    load({{"tracks",
           {{{"name", "A"}, {"clips", {{{"name", "a"}, {"start", 0}, {"end", 10}}}}},
            {{"name", "B"}},
            {{"name", "C"}}}}});
    // Duplicate after itself, with clips under new ids.
    select({"A"});
    // The argument is the number of copies. They are placed directly after the original, turning A
    // B C into A A.dup1 A.dup2 B C.
    ui("duplicateTrack", {"2"});
    json t = tracks();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[1]["name"], "A.dup1");
    EXPECT_EQ(t[2]["name"], "A.dup2");
    EXPECT_EQ(t[1]["clips"].size(), 1u);
    EXPECT_NE(t[1]["clips"][0]["id"], t[0]["clips"][0]["id"]);

    // Width.
    select({"B"});
    // Whatever the action's name suggests, the effect checked here is on the track's channel
    // count, which takes the value of the argument.
    ui("setTrackHeight", {"2"});
    EXPECT_EQ(track("B")["channels"], 2);
    ui("setTrackHeight", {"1"});
    EXPECT_EQ(track("B")["channels"], 1);

    // Delete, and a refused delete.
    select({"A.dup1", "A.dup2"});
    // Deletes the whole selection, both copies at once, going from five tracks to three.
    ui("deleteTrack");
    EXPECT_EQ(tracks().size(), 3u);
    // A refused action changes nothing, so the count has to be read back to notice it. The fault
    // is keyed by the action's name, just as others are by command.
    control({{"action", "set_fault"}, {"command", "deleteTrack"}, {"fault", {{"refuse", true}}}});
    select({"C"});
    ui("deleteTrack");
    EXPECT_EQ(tracks().size(), 3u);

    // Colour through the palette.
    select({"A"});
    ui("colorTrackProTools", {"3", "5"});
    // The palette position is kept exactly as passed, while the colour derived from it is only
    // required to be non-empty.
    EXPECT_EQ(track("A")["palette"], json::array({3, 5}));
    EXPECT_FALSE(track("A")["color"].get<std::string>().empty());
    ui("closeColorPaletteProTools");
    EXPECT_TRUE(state()["windows"].empty());
}

TEST_F(StandinTest, TheFolderTrickMovesAGroupNextToItsAnchor) {
    // Current A B C D, desired D A B C: move D above A through the temporary folder.
    load({{"tracks", {{{"name", "A"}}, {{"name", "B"}}, {{"name", "C"}}, {{"name", "D"}}}}});
    ok(client_->call(ptsl::CreateNewTracks, {{"number_of_tracks", 1},
                                             {"track_name", "??"},
                                             {"track_type", "TT_BasicFolder"},
                                             {"insertion_point_position", "TIPoint_Before"},
                                             {"insertion_point_track_name", "A"}}));
    select({"D"});
    ui("moveTrackScript1", {"D"});
    EXPECT_EQ(track("D")["parent"], "??");
    select({"D"});
    // The second script brings D back to the top level, which has to happen before the folder is
    // deleted.
    ui("moveTrackScript2", {"D"});
    EXPECT_EQ(track("D")["parent"], "");
    select({"??"});
    ui("deleteTrack");
    std::vector<std::string> order;
    for (const auto& t : tracks())
        order.push_back(t["name"]);
    EXPECT_EQ(order, (std::vector<std::string>{"D", "A", "B", "C"}));
    // An unknown track is a script failure reported by exit code, whereas an unknown action is a
    // bad control request and throws.
    EXPECT_EQ(ui("moveTrackScript1", {"nope"})["exit_code"], 1);
    EXPECT_THROW(ui("noSuchAction"), std::invalid_argument);
}

// Control requests are direct C++ calls here, so they keep working while the PTSL port is down.
TEST_F(StandinTest, StopAndRestartLikeQuittingProTools) {
    // Remembered because clients reconnect to the same address: a restart must not pick another
    // free port.
    int port = standin_->port();
    control({{"action", "stop"}});
    EXPECT_FALSE(control({{"action", "status"}})["running"]);
    EXPECT_EQ(
        client_->call(ptsl::HostReadyCheck, json(), std::chrono::seconds(2)).status.error_code(),
        grpc::StatusCode::UNAVAILABLE);
    control({{"action", "restart"}});
    EXPECT_EQ(standin_->port(), port);
    // The old registration is gone with the old process; a new one works, with no session open.
    Client old(port, false);
    // Presents the id from before the stop. Its error differs from the one the new client gets,
    // which shows that registration is checked before the open session.
    old.session_id = client_->session_id;
    EXPECT_EQ(old.call(ptsl::GetSessionName).error_type(), "PT_InvalidParameter");
    Client again(port);
    EXPECT_EQ(again.call(ptsl::GetSessionName).error_type(), "PT_NoOpenedSession");
}

// A minimal HTTP client over a plain socket. It returns the status code and body, or code 0 when
// it cannot connect or the reply is too short to hold a status.
std::pair<int, std::string> http_post(int port, const std::string& body) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        return {0, ""};
    // "Connection: close" matters: the loop below reads until end of stream and would otherwise
    // wait on a connection kept alive.
    std::string req =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)!::write(fd, req.data(), req.size());
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // In "HTTP/1.1 200 OK" the code occupies the three characters from index 9. The body starts
    // four characters after the start of the blank-line separator.
    int code = out.size() > 12 ? std::stoi(out.substr(9, 3)) : 0;
    auto split = out.find("\r\n\r\n");
    return {code, split == std::string::npos ? "" : out.substr(split + 4)};
}

TEST(ControlHttp, AnswersJsonAndRefusesBadRequests) {
    ControlServer server(0, [](const json& r) {
        if (r.value("action", "") != "status")
            throw std::invalid_argument("unknown action");
        return json{{"running", true}};
    });
    auto [code, body] = http_post(server.port(), R"({"action": "status"})");
    EXPECT_EQ(code, 200);
    EXPECT_EQ(json::parse(body)["running"], true);
    // One body fails while being parsed, the other is valid JSON that the handler rejects by
    // throwing. Both must come back as 400 with a JSON "error".
    for (const char* bad : {"not json", R"({"action": "other"})"}) {
        auto [c, b] = http_post(server.port(), bad);
        EXPECT_EQ(c, 400) << bad;
        EXPECT_TRUE(json::parse(b).contains("error"));
    }
}

} // namespace
} // namespace standin::test

namespace standin::test {
namespace {

// The loaded state provides a video window in two forms, a flag and a named window, so it can be
// closed twice by different routes.
TEST_F(StandinTest, DialogsMenusAndTheEditCursor) {
    load({{"tracks",
           {{{"name", "A"}, {"clips", {{{"name", "a"}, {"start", 100}, {"end", 200}}}}},
            {{"name", "B"}, {"clips", {{{"name", "b"}, {"start", 0}, {"end", 50}}}}}}}},
         {{"options", {{"link_track_and_edit", false}}},
          {"ui", {{"video_window", true}}},
          {"windows", {{{"name", "Video"}}, {{"name", "Automation"}, {"buttons", {"OK"}}}}}});
    // With an edit-link option off the cut acts on nothing; prepareProTools ticks both options.
    select({"A"});
    select_range(0, 1000);
    // The command succeeds even though it cuts nothing, so only the clip count tells the
    // difference. The second cut reuses the same selection.
    ok(client_->call(ptsl::Cut));
    EXPECT_EQ(track("A")["clips"].size(), 1u);
    ui("prepareProTools");
    ok(client_->call(ptsl::Cut));
    EXPECT_TRUE(track("A")["clips"].empty());

    // The rows depend on their order: each dismissal removes what the next one would find, until
    // the action reports that nothing is left.
    struct Case {
        const char* action;
        const char* output;
    } cases[] = {
        {"closeVideoWindow", "closed-via-menu"},
        {"closeVideoWindow", "closed-via-button"},
        {"closeVideoWindow", "none"},
        {"dismissAutomationMismatch", "dismissed"},
        {"dismissAutomationMismatch", ""},
        {"skipMissingFiles", "not_found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui(c.action)["output"], c.output) << c.action;

    // Tab jumps the edit cursor to the next clip boundary on the selected track.
    select({"B"});
    // An empty range acts as a cursor. From 10 the next boundary is the end of clip "b" at 50, as
    // its start at 0 lies behind.
    select_range(10, 10);
    ui("tabToNextClipBoundary");
    EXPECT_EQ(state()["session"]["selection"]["in"], 50);

    // A refused duplicate does nothing.
    control(
        {{"action", "set_fault"}, {"command", "duplicateTrack"}, {"fault", {{"refuse", true}}}});
    // Refusal affects only the tracks: the action is still logged with its arguments, as the last
    // entry shows.
    ui("duplicateTrack", {"3"});
    EXPECT_EQ(tracks().size(), 2u);
    json log = control({{"action", "ui_log"}})["actions"];
    EXPECT_EQ(log.back()["name"], "duplicateTrack");
    EXPECT_EQ(log.back()["args"], json::array({"3"}));
}

} // namespace
} // namespace standin::test

namespace standin::test {
namespace {

// Scripted error text bypasses the usual JSON error report, so even text that does not parse, or
// none, must arrive unchanged.
TEST_F(ImportTest, AScriptedErrorReportTravelsExactly) {
    for (std::string text : {"not json", ""}) {
        control({{"action", "set_fault"},
                 {"command", "Import"},
                 {"fault",
                  {{"import_statuses",
                    {{{"status", "Failed"}, {"progress", 0}, {"error_text", text}}}}}}});
        auto answers = import(body());
        // A custom script replaces the usual steps entirely, so one scripted status gives one
        // answer.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].task_status, ptsl::Failed);
        EXPECT_EQ(answers[0].error_text, text);
    }
    // A stream whose script ends without a final status ends with that answer, clips landed.
    control({{"action", "set_fault"},
             {"command", "Import"},
             {"fault", {{"import_statuses", {{{"status", "InProgress"}, {"progress", 40}}}}}}});
    // Landing is tied to the last step of the script, not to the word Completed: a script ending
    // at 40 percent still lands all four clips.
    auto answers = import(body());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].task_status, ptsl::InProgress);
    EXPECT_EQ(tracks()[0]["clips"].size(), 4u);
}

} // namespace
} // namespace standin::test
