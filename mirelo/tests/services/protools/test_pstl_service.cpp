// The Pro Tools service against the stand-in (in this process, on a free port): the shared
// client's health and replacement, and the session queries.

#include "services/protools/pstl_service.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>

#include "support.h"
#include "wait.h"

namespace mirelo {
namespace {

using nlohmann::json;

using test::failureOf;

// The service under test, aimed at a port, with a counted wait and the log kept.
struct ServiceFixture {
    // Rebuilt by aimAt, so its reset count starts anew with each aim, while logLines and waits run
    // on across services.
    std::unique_ptr<PstlService> pstl;
    std::vector<std::string> logLines;
    int waits = 0;

    // Can be called again to move the fixture to another port. The callbacks handed to the service
    // hold `this`, so the fixture must stay where it is while the service lives.
    void aimAt(int port) {
        PstlService::Settings s;
        s.clientOptions = [port] {
            PtslClientOptions o;
            o.port = port;
            // The client's own log is dropped, so logLines holds just what the service writes and
            // tests can check its last line.
            o.log = [](std::string_view) {};
            // A call the stand-in never answers fails in seconds, not half a minute.
            o.waitFor = [](std::chrono::seconds) { return std::chrono::milliseconds(3000); };
            return o;
        };
        // Counts the wait and finishes at once, so a health check of five rounds runs through
        // without spending time between them.
        s.roundWait = [this]() -> QCoro::Task<void> {
            ++waits;
            co_return;
        };
        s.log = [this](std::string_view line) { logLines.emplace_back(line); };
        // The old service goes before the new one is built. Assigning alone would construct the
        // new one while the old still held its connection.
        pstl.reset();
        pstl = std::make_unique<PstlService>(std::move(s));
    }
    // Matches the start of a line, because the messages end in error text that varies. It searches
    // all lines kept so far, so a test that expects a message twice clears logLines in between.
    bool logged(std::string_view prefix) const {
        for (const auto& l : logLines)
            if (l.starts_with(prefix))
                return true;
        return false;
    }
};

class PstlServiceTest : public standin::test::StandinTest, public ServiceFixture {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        aimAt(standin_->port());
    }
    int registrations() {
        int n = 0;
        const json log = control({{"action", "request_log"}});
        for (const auto& r : log["requests"])
            n += r["command"] == "RegisterConnection";
        return n;
    }
};

TEST_F(PstlServiceTest, HealthCheckAgainstAStoppedStandinResetsEveryRoundThenRegistersAnew) {
    EXPECT_TRUE(QCoro::waitFor(pstl->healthCheck(5)));
    EXPECT_EQ(waits, 0);
    const auto registeredBefore = registrations();

    standin_->stop();
    // The count is cumulative over the service's life, so the test compares it with a value taken
    // just before the failing check.
    const auto resetsBefore = pstl->resetCount();
    EXPECT_FALSE(QCoro::waitFor(pstl->healthCheck(5)));
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(pstl->resetCount() - resetsBefore, 5u);
    EXPECT_EQ(logLines.back(), "[HealthCheck] Pro Tools unresponsive after 5s");

    standin_->restart();
    // Without this the registrations from before the stop could satisfy the check below, even if
    // the client had not registered again.
    control({{"action", "clear_request_log"}});
    EXPECT_TRUE(QCoro::waitFor(pstl->healthCheck(5)));
    // The client registers anew with the restarted Pro Tools. On a busy machine gRPC's
    // reconnection can miss the first round, which resets and registers once more.
    EXPECT_GE(registrations(), 1) << control({{"action", "request_log"}}).dump();
    (void)registeredBefore;
}

// After a reset the old client can still be asked for its state and session id: it is closed, not
// gone. A different session id shows that the next client really registered, rather than being a
// new object around the old session.
TEST_F(PstlServiceTest, TheSharedClientIsKeptUntilAReset) {
    auto first = QCoro::waitFor(pstl->startConnection());
    auto again = QCoro::waitFor(pstl->startConnection());
    EXPECT_EQ(first, again);
    QCoro::waitFor(pstl->resetConnection());
    EXPECT_TRUE(first->closed());
    auto fresh = QCoro::waitFor(pstl->startConnection());
    EXPECT_NE(fresh, first);
    EXPECT_NE(fresh->sessionId(), first->sessionId());
}

// Loss of Pro Tools shows in two ways: the yes/no calls turn it into false and log the reason
// where there is one, while getCurrentSession fails with the message itself. The service connects
// before the stop, so the first check afterwards has a client to drop.
TEST_F(PstlServiceTest, ReadinessAndOpenSessionWhenProToolsIsGone) {
    EXPECT_TRUE(QCoro::waitFor(pstl->isProToolsReady()));
    EXPECT_TRUE(QCoro::waitFor(pstl->hasOpenSession()));
    standin_->stop();
    const auto resetsBefore = pstl->resetCount();
    EXPECT_FALSE(QCoro::waitFor(pstl->isProToolsReady()));
    EXPECT_TRUE(logged("Pro Tools is not ready: "));
    EXPECT_EQ(pstl->resetCount() - resetsBefore, 1u);
    EXPECT_FALSE(QCoro::waitFor(pstl->hasOpenSession()));
    EXPECT_FALSE(QCoro::waitFor(pstl->openSession("/nowhere/x.ptx")));
    EXPECT_TRUE(logged("Failed to open session: "));
    const std::string failure = failureOf(pstl->getCurrentSession());
    EXPECT_TRUE(failure.starts_with("Pro Tools is not ready: ")) << failure;
}

TEST_F(PstlServiceTest, NoOpenSessionIsNamedInTheCurrentSessionError) {
    // Closed through the test's own client, not the service, so the service can learn of it only
    // by asking.
    ok(client_->call(ptsl::CloseSession, json::object()));
    EXPECT_FALSE(QCoro::waitFor(pstl->hasOpenSession()));
    const std::string failure = failureOf(pstl->getCurrentSession());
    EXPECT_TRUE(failure.starts_with("Pro Tools is not ready: ")) << failure;
    // The prefix is the same as when Pro Tools is gone, so the error name is what tells the two
    // cases apart.
    EXPECT_NE(failure.find("NoOpenedSession"), std::string::npos) << failure;
    // Opening the saved session makes it current again; a refused path is false.
    const std::string file = (dir_.path() / "Test" / "Test.ptx").string();
    EXPECT_TRUE(QCoro::waitFor(pstl->openSession(file)));
    auto session = QCoro::waitFor(pstl->getCurrentSession());
    EXPECT_EQ(session["session_name"], "Test");
    // Drops earlier lines so that the message found below must come from the refused path.
    logLines.clear();
    EXPECT_FALSE(QCoro::waitFor(pstl->openSession((dir_.path() / "none.ptx").string())));
    EXPECT_TRUE(logged("Failed to open session: "));
}

TEST_F(PstlServiceTest, TrackListKeepsFoldersThatHoldAudio) {
    load({{"tracks",
           json::array({
               {{"name", "B"}, {"type", "TT_BasicFolder"}},
               {{"name", "A"}, {"type", "TT_BasicFolder"}, {"parent", "B"}},
               {{"name", "Dialog"}, {"type", "TT_Audio"}, {"channels", 1}, {"parent", "A"}},
               {{"name", "C"}, {"type", "TT_RoutingFolder"}},
               {{"name", "Verb"}, {"type", "TT_Aux"}, {"channels", 2}},
           })}});
    auto names = [](const std::vector<ProToolsTrack>& tracks) {
        std::vector<std::string> out;
        for (const auto& t : tracks)
            out.push_back(t.name);
        return out;
    };
    auto audio = QCoro::waitFor(pstl->getProToolsTracks());
    EXPECT_EQ(names(audio), std::vector<std::string>{"Dialog"});
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].channels, 1); // from the format: the list has no channel count
    // As Pro Tools spelled it: the first-declared spelling from 2025.06 on.
    EXPECT_TRUE(isAudioTrackType(audio[0].type)) << audio[0].type;
    // The direct parent, not the outermost folder: Dialog lies in A, which lies in B.
    EXPECT_EQ(audio[0].parentFolderName, "A");
    EXPECT_TRUE(logged("[PTTracks] session=\"Test\" ("));
    // The second number counts the whole session, folders and the aux track included: 1 track kept
    // of 5.
    EXPECT_NE(
        logLines.back().find(" audioOnly=true \u2192 1/5 tracks: Dialog(" + audio[0].type + ")"),
        std::string::npos)
        << logLines.back();

    // With other types let in, B stays although it holds audio only through A, and the aux track
    // appears. C, a folder with nothing in it, is still left out.
    auto all = QCoro::waitFor(pstl->getProToolsTracks(false));
    EXPECT_EQ(names(all), (std::vector<std::string>{"B", "A", "Dialog", "Verb"}));

    standin_->stop();
    EXPECT_TRUE(failureOf(pstl->getProToolsTracks()).starts_with("Pro Tools is not ready: "));
}

