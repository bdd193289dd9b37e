// The client's own rules: nothing sent before registration, loopback only, error reports end
// to end, reply reads, time-outs with their late answers, and closing.
#include "fake_ptsl.h"
#include "ptsl_client.h"

#include "common/temp_dir.hpp"
#include "standin.h"

#include "wait.h"

#include <QCoroTask>
#include <QCoroTimer>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FakeAnswer;
using test::FakePtsl;

// The returned value is a plain copy, so a test can change single fields, such as the poll
// interval or the wait hook, before it constructs the client. The host stays at its default, and
// the log sink drops every line.
PtslClientOptions quiet(int port) {
    PtslClientOptions options;
    options.port = port;
    options.log = [](std::string_view) {};
    return options;
}

// The text of the task's failure.
template <typename T> std::string failure(QCoro::Task<T>&& task) {
    // Runs the task to its end and discards its result. Only exceptions derived from
    // std::exception become text; anything else leaves the helper and fails the test.
    try {
        test::wait(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    // TheReleases test compares against this exact text to recognise a successful connection, so
    // changing it here means changing it there too.
    return "(no failure)";
}

// The constructor makes the check, so a refused address fails before any call is made. Names and
// IPv6 forms are refused even where they mean loopback: "localhost" and "::1" both throw, and so
// does a host that carries a port.
TEST(PtslClient, RefusesAnythingButLoopback) {
    for (const char* host : {"192.168.1.2", "localhost", "::1", "0.0.0.0", "127.0.0.1:1", ""}) {
        SCOPED_TRACE(host);
        PtslClientOptions options;
        options.host = host;
        // The braces matter: with parentheses the statement would declare a new variable called
        // options instead of constructing a client from the existing one.
        EXPECT_THROW(PtslClient{options}, std::invalid_argument);
    }
    // The host keeps its default, so the port alone causes the refusal. 65536 is the first value
    // past the 16-bit range, and 0 is refused as well because it names no port to connect to.
    for (int port : {0, -1, 65536}) {
        PtslClientOptions options;
        options.port = port;
        EXPECT_THROW(PtslClient{options}, std::invalid_argument);
    }
    // The rule covers more than the single address 127.0.0.1. Nothing has to listen there, since
    // the test makes no call.
    PtslClientOptions other;
    other.host = "127.0.0.2";
    EXPECT_NO_THROW(PtslClient{other});
}

// The environment belongs to the whole process, so the variable is removed first, to drop an
// inherited value, and again at the end, so that later tests get the default port.
TEST(PtslClient, TheDevelopmentSettingNamesThePort) {
    ::unsetenv(ptslPortVariable);
    EXPECT_EQ(defaultPtslClientOptions().port, 31416);
    ::setenv(ptslPortVariable, "40123", 1);
    EXPECT_EQ(defaultPtslClientOptions().port, 40123);
    // A bad value throws instead of falling back to 31416. "123x" shows that the whole text has to
    // be a number, and 70000 that the range is checked after the digits are read.
    for (const char* bad : {"x", "0", "70000", "123x", "-5"}) {
        ::setenv(ptslPortVariable, bad, 1);
        EXPECT_THROW(defaultPtslClientOptions(), std::invalid_argument) << bad;
    }
    ::unsetenv(ptslPortVariable);
}

// Covers two ways of having no session id: connect was never called, or the registration reply did
// not carry one. Commands fail with the same text in both.
TEST(PtslClient, SendsNothingBeforeRegistrationOrWithoutASessionId) {
    FakePtsl fake;
    PtslClient client(quiet(fake.port()));
    EXPECT_EQ(failure((client.hostReadyCheck())), ptslNotConnected);
    EXPECT_TRUE(fake.requests().empty());

    // The reply is a valid object without a session id. connect still ends without an exception,
    // so its return alone does not prove that commands can be sent.
    fake.answer(::ptsl::RegisterConnection, {R"({"other": 1})", ""});
    test::wait(client.connect());
    EXPECT_FALSE(client.sessionId().has_value());
    EXPECT_EQ(failure(client.cut()), ptslNotConnected);
    EXPECT_EQ(failure(client.createNewBackupFolder()), ptslNotConnected);
    // A full connect sends two requests, the registration and then the version question. Without a
    // session id it stops after the first, and the two refused commands add none.
    EXPECT_EQ(fake.requests().size(), 1u); // the registration only
}

// Both attempts use one client, so a failed registration must leave it able to try again. The
// first fails on the shape of the reply, since an array is not the expected object; the second
// hands the error report on unchanged.
TEST(PtslClient, RegistrationFailuresReachTheCaller) {
    FakePtsl fake;
    PtslClient client(quiet(fake.port()));
    fake.answer(::ptsl::RegisterConnection, {"[]", ""});
    EXPECT_THROW(test::wait(client.connect()), nlohmann::json::exception);
    const std::string refused = R"({"errors":[{"command_error_type":"PT_UnknownError"}]})";
    fake.answer(::ptsl::RegisterConnection, {"", refused});
    EXPECT_EQ(failure(client.connect()), refused);
    EXPECT_FALSE(client.sessionId().has_value());
}

// The reply body says ready in every case, so the report alone decides the outcome. Blank text,
// text that is not JSON, an empty list, warnings and entries that are not objects are all passed
// over; a real error fails the command.
TEST(PtslClient, ErrorReportsEndToEnd) {
    FakePtsl fake;
    PtslClient client(quiet(fake.port()));
    test::wait(client.connect());
    struct Case {
        const char* report;
        bool fatal;
    };
    const Case cases[] = {
        {"  ", false},
        {"x", false},
        {R"({"errors":[]})", false},
        {R"({"errors":[{"is_warning":true,"command_error_message":"careful"}]})", false},
        {R"({"errors":["just text"]})", false},
        {R"({"errors":[{"command_error_type":"NoOpenedSession","command_error_message":"none"}]})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        fake.answer(::ptsl::HostReadyCheck, {R"({"is_host_ready": true})", c.report});
        // The failure text is the whole report as it was sent, not just its message "none".
        if (c.fatal)
            EXPECT_EQ(failure((client.hostReadyCheck())), c.report);
        else
            EXPECT_TRUE(test::wait(client.hostReadyCheck()));
    }
}

TEST(PtslClient, ReplyReadsAndTheirEdges) {
    FakePtsl fake;
    PtslClient client(quiet(fake.port()));
    test::wait(client.connect());

    struct RateCase {
        const char* body;
        const char* rate;
    };
    // current_setting wins over time_code_rate, and a null counts as absent: the last case falls
    // through to "y". With neither key the result is an empty string rather than a failure.
    for (const auto& c :
         {RateCase{"{}", ""}, RateCase{R"({"time_code_rate": "STCR_Fps25"})", "STCR_Fps25"},
          RateCase{R"({"current_setting": "STCR_Fps2997Drop", "time_code_rate": "x"})",
                   "STCR_Fps2997Drop"},
          RateCase{R"({"current_setting": null, "time_code_rate": "y"})", "y"}}) {
        fake.answer(::ptsl::GetSessionTimeCodeRate, {c.body, ""});
        EXPECT_EQ(test::wait(client.getSessionTimeCodeRate()), c.rate) << c.body;
    }

    struct RenameCase {
        const char* body;
        bool result;
    };
    // A rename counts as done unless the reply says "success": false. Unlike the readiness check
    // further down, it accepts a blank body.
    for (const auto& c :
         {RenameCase{"", true}, RenameCase{" \n", true}, RenameCase{"{}", true},
          RenameCase{R"({"success": false})", false}, RenameCase{R"({"success": true})", true}}) {
        fake.answer(::ptsl::RenameTargetTrack, {c.body, ""});
        EXPECT_EQ(test::wait(client.renameTargetTrack("a", "b")), c.result) << c.body;
    }

    fake.answer(::ptsl::CId_GetClipList,
                {R"({"clips": [{"clip_id": "7", "extra": 1}, {"clip_full_name": "n",
                    "start_point": {"position": "5"}}]})",
                 ""});
    const auto clips = test::wait(client.getClipList());
    ASSERT_EQ(clips.size(), 2u);
    // Comparing the dumped text pins the key order as well as the content. Each clip is reduced to
    // a fixed set of keys: "extra" is dropped, and the keys absent from the reply appear as null.
    EXPECT_EQ(clips[0].dump(),
              R"({"clip_id":"7","clip_full_name":null,"start_point":null,"end_point":null,)"
              R"("src_start_point":null,"src_end_point":null})");
    // A start point is passed on as the nested object it was, with its position still the text "5"
    // and not a number.
    EXPECT_EQ(clips[1]["start_point"]["position"], "5");
    EXPECT_TRUE(clips[1]["clip_id"].is_null());

    fake.answer(::ptsl::GetSessionPath, {R"({"session_path": {"path": "/s/x.ptx"}})", ""});
    EXPECT_EQ(test::wait(client._getSessionPath()), "/s/x.ptx");

    // A body that is not a JSON object fails the command with the parse error.
    for (const char* body : {"", "[true]", "nope"}) {
        fake.answer(::ptsl::HostReadyCheck, {body, ""});
        EXPECT_THROW(test::wait(client.hostReadyCheck()), nlohmann::json::exception) << body;
    }

    // selectTrack reads the reply first, but a refusal without a body is still the report.
    const std::string refusal = R"({"errors":[{"command_error_type":"PT_InvalidParameter"}]})";
    fake.answer(::ptsl::SelectTracksByName, {"", refusal});
    EXPECT_EQ(failure((client.selectTrack("zz"))), refusal);
    // With no report to take precedence, the malformed reply itself is the failure: the text
    // parses, but as an array.
    fake.answer(::ptsl::SelectTracksByName, {"[]", ""});
    EXPECT_THROW(test::wait(client.selectTrack("zz")), nlohmann::json::exception);
}