TEST_F(PstlServiceTest, TimecodeRateStartAndClipOffsets) {
    const std::string file = (dir_.path() / "Test" / "Test.ptx").string();
    load({{"start_timecode", "01:00:00;00"},
          {"timecode_rate", "STCR_Fps2997Drop"},
          {"tracks", json::array({{{"name", "Dialog"},
                                   {"type", "TT_Audio"},
                                   {"channels", 1},
                                   {"clips", json::array({{{"name", "Door"},
                                                           {"channel", 1},
                                                           {"start", 100},
                                                           {"end", 400},
                                                           {"source_start", 1200}}})}}})}});
    auto rate = QCoro::waitFor(pstl->getSessionTimecodeInfo());
    ASSERT_TRUE(rate.has_value());
    EXPECT_TRUE(rate->dropFrame);
    // The exact fraction, not the rounded 29.97, so that long positions do not drift when turned
    // into samples.
    EXPECT_DOUBLE_EQ(rate->fps, 30000.0 / 1001);
    EXPECT_EQ(rate->raw, "STCR_Fps2997Drop");

    EXPECT_EQ(QCoro::waitFor(pstl->getSessionStartTimecode()), "01:00:00;00");
    // The drop-frame start is an hour, not zero.
    EXPECT_EQ(QCoro::waitFor(pstl->getSessionStartSamples(48000, 30000.0 / 1001)),
              std::optional<std::int64_t>(3600LL * 48000));

    // The stand-in gives positions as text.
    auto offsets = QCoro::waitFor(pstl->getClipSourceOffsets());
    // Start and end within the source: the clip is 400 - 100 = 300 samples long and begins at
    // 1200, so it ends at 1500.
    EXPECT_EQ(offsets, (ClipSourceOffsets{{"Door", {1200, 1500}}}));
    EXPECT_EQ(logLines.back(), "[PTX] getClipSourceOffsets: 1 clips with source offsets");

    auto structured = QCoro::waitFor(pstl->getSessionInfoStructured());
    EXPECT_EQ(structured.session_path, file);
    ASSERT_EQ(structured.tracks.size(), 1u);
    // Counted from the session start: the one-hour start timecode is not added to the clip's 100.
    EXPECT_EQ(structured.tracks[0].clips.at(0).start_time, 100);
}

TEST_F(PstlServiceTest, StructuredSessionFindsItsAudioFilesFolder) {
    const std::filesystem::path audioFiles = dir_.path() / "Test" / "Audio Files";
    // The file made here holds a single "x", which is no audio, so finding it rests on its name
    // and place and not on its content.
    std::filesystem::create_directories(audioFiles);
    { std::ofstream(audioFiles / "door.wav") << "x"; }
    // The file's recorded folder is gone; the session's own "Audio Files" holds it.
    load({{"tracks",
           json::array({{{"name", "Dialog"},
                         {"type", "TT_Audio"},
                         {"channels", 1},
                         {"clips", json::array({{{"name", "Door"},
                                                 {"channel", 1},
                                                 {"start", 0},
                                                 {"end", 10},
                                                 {"source_file", "/gone/door.wav"}}})}}})}});
    auto info = QCoro::waitFor(pstl->getSessionInfoStructured());
    ASSERT_EQ(info.clip_files.size(), 1u);
    EXPECT_EQ(info.clip_files[0].source_file, (audioFiles / "door.wav").string());
}

// A PTSL peer of our own for what the stand-in never says: "not ready" answers.
class ReadinessPeer final : public ptsl::PTSL::Service {
public:
    // Takes the readiness answers in the order they are to be given. Port 0 lets the system pick a
    // free one, and port_ holds it once the server has started.
    explicit ReadinessPeer(std::deque<bool> answers) : answers_(std::move(answers)) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_);
        builder.RegisterService(this);
        server_ = builder.BuildAndStart();
    }
    // Shutdown waits for running calls to finish, so no handler still uses the mutex or the
    // answers when the members are destroyed.
    ~ReadinessPeer() override { server_->Shutdown(); }
    int port() const { return port_; }
    int registrations() const { return registrations_; }

    // Any command besides registration and the version question counts as a readiness question and
    // uses up one answer. Once the queue is empty the peer is ready: {false} gives false, then
    // true from there on.
    grpc::Status SendGrpcRequest(grpc::ServerContext*, const ptsl::Request* request,
                                 ptsl::Response* response) override {
        // gRPC runs handlers on its own threads, so the queue is changed under a lock.
        std::lock_guard lock(mutex_);
        response->mutable_header()->set_status(ptsl::Completed);
        if (request->header().command() == ptsl::RegisterConnection) {
            ++registrations_;
            response->set_response_body_json(R"({"session_id": "peer"})");
        } else if (request->header().command() == ptsl::GetPTSLVersion) {
            // A release the service accepts; an older one would be refused before readiness was
            // asked.
            response->set_response_body_json(R"({"version": 2025, "version_minor": 10})");
        } else {
            bool ready = answers_.empty() ? true : answers_.front();
            if (!answers_.empty())
                answers_.pop_front();
            response->set_response_body_json(json{{"is_host_ready", ready}}.dump());
        }
        return grpc::Status::OK;
    }