// The name is answered and the path refused, so the refusal must come out as the failure of the
// whole call and no further question may follow it.
TEST(PtslClient, GetSessionInfoStopsAtTheFirstFailure) {
    FakePtsl fake;
    PtslClient client(quiet(fake.port()));
    test::wait(client.connect());
    fake.answer(::ptsl::GetSessionName, {R"({"session_name": "S"})", ""});
    const std::string none = R"({"errors":[{"command_error_type":"NoOpenedSession"}]})";
    fake.answer(::ptsl::GetSessionPath, {"", none});
    EXPECT_EQ(failure((client.getSessionInfo())), none);
    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 4u); // after the registration and the version question
    EXPECT_EQ(sent[2].header().command(), ::ptsl::GetSessionName);
    EXPECT_EQ(sent[3].header().command(), ::ptsl::GetSessionPath);
}

// The body is good in every case, which leaves status and report to decide. "not json" is ignored
// beside Completed but becomes the failure text beside Failed. A blank report, even a single
// space, counts as none, and the message is then built from the command and status names.
TEST(PtslClient, AFailedStatusFailsTheCommandWhateverTheReportSays) {
    FakePtsl fake;
    PtslClient client(quiet(fake.port()));
    test::wait(client.connect());
    const std::string report = R"({"errors":[{"command_error_type":"PT_UnknownError"}]})";
    struct Case {
        ::ptsl::TaskStatus status;
        std::string errors;
        std::string failure; // empty: the answer is good
    };
    const Case cases[] = {
        {::ptsl::Completed, "", ""},
        {::ptsl::Completed, "not json", ""},
        {::ptsl::Failed, "", "PTSL command HostReadyCheck answered Failed without an error report"},
        {::ptsl::Failed, "not json", "not json"},
        {::ptsl::FailedWithBadErrorResponse, " ",
         "PTSL command HostReadyCheck answered FailedWithBadErrorResponse without an error "
         "report"},
        {::ptsl::CompletedWithBadResponse, "",
         "PTSL command HostReadyCheck answered CompletedWithBadResponse without an error report"},
        {::ptsl::Failed, report, report},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ptslStatusName(c.status) + " " + c.errors);
        fake.answer(::ptsl::HostReadyCheck, {R"({"is_host_ready": true})", c.errors, c.status});
        if (c.failure.empty())
            EXPECT_TRUE(test::wait(client.hostReadyCheck()));
        else
            EXPECT_EQ(failure(client.hostReadyCheck()), c.failure);
    }
    // A false readiness is left out by protobuf's printer: an empty object means not ready.
    fake.answer(::ptsl::HostReadyCheck, {"{}", ""});
    EXPECT_FALSE(test::wait(client.hostReadyCheck()));
}