private:
    std::mutex mutex_;
    std::deque<bool> answers_;
    // Atomic because the test thread reads it through registrations() without taking the lock.
    std::atomic<int> registrations_{0};
    int port_ = 0;
    std::unique_ptr<grpc::Server> server_;
};

// Of the three rounds allowed, the first hears false and waits, and the second hears true and ends
// the check. One registration shows that both rounds used the same client.
TEST(PstlServiceReadiness, NotReadyThenReadyTakesOneWaitAndNoReset) {
    ReadinessPeer peer({false, true});
    ServiceFixture service;
    service.aimAt(peer.port());
    EXPECT_TRUE(QCoro::waitFor(service.pstl->healthCheck(3)));
    EXPECT_EQ(service.waits, 1);
    EXPECT_EQ(service.pstl->resetCount(), 0u);
    EXPECT_EQ(peer.registrations(), 1);
    // A "not ready" answer is no failure: readiness says false and keeps the client.
    ReadinessPeer notReady({false});
    // This peer says false once and would then say ready, so the check below also fails if
    // readiness is asked a second time.
    service.aimAt(notReady.port());
    EXPECT_FALSE(QCoro::waitFor(service.pstl->isProToolsReady()));
    EXPECT_EQ(service.pstl->resetCount(), 0u);
}

// Pro Tools 2024.06 lacks forms the client sends: every operation says so instead of sending
// them.
TEST(PstlServiceRelease, TheOldestReleaseIsRefusedWithAClearMessage) {
    standin::Config config;
    config.release = "2024.06";
    standin::Standin standin(config);
    ServiceFixture service;
    service.aimAt(standin.port());
    // The full text is compared, since the user reads it. It reaches callers with the "Pro Tools
    // is not ready: " prefix from the track query and bare from the clip offsets.
    const std::string refusal =
        "Pro Tools with PTSL version 4 (a release before 2025.06) is not supported: this "
        "application speaks PTSL of Pro Tools 2025.06 and later. Please update Pro Tools.";
    EXPECT_FALSE(QCoro::waitFor(service.pstl->isProToolsReady()));
    EXPECT_NE(std::find(service.logLines.begin(), service.logLines.end(),
                        "Pro Tools is not ready: " + refusal),
              service.logLines.end());
    EXPECT_EQ(failureOf(service.pstl->getProToolsTracks()), "Pro Tools is not ready: " + refusal);
    EXPECT_EQ(failureOf(service.pstl->getClipSourceOffsets()), refusal);
    // Only the registration and the version question ever reached it.
    const json log = standin.control({{"action", "request_log"}})["requests"];
    for (const auto& r : log)
        EXPECT_TRUE(r["command"] == "RegisterConnection" || r["command"] == "GetPTSLVersion")
            << r.dump();
}

TEST(PstlServiceTimecode, RateTable) {
    struct Case {
        const char* text;
        std::optional<double> fps;
        bool drop;
    };
    // Rates come with or without the STCR_Fps prefix and the decimal point, and drop-frame as
    // "Drop" or "DF". The 23.976 and 29.97 families become exact fractions over 1001, 23.98 among
    // them, while 47.95, 59.94 and 119.88 stay decimals. Text without a number, or with an unknown
    // rate such as 12, gives nothing.
    const Case cases[] = {
        {"STCR_Fps2997Drop", 30000.0 / 1001, true},
        {"STCR_Fps2997", 30000.0 / 1001, false},
        {"30", 30, false},
        {"29.97 DF", 30000.0 / 1001, true},
        {"STCR_Fps23976", 24000.0 / 1001, false},
        {"STCR_Fps24", 24, false},
        {"23.98", 24000.0 / 1001, false},
        {"119.88", 119.88, false},
        {"STCR_Fps120", 120, false},
        {"STCR_Fps5994Drop", 59.94, true},
        {"47.95", 47.952, false},
        {"STCR_Fps25", 25, false},
        {"Fps", std::nullopt, false},
        {"STCR_Fps12", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto info = timecodeInfoOfRate(c.text);
        // An assertion rather than an expectation: a mismatch ends the test here, before the
        // expected rate is read from an empty optional.
        ASSERT_EQ(info.has_value(), c.fps.has_value());
        if (!info)
            continue;
        EXPECT_DOUBLE_EQ(info->fps, *c.fps);
        EXPECT_EQ(info->dropFrame, c.drop);
        EXPECT_EQ(info->raw, c.text);
    }
}

TEST(PstlServiceTimecode, TimecodeToSamples) {
    struct Case {
        const char* text;
        int rate;
        double fps;
        std::int64_t samples;
    };
    // Whole seconds count in full and frames add rate / fps samples: 00:00:01:12 at 24 fps is
    // 48000 + 12 * 2000 = 72000, and 15 frames at 30000/1001 are 15 * 1601.6 = 24024. An
    // unreadable field counts as 0, so "aa" leaves the ten seconds standing, but a wrong number of
    // fields makes the whole result 0. A leading minus carries through to the samples.
    const Case cases[] = {
        {"01:00:00:00", 48000, 25, 3600LL * 48000},
        {"00:00:01:12", 48000, 24, 72000},
        {"01:00:00;00", 48000, 30000.0 / 1001, 3600LL * 48000}, // drop-frame separator
        {"00:00:00;15", 48000, 30000.0 / 1001, 24024},
        {"aa:00:10:00", 48000, 25, 480000},
        {"00:00:10", 48000, 25, 0},
        {"00:00:00:00:00", 48000, 25, 0},
        {"", 48000, 25, 0},
        {"00:00:00:01", 48000, 25, 1920},
        {"-01:00:00:00", 48000, 25, -3600LL * 48000},
        {"99999999999999999:00:00:00", 48000, 25, 0}, // more than a sample count holds
        {"00:00:01:05", 48000, 0, 48000},             // no frame length: frames add nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timecodeToSamples(c.text, c.rate, c.fps), c.samples);
    }
}

TEST(PstlServiceClipOffsets, PositionsAsNumbersOrText) {
    EXPECT_EQ(clipPointPosition(OrderedJson{{"position", "1200"}}), 1200);
    EXPECT_EQ(clipPointPosition(OrderedJson{{"position", 1200}}), 1200);
    EXPECT_EQ(clipPointPosition(OrderedJson{{"position", 1200.9}}), 1200);
    // Fractions are cut toward zero, not rounded down: -3.7 gives -3, as 1200.9 gives 1200.
    EXPECT_EQ(clipPointPosition(OrderedJson{{"position", -3.7}}), -3);
    // The text must be a number to its end; the leading 12 is not taken by itself.
    EXPECT_EQ(clipPointPosition(OrderedJson{{"position", "12x"}}), std::nullopt);
    // A position that is present but null is unreadable, unlike one left out, which counts as 0.
    EXPECT_EQ(clipPointPosition(OrderedJson{{"position", nullptr}}), std::nullopt);
    // A bare value is no point, even though the same text is accepted under "position".
    EXPECT_EQ(clipPointPosition(OrderedJson("1200")), std::nullopt);
    // Answers leave default values out: a point without its position is at 0.
    EXPECT_EQ(clipPointPosition(OrderedJson{{"time_type", "BTType_Samples"}}), 0);
    EXPECT_EQ(clipPointPosition(OrderedJson::object()), 0);
}

} // namespace
} // namespace mirelo