// connect asks for the version after registering and compares year and month: 2025 with minor 3 is
// refused, with minor 6 accepted. The release named in the headers is capped, so 2026.03 is spoken
// to as 2025.10. Version 4 comes without a month and gets its own wording.
TEST(PtslClient, ReleasesBeforeTheFormsItSendsAreRefusedAtConnection) {
    struct Case {
        const char* name;
        FakeAnswer version;
        std::string refusal; // empty: connected, with `header` as the release the headers name
        const char* header;
    };
    const std::string needs = "this application speaks PTSL of Pro Tools 2025.06 and later";
    const Case cases[] = {
        {"2025.06",
         {R"({"version": 2025, "version_minor": 6, "version_revision": 2})", ""},
         "",
         "2025.06"},
        {"2025.10", {R"({"version": 2025, "version_minor": 10})", ""}, "", "2025.10"},
        {"a newer release", {R"({"version": 2026, "version_minor": 3})", ""}, "", "2025.10"},
        {"2024.06",
         {R"({"version": 4})", ""},
         "Pro Tools with PTSL version 4 (a release before 2025.06) is not supported",
         ""},
        {"2025.03",
         {R"({"version": 2025, "version_minor": 3})", ""},
         "Pro Tools 2025.03 is not supported",
         ""},
        {"no version", {"{}", ""}, "is not supported", ""},
        {"refused",
         {"", R"({"errors":[{"command_error_type":"PT_UnsupportedCommand"}]})", ::ptsl::Failed},
         "Pro Tools did not say which PTSL version it speaks",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePtsl fake;
        // The answer has to be in place before connect, because connect itself asks for the
        // version.
        fake.answer(::ptsl::GetPTSLVersion, c.version);
        PtslClient client(quiet(fake.port()));
        const std::string failed = failure(client.connect());
        if (c.refusal.empty()) {
            EXPECT_EQ(failed, "(no failure)");
            EXPECT_EQ(client.release().text(), c.header);
            continue;
        }
        // The refusal and the statement of what is needed are looked for separately, since the
        // reason in front differs from case to case while the second part stays the same.
        EXPECT_NE(failed.find(c.refusal), std::string::npos) << failed;
        EXPECT_NE(failed.find(needs), std::string::npos) << failed;
        // The registration had already succeeded when the version was refused, so the client has
        // to give up the session id it received. Later commands then fail as if it had never
        // connected.
        EXPECT_FALSE(client.sessionId().has_value());
        EXPECT_EQ(failure(client.cut()), ptslNotConnected);
    }
}

// An import answered with Queued, InProgress or Pending is not finished; the client asks for the
// status of the task named in the answer until that task ends. Without a task id there is nothing
// to ask about, so the status name becomes the failure.
TEST(PtslClient, AQueuedImportIsFollowedUntilItsTaskEnds) {
    // The entry is marked as a warning, which alone would not fail a command. Here the task's own
    // status is Failed, so its message is still used as the reason.
    const std::string diskFull =
        R"({"errors":[{"command_error_type":"PT_UnknownError","command_error_message":"disk full","is_warning":true}]})";
    struct Case {
        const char* name;
        FakeAnswer import;
        FakeAnswer task;
        std::string failure; // empty: imported
    };
    const Case cases[] = {
        {"done",
         {"", "", ::ptsl::Queued, "t1"},
         {R"({"task_id":"t1","status":"Completed"})", ""},
         ""},
        {"done, in the other spelling",
         {"", "", ::ptsl::InProgress, "t1"},
         {R"({"task_id":"t1","status":"TStatus_Completed","progress":100})", ""},
         ""},
        {"failed with its report",
         {"", "", ::ptsl::Pending, "t1"},
         {R"({"task_id":"t1","status":"Failed"})", diskFull},
         "Import session data failed: disk full"},
        {"no task to follow",
         {"", "", ::ptsl::Queued, ""},
         {},
         "Import session data failed: Queued"},
        {"an unknown task",
         {"", "", ::ptsl::Queued, "t1"},
         {"", R"({"errors":[{"command_error_type":"PT_InvalidTask"}]})", ::ptsl::Failed},
         R"(Import session data failed: {"errors":[{"command_error_type":"PT_InvalidTask"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePtsl fake; // it offers no streaming: the import falls back to the plain call
        fake.answer(::ptsl::Import, c.import);
        fake.answer(::ptsl::GetTaskStatus, c.task);
        PtslClientOptions options = quiet(fake.port());
        // Shortens the pause between status questions, so the test does not depend on the default
        // interval.
        options.taskPollInterval = milliseconds(1);
        PtslClient client(options);
        test::wait(client.connect());
        if (!c.failure.empty()) {
            EXPECT_EQ(failure(client.importSessionData("MT_MatchTracks", "/a.aaf")), c.failure);
            continue;
        }
        const OrderedJson result = test::wait(client.importSessionData("MT_MatchTracks", "/a.aaf"));
        EXPECT_EQ(result["message"], "Session data imported successfully");
        const auto sent = fake.requests();
        // The status question being the last request shows that polling stops once the task is
        // Completed; its body must repeat the id from the import answer.
        ASSERT_EQ(sent.back().header().command(), ::ptsl::GetTaskStatus);
        EXPECT_EQ(sent.back().request_body_json(), R"({"task_id":"t1"})");
    }
}

// Against the stand-in, with the nominal limits shrunk so the time-outs come in milliseconds.
class PtslTimeouts : public ::testing::Test {
protected:
    void SetUp() override {
        standin_ = std::make_unique<standin::Standin>(standin::Config{});
        PtslClientOptions options = quiet(standin_->port());
        // The hook ignores the nominal seconds and reads wait_ whenever it is called, so a test
        // can change the limit after the client has been built.
        options.waitFor = [this](seconds) { return wait_; };
        client_ = std::make_unique<PtslClient>(options);
        test::wait(client_->connect());
    }
    // A fault without "times" stays in force for repeated calls; with "times" set to 1 it affects
    // one call and the next is answered normally.
    void fault(const char* command, json fault) {
        standin_->control({{"action", "set_fault"}, {"command", command}, {"fault", fault}});
    }

    milliseconds wait_{5000};
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<PtslClient> client_;
};

// The calls give up after 50 ms, yet the messages name the nominal limits, which differ by
// command: 60, 30 and 120 seconds.
TEST_F(PtslTimeouts, NoAnswerFailsWithTheNominalLimitAndTheCommandName) {
    wait_ = milliseconds(50);
    fault("ExportSessionInfoAsText", {{"no_answer", true}});
    fault("HostReadyCheck", {{"no_answer", true}});
    fault("CId_GetClipList", {{"no_answer", true}});
    EXPECT_EQ(failure((client_->getSessionAsText())),
              "PTSL timeout after 60s for command ExportSessionInfoAsText");
    EXPECT_EQ(failure((client_->hostReadyCheck())),
              "PTSL timeout after 30s for command HostReadyCheck");
    EXPECT_EQ(failure((client_->getClipList())),
              "PTSL timeout after 120s for command CId_GetClipList");
    // Callers tell a timeout from other failures by its type.
    EXPECT_THROW(test::wait(client_->hostReadyCheck()), PtslTimeout);
}

// The first call gives up at 50 ms, while its answer is due at 300 ms. The next call is held for
// 600 ms, so the late answer arrives in the middle of it and must not be taken for the session
// name.
TEST_F(PtslTimeouts, ALateAnswerIsDroppedAndDoesNotAnswerTheNextCall) {
    wait_ = milliseconds(50);
    fault("HostReadyCheck", {{"delay_ms", 300}, {"times", 1}});
    EXPECT_EQ(failure((client_->hostReadyCheck())),
              "PTSL timeout after 30s for command HostReadyCheck");
    // The next call waits past the moment the late answer arrives.
    wait_ = milliseconds(10000);
    fault("GetSessionName", {{"delay_ms", 600}, {"times", 1}});
    standin_->control(
        {{"action", "load_scenario"},
         {"scenario",
          {{"session",
            {{"name", "Late"}, {"file", "/nowhere/Late.ptx"}, {"tracks", json::array()}}}}}});
    EXPECT_EQ(test::wait(client_->_getSessionName()), "Late");
    // The delay applied to one call only, so this one shows that the same command works again
    // after its earlier time-out.
    EXPECT_TRUE(test::wait(client_->hostReadyCheck()));
}

// The name is asked for first but delayed by 200 ms, so the answers come back in the opposite
// order to the calls. Each must still reach the call it belongs to.
TEST_F(PtslTimeouts, ConcurrentCallsEachGetTheirOwnAnswer) {
    fault("GetSessionName", {{"delay_ms", 200}, {"times", 1}});
    // The client is a parameter rather than a capture because parameters are kept in the
    // coroutine's frame, while captures live in the lambda object. QCoro tasks start when created,
    // so both calls are under way before the first co_await.
    auto both = [](PtslClient& c) -> QCoro::Task<std::pair<bool, std::string>> {
        auto name = c._getSessionName();
        auto ready = c.hostReadyCheck();
        const bool isReady = co_await std::move(ready);
        co_return std::pair{isReady, co_await std::move(name)};
    };
    standin_->control(
        {{"action", "load_scenario"},
         {"scenario",
          {{"session",
            {{"name", "Both"}, {"file", "/nowhere/Both.ptx"}, {"tracks", json::array()}}}}}});
    const auto [ready, name] = test::wait(both(*client_));
    EXPECT_TRUE(ready);
    EXPECT_EQ(name, "Both");
}

// The call times out at 50 ms but its answer comes at 200 ms, so the client is closed with that
// answer still outstanding.
TEST_F(PtslTimeouts, ClosingTwiceIsQuietAndAClosedClientSendsNothing) {
    wait_ = milliseconds(50);
    fault("HostReadyCheck", {{"delay_ms", 200}, {"times", 1}});
    EXPECT_THROW(test::wait(client_->hostReadyCheck()), PtslTimeout);
    client_->close(); // a call still runs on the channel
    client_->close();
    EXPECT_TRUE(client_->closed());
    // Clearing the log removes the registration and the timed-out call; whatever appears in it
    // afterwards was sent by the closed client.
    standin_->control({{"action", "clear_request_log"}});
    EXPECT_EQ(failure((client_->hostReadyCheck())), ptslClosed);
    // About 150 ms of the delay remain, so 300 ms covers the arrival. Waiting through QCoro keeps
    // the event loop running, so anything the answer triggers happens while the client still
    // exists.
    QCoro::waitFor(QCoro::sleepFor(milliseconds(300))); // the late answer lands nowhere
    EXPECT_TRUE(standin_->control({{"action", "request_log"}})["requests"].empty());
    client_.reset();
}

TEST(PtslClientRelease, TheOldestReleaseIsRefusedClearly) {
    standin::Config config;
    config.release = "2024.06";
    standin::Standin standin(config);
    PtslClient client(quiet(standin.port()));
    const std::string failed = failure(client.connect());
    EXPECT_EQ(failed, "Pro Tools with PTSL version 4 (a release before 2025.06) is not supported: "
                      "this application speaks PTSL of Pro Tools 2025.06 and later. Please "
                      "update Pro Tools.");
    EXPECT_FALSE(client.sessionId().has_value());
}

TEST_F(PtslTimeouts, ProToolsNotRunningIsTheConnectionError) {
    standin_->control({{"action", "stop"}});
    try {
        test::wait(client_->hostReadyCheck());
        // Without this line a call that succeeded would let the test pass. The try block is used
        // because the exception's code has to be inspected, not just its type.
        ADD_FAILURE() << "no failure";
    } catch (const PtslRpcError& e) {
        EXPECT_EQ(e.code(), static_cast<int>(grpc::StatusCode::UNAVAILABLE));
    }
}

} // namespace
} // namespace mirelo
