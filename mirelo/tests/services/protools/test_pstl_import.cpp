// The session import, client and service, against the Pro Tools stand-in (in this process, on a
// free port), which reads the AAFs it imports with the real weaver of the build.

#include "common/build_paths.hpp"
#include "core/operations/multi_aaf/tc_shift.h"
#include "services/protools/pstl_service.h"
#include "services/protools/script_action.h"

#include "aaf_import.h"
#include "pstl_standin_test.h"
#include "standin_session.h"

#include <QCoreApplication>
#include <QCoroTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef WEAVER_PROGRAM
#define WEAVER_PROGRAM "" // no weaver in this build: every import test skips
#endif

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A small fixture whose reading is quick: the status scripts need a file weaver can read.
constexpr auto quickFixture = "LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf";

// Gives nothing both when the build has no weaver and when the file is absent. The caller does the
// skipping, because GTEST_SKIP returns only from the function it stands in.
std::optional<fs::path> fixture(const char* name) {
    const fs::path path = fs::path(AAF_FIXTURES_DIR) / name;
    if (std::string_view(WEAVER_PROGRAM).empty() || !fs::is_regular_file(path))
        return std::nullopt;
    return path;
}

// Names a case of a table after its label.
struct ByLabel {
    // GoogleTest puts this text into the test's name, so labels must be unique within a suite and
    // made of letters and digits: 29.97 is written 2997 in them.
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.label;
    }
};

class PstlImportTest : public test::PstlStandinTest {
protected:
    void SetUp() override {
        callLimit = 60s;
        keepClientLog = true;
        PstlStandinTest::SetUp();
        // Comes after the base SetUp because it needs `standin_` to exist. Tests that want other
        // automation call `configure` again before they import.
        configure(std::make_shared<test::StandinUi>(*standin_));
    }

    // The stand-in's settings with `ui`, the waits between steps and between health-check
    // rounds real.
    PstlService::Settings importSettings(std::shared_ptr<UiAutomation> ui) {
        PstlService::Settings s = standinSettings();
        s.ui = std::move(ui);
        s.pause = {};
        s.roundWait = {};
        return s;
    }
    void configure(std::shared_ptr<UiAutomation> ui) {
        PstlService::Settings s = importSettings(std::move(ui));
        // The watcher for the frame rate alert looks every 10 ms, so that it gets a turn even in
        // an import that ends quickly.
        s.frameRateWatchInterval = 10ms;
        PstlStandinTest::configure(std::move(s));
    }

    void fault(const json& f) {
        control({{"action", "set_fault"}, {"command", "Import"}, {"fault", f}});
    }
    json imports() {
        json out = json::array();
        // The answer is kept in a variable on purpose: looping straight over
        // `control(...)["requests"]` would leave the loop with a reference into a temporary that
        // is already gone. `windows` does the same.
        const json log = control({{"action", "request_log"}});
        for (const auto& r : log["requests"])
            if (r["command"] == "Import")
                out.push_back(r);
        return out;
    }
    std::vector<std::string> windows() {
        std::vector<std::string> names;
        const json now = state();
        for (const auto& w : now["windows"])
            names.push_back(w["name"]);
        return names;
    }
    std::vector<std::string> linesStartingWith(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& l : logLines)
            if (l.starts_with(prefix))
                out.push_back(l);
        return out;
    }
};

// In braces, json reads a list of pairs that begin with a string as an object and other lists as
// an array. A single status therefore still needs its own extra pair of braces, or the list would
// turn into one object.
json statuses(json list) {
    return {{"import_statuses", std::move(list)}};
}

// ---------------------------------------------------------------------------------------------
// Status scripts

struct StatusCase {
    // One scripted stream and what must come of it. `statusLines` are the log lines in the order
    // of the statuses, so they also show that none was dropped or reported twice.
    const char* label;
    json fault;
    std::string failure; // "" for success
    std::vector<std::string> statusLines;
};

class ImportStatusScripts : public PstlImportTest,
                            public ::testing::WithParamInterface<StatusCase> {};

// Runs one scripted stream through the service. The last status decides: earlier ones are only
// logged, and a stream that stops before Completed is a failure even though no error was sent.
TEST_P(ImportStatusScripts, DecideOnTheFinalAnswer) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    const auto& c = GetParam();
    fault(c.fault);
    // Stays empty when the import throws, so a failure and a result can be told apart afterwards.
    std::optional<OrderedJson> result;
    std::string failure;
    try {
        result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    } catch (const std::exception& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure, c.failure);
    if (c.failure.empty()) {
        // Must be an ASSERT: the next check dereferences `result`, which is empty if the import
        // threw.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->dump(), OrderedJson({{"success", true},
                                               {"message", "Session data imported successfully"},
                                               {"session_path", aaf->string()}})
                                      .dump());
    }
    // The prefix also matches the line logged when streaming is unavailable, so an unwanted
    // fallback would show up here as an extra line.
    std::vector<std::string> statusLines = linesStartingWith("[PTSL] Import ");
    EXPECT_EQ(statusLines, c.statusLines);
    // Streamed once; nothing falls back when the stream answered.
    EXPECT_EQ(imports().size(), 1u);
}

// The failure text comes from the error report. In `failedWithMessages` the entries " a ", "", "b"
// and 7 become "a; b": trimmed, with blanks and non-strings left out. A report that is no JSON is
// used as it is, and an empty one gives way to the status name, "Failed". An error beside
// Completed fails the import even when it is marked as a warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportStatusScripts,
    ::testing::Values(
        StatusCase{"progressThenCompleted",
                   statuses({{{"status", "InProgress"}, {"progress", 10}},
                             {{"status", "InProgress"}, {"progress", 60}},
                             {{"status", "Completed"}, {"progress", 100}}}),
                   "",
                   {"[PTSL] Import status InProgress (progress 10%).",
                    "[PTSL] Import status InProgress (progress 60%).",
                    "[PTSL] Import status Completed (progress 100%)."}},
        StatusCase{"waitingThenCompleted",
                   statuses({{{"status", "WaitingForUserInput"}, {"progress", 20}},
                             {{"status", "Completed"}, {"progress", 100}}}),
                   "",
                   {"[PTSL] Import waiting for user input (progress 20%) \u2014 continuing to "
                    "listen.",
                    "[PTSL] Import status Completed (progress 100%)."}},
        StatusCase{"completedWithOnlyAWarning",
                   {{"import_statuses", {{{"status", "Completed"}, {"progress", 100}}}},
                    {"error", {{"type", "PT_Info"}, {"message", " late "}, {"is_warning", true}}}},
                   "Import session data failed: late",
                   {"[PTSL] Import status Completed (progress 100%)."}},
        StatusCase{"failedWithAReportThatIsNoJson",
                   statuses({{{"status", "InProgress"}, {"progress", 5}},
                             {{"status", "Failed"}, {"progress", 5}, {"error_text", "disk full"}}}),
                   "Import session data failed: disk full",
                   {"[PTSL] Import status InProgress (progress 5%).",
                    "[PTSL] Import status Failed (progress 5%)."}},
        StatusCase{"failedWithAnEmptyReport",
                   statuses({{{"status", "Failed"}, {"progress", 0}, {"error_text", ""}}}),
                   "Import session data failed: Failed",
                   {"[PTSL] Import status Failed (progress 0%)."}},
        StatusCase{"failedWithMessages",
                   statuses({{{"status", "FailedWithBadErrorResponse"},
                              {"progress", 0},
                              {"error_text", R"({"errors":[{"command_error_message":" a "},)"
                                             R"({"command_error_message":""},)"
                                             R"({"command_error_message":"b"},)"
                                             R"({"command_error_message":7}]})"}}}),
                   "Import session data failed: a; b",
                   {"[PTSL] Import status FailedWithBadErrorResponse (progress 0%)."}},
        StatusCase{"streamEndsAfterInProgress",
                   statuses({{{"status", "InProgress"}, {"progress", 40}}}),
                   "Import session data failed: InProgress",
                   {"[PTSL] Import status InProgress (progress 40%)."}},
        StatusCase{"streamEndsWhileWaiting",
                   statuses({{{"status", "Queued"}, {"progress", 0}},
                             {{"status", "WaitingForUserInput"}, {"progress", 0}}}),
                   "Import session data failed: WaitingForUserInput",
                   {"[PTSL] Import status Queued (progress 0%).",
                    "[PTSL] Import waiting for user input (progress 0%) \u2014 continuing to "
                    "listen."}}),
    ByLabel());

// A body that parses but is an array cannot be handed on as the answer object, so it is kept as
// text under `raw_response` with a message of its own. The import still counts as a success.
TEST_F(PstlImportTest, ABodyThatIsNoObjectComesBackRaw) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    fault(statuses({{{"status", "Completed"}, {"progress", 100}, {"body_text", "[1,2]"}}}));
    auto result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    EXPECT_EQ(result.dump(),
              OrderedJson({{"success", true},
                           {"message", "Session data imported successfully (no response data)"},
                           {"session_path", aaf->string()},
                           {"raw_response", "[1,2]"}})
                  .dump());

    fault(statuses(
        {{{"status", "Completed"}, {"progress", 100}, {"body_text", R"({"b":1,"a":2})"}}}));
    result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    // The key b stays before a. Ordinary json sorts its keys and would give a before b, so the
    // answer has to stay in the ordered type all the way.
    EXPECT_EQ(result.dump(), R"({"b":1,"a":2})"); // as Pro Tools sent it
}

TEST_F(PstlImportTest, WithoutStreamingOnePlainImportFollows) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // Only the streaming form of the request is refused, with gRPC status 12 (unimplemented). That
    // is an answer about the method and not about the import, so sending the request once more in
    // plain form cannot import twice.
    fault({{"unimplemented_streaming", true}});
    auto result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    EXPECT_EQ(result["message"], "Session data imported successfully");
    const json sent = imports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0]["streaming"]);
    EXPECT_FALSE(sent[1]["streaming"]);
    // The fallback repeats the request unchanged; building it anew with other options would import
    // something else.
    EXPECT_EQ(sent[0]["body"], sent[1]["body"]);
    EXPECT_TRUE(
        loggedLine("[PTSL] Import streaming unavailable (PTSL call failed (gRPC status 12): "
                   "streaming requests are not supported); falling back to unary "
                   "sendGrpcRequest."));

    // A failed plain answer fails.
    control({{"action", "clear_request_log"}});
    fault({{"unimplemented_streaming", true},
           {"import_statuses", {{{"status", "Failed"}, {"progress", 0}, {"error_text", "no"}}}}});
    EXPECT_EQ(test::failureOf(pstl->importSessionData(aaf->string(), SessionData{})),
              "Import session data failed: no");
    // Two requests again, the refused stream and the plain one: a failure of the plain import is
    // final and is not retried.
    EXPECT_EQ(imports().size(), 2u);
}

// A plain answer that Pro Tools has only queued (no status on the wire) is no import yet: its
// task is followed until it ends.
TEST_F(PstlImportTest, AQueuedPlainImportIsFollowedUntilItsTaskEnds) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    keepClientLog = true;
    // Counted before the import, so that the later check shows that this import added tracks.
    const std::size_t before = state()["session"]["tracks"].size();
    // The plain request returns while the import is still under way. Taking that answer for the
    // end would report success before any track has landed.
    fault({{"unimplemented_streaming", true}, {"queued", true}});
    auto result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    EXPECT_EQ(result["message"], "Session data imported successfully");
    const json log = control({{"action", "request_log"}})["requests"];
    // One GetTaskStatus for each status line below: 0%, 50% and 100%. Polling stops with
    // Completed.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const json& r) { return r["command"] == "GetTaskStatus"; }),
              3);
    EXPECT_GT(state()["session"]["tracks"].size(), before); // landed by the last step
    EXPECT_EQ(linesStartingWith("[PTSL] Import task status "),
              (std::vector<std::string>{"[PTSL] Import task status InProgress (progress 0%).",
                                        "[PTSL] Import task status InProgress (progress 50%).",
                                        "[PTSL] Import task status Completed (progress 100%)."}));

    // With statuses of its own the task fails on the second poll, and the text of its report
    // reaches the caller just as it does from a stream.
    fault({{"unimplemented_streaming", true},
           {"queued", true},
           {"import_statuses",
            {{{"status", "InProgress"}, {"progress", 30}},
             {{"status", "Failed"}, {"progress", 30}, {"error_text", "no"}}}}});
    EXPECT_EQ(test::failureOf(pstl->importSessionData(aaf->string(), SessionData{})),
              "Import session data failed: no");
}

TEST_F(PstlImportTest, ASilentStreamIsGivenUpWithoutAFallback) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // Connecting comes first, under the usual limit. With 200 ms already in force, a slow
    // registration could fail the test before any import was sent.
    test::wait(pstl->startConnection());
    callLimit = 200ms; // stands for the five minutes
    fault({{"no_answer", true}});
    // The text names five minutes whatever limit is set, so it does not change with `callLimit`.
    EXPECT_EQ(test::failureOf(pstl->importSessionData(aaf->string(), SessionData{})),
              "PTSL Import stream inactive for 5 minutes");
    // Silence does not say that the import was refused. Pro Tools may have begun it, and a plain
    // request on top could import the file twice, so there is no fallback as there is for status
    // 12.
    EXPECT_EQ(imports().size(), 1u);
    EXPECT_TRUE(linesStartingWith("[PTSL] Import streaming unavailable").empty());
}

TEST_F(PstlImportTest, NothingIsSentBeforeRegistration) {
    PtslClientOptions options;
    options.port = standin_->port();
    // A bare client that knows the port but has never registered. The path need not exist, since
    // the call has to fail before anything goes out, which the empty request log confirms.
    PtslClient client(options);
    EXPECT_EQ(test::failureOf(client.importSessionData("MT_MatchTracks", "/x.aaf")),
              ptslNotConnected);
    EXPECT_TRUE(imports().empty());
}

// ---------------------------------------------------------------------------------------------
// Request bodies

// The body as Pro Tools documents it, written out here key by key.
std::string expectedBody(const std::string& path, const std::string& match,
                         const std::string& audio, const std::string& handle,
                         const std::string& video, const std::string& playlist, bool clipGain,
                         bool volume, const std::string& units, const std::string& start,
                         bool adjust) {
    // Returns a std::string, not a literal, so that the pieces can be joined with `+`.
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    // Put together as text so that the order of keys and the form of values are compared as well:
    // `handle` arrives as a string but stands without quotes, as a number. The values are inserted
    // unescaped, so a path with a quote or a backslash would not match.
    return R"({"session_path":")" + path + R"(","import_type":"Session","session_data":{)" +
           R"("audio_options":")" + audio + R"(","audio_handle_size":)" + handle +
           R"(,"video_options":")" + video + R"(","match_options":")" + match +
           R"(","playlist_options":")" + playlist + R"(","track_data_to_import":{"clip_gain":)" +
           flag(clipGain) + R"(,"clips_and_media":true,"volume_automation":)" + flag(volume) +
           R"(},"timecode_mapping_units":")" + units + R"(","timecode_mapping_start_time":")" +
           start + R"(","adjust_session_start_time_to_match_source":)" + flag(adjust) + "}}";
}

TEST_F(PstlImportTest, TheClientsDefaultsGoOutInOrder) {
    // Calls the client directly, past the service. Its defaults are not those of SessionData: here
    // video is copied, playlists are not imported and timecode is relative, while the service's
    // default body links video, replaces playlists and keeps absolute timecode.
    auto client = test::wait(pstl->startConnection());
    const std::string path = (dir_.path() / "none.aaf").string();
    // The file does not exist, so the import must fail. The request is logged all the same, and
    // its body is what this test is after.
    EXPECT_NE(test::failureOf(client->importSessionData("MT_ImportAsNewTrack", path)), "");
    EXPECT_EQ(imports().back()["body"].get<std::string>(),
              R"({"session_path":")" + path +
                  R"(","import_type":"Session","session_data":{"audio_options":)"
                  R"("CopyFromSourceAudio","audio_handle_size":1000,"video_options":)"
                  R"("CopyFromSourceVideo","match_options":"MT_ImportAsNewTrack",)"
                  R"("playlist_options":"DoNotImport","track_data_to_import":{"clip_gain":false,)"
                  R"("clips_and_media":true,"volume_automation":false},)"
                  R"("timecode_mapping_units":"MaintainRelativeTimeCodeValues",)"
                  R"("timecode_mapping_start_time":"01:00:00:00",)"
                  R"("adjust_session_start_time_to_match_source":false}})");
}

// `changes` is what the caller sets, the strings and flags below are what must be sent. As those
// default to the body of unchanged options, a case names just its change and the effect.
// Designated initializers have to follow the order of the members, so new ones must be placed with
// care.
struct BodyCase {
    const char* label;
    SessionDataChanges changes = {};
    // What differs from the body of the default options.
    std::string audio = "CopyFromSourceAudio";
    std::string handle = "1000";
    std::string video = "LinkToSourceVideo";
    std::string playlist = "ImportReplaceExistingPlaylists";
    bool clipGain = false;
    bool volume = false;
    std::string units = "MaintainAbsoluteTimeCodeValues";
    std::string start = "01:00:00:00";
    bool adjust = false;
};

class ImportBodies : public PstlImportTest, public ::testing::WithParamInterface<BodyCase> {};

// Needs neither fixture nor weaver, and so never skips: the path is missing on purpose and the
// request is judged, not the import.
TEST_P(ImportBodies, EachOptionGoesOutByItsPtslName) {
    const auto& c = GetParam();
    const std::string path = (dir_.path() / "none.aaf").string();
    const std::string failure =
        test::failureOf(pstl->importSessionData(path, SessionData{}.copyWith(c.changes)));
    EXPECT_TRUE(failure.starts_with("Import session data failed: Not a file")) << failure;
    EXPECT_EQ(imports().back()["body"].get<std::string>(),
              expectedBody(path, "MT_MatchTracks", c.audio, c.handle, c.video, c.playlist,
                           c.clipGain, c.volume, c.units, c.start, c.adjust));
    // A failed import answers no missing-files dialog.
    const auto actions = uiActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "skipMissingFiles"), 0);
}

// Some cases guard against shortcuts. `noHandles` sends 0 as a real size instead of falling back
// to 1000. `targetSentWhateverTheMapping` sends the start time although the mapping stays
// absolute. `pageOnlyOptionsAreNotSent` sets three options and still expects the default body.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportBodies,
    ::testing::Values(
        BodyCase{.label = "defaults"},
        BodyCase{.label = "linkAudio",
                 .changes = {.audioMediaOption = AudioMediaOption::linkToSource},
                 .audio = "LinkToSourceAudio"},
        BodyCase{.label = "consolidateAudio",
                 .changes = {.audioMediaOption = AudioMediaOption::consolidateFromSource},
                 .audio = "ConsolidateFromSourceAudio"},
        BodyCase{.label = "forceAudio",
                 .changes = {.audioMediaOption = AudioMediaOption::forseToTargetSession},
                 .audio = "ForceToTargetSessionFormat"},
        BodyCase{.label = "copyVideo",
                 .changes = {.videoMediaOption = VideoMediaOption::copyFromSource},
                 .video = "CopyFromSourceVideo"},
        BodyCase{.label = "offlineVideo",
                 .changes = {.videoMediaOption = VideoMediaOption::importAsOfflineSatellite},
                 .video = "ImportAsOfflineSatelliteMedia"},
        BodyCase{.label = "overlayPlaylists",
                 .changes = {.mainPlaylistOption = MainPlaylistOption::overlayNewOnExisting},
                 .playlist = "ImportOverlayNewOnExistingPlaylists"},
        BodyCase{.label = "noPlaylists",
                 .changes = {.mainPlaylistOption = MainPlaylistOption::doNotImport},
                 .playlist = "DoNotImport"},
        BodyCase{.label = "relativeTimecode",
                 .changes = {.timecodeMapping = TimecodeMappingOption::maintainRelative},
                 .units = "MaintainRelativeTimeCodeValues"},
        BodyCase{.label = "mappedStart",
                 .changes = {.timecodeMapping = TimecodeMappingOption::mapStartTimecode,
                             .timecodeMapTarget = QStringLiteral("00:59:50:00")},
                 .units = "MapStartTimeCodeTo",
                 .start = "00:59:50:00"},
        BodyCase{.label = "targetSentWhateverTheMapping",
                 .changes = {.timecodeMapTarget = QStringLiteral("02:00:00:00")},
                 .start = "02:00:00:00"},
        BodyCase{.label = "noHandles", .changes = {.handleSize = 0}, .handle = "0"},
        BodyCase{.label = "flags",
                 .changes = {.importClipGain = true,
                             .importVolumeAutomation = true,
                             .adjustSessionStartToMatchSource = true},
                 .clipGain = true,
                 .volume = true,
                 .adjust = true},
        BodyCase{.label = "pageOnlyOptionsAreNotSent",
                 .changes = {.trackRoutings = TrackRoutings{{QStringLiteral("A"), QString()}},
                             .importRenderedAudioEffects = true,
                             .onlyIncludeClipsOnTimeline = true}}),
    ByLabel());

// ---------------------------------------------------------------------------------------------
// Dialogs

TEST_F(PstlImportTest, TheFrameRateAlertIsDismissedWhileTheImportWaits) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    fault({{"frame_rate_alert", true}});
    auto result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    EXPECT_EQ(result["success"], true);
    // Shows that the stream did stop for the alert, so the dismissal below was needed.
    EXPECT_FALSE(linesStartingWith("[PTSL] Import waiting for user input").empty());
    const auto actions = uiActions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "dismissFrameRateAlert"), actions.end());
    EXPECT_EQ(windows(), std::vector<std::string>{});
    EXPECT_FALSE(tracks().empty());
}

TEST_F(PstlImportTest, MissingFilesAreSkippedOnlyAfterASuccessfulImport) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    fault({{"missing_files", true}});
    test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    // Being the last action places it after the import: nothing else is done to the user interface
    // once the missing files are skipped.
    EXPECT_EQ(uiActions().back(), "skipMissingFiles");
    EXPECT_EQ(windows(), std::vector<std::string>{});

    // Without this the skip from the first half would still be counted below.
    control({{"action", "clear_request_log"}});
    fault(
        {{"missing_files", true}, {"import_statuses", {{{"status", "Failed"}, {"progress", 0}}}}});
    EXPECT_EQ(test::failureOf(pstl->importSessionData(aaf->string(), SessionData{})),
              "Import session data failed: The import failed.");
    const auto actions = uiActions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "skipMissingFiles"), 0);
}

// Automation whose dialog scripts fail, as when System Events refuses.
class FailingUi final : public UiAutomation {
public:
    // An empty run, without an exception: only the two dialog actions below fail.
    QCoro::Task<ScriptRun> runAppleScript(std::string, std::vector<std::string>,
                                          std::chrono::milliseconds) override {
        co_return ScriptRun{};
    }
    QCoro::Task<void> dismissAutomationMismatch() override { co_return; }
    QCoro::Task<void> prepareProTools() override { co_return; }
    QCoro::Task<void> deleteTrack() override { co_return; }
    QCoro::Task<void> skipMissingFiles() override {
        // Counted before the throw, so that `skips` tells of attempts and not of successes.
        ++skips;
        throw std::runtime_error("System Events refused");
        // Never reached, but it is what makes the function a coroutine. The exception is thereby
        // stored in the task and comes out where the caller awaits it, as it would from a real
        // script.
        co_return;
    }
    QCoro::Task<std::string> dismissFrameRateAlert() override {
        ++dismissals;
        throw std::runtime_error("no assistive access");
        co_return "";
    }
    QCoro::Task<void> tabToNextClipBoundary() override { co_return; }
    QCoro::Task<void> closeVideoWindow() override { co_return; }
    QCoro::Task<void> closeColorPaletteProTools() override { co_return; }
    QCoro::Task<void> colorTrackProTools(int, int) override { co_return; }
    QCoro::Task<void> setTrackHeight(int) override { co_return; }
    QCoro::Task<void> duplicateTrack(int) override { co_return; }

    int skips = 0;
    int dismissals = 0;
};

TEST_F(PstlImportTest, FailingDialogScriptsNeverFailTheImport) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // The test keeps its own pointer beside the service's, to read the counters afterwards.
    auto ui = std::make_shared<FailingUi>();
    configure(ui);
    auto result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    EXPECT_EQ(result["success"], true);
    // The number of attempts depends on how many 10 ms rounds fit into the import, so just a lower
    // bound holds. The skip is a single step after the import and is counted exactly. Both are
    // tried although no dialog was scripted.
    EXPECT_GE(ui->dismissals, 1);
    EXPECT_EQ(ui->skips, 1);
    EXPECT_TRUE(
        loggedLine("[FrameRateWatcher] dismiss attempt failed (continuing): no assistive access"));
    EXPECT_TRUE(loggedLine("skipMissingFiles failed (continuing): System Events refused"));
}

TEST_F(PstlImportTest, TheWatcherStopsAtItsDeadline) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    auto ui = std::make_shared<FailingUi>();
    // A deadline already passed: the alert is left to the user, who closes it later.
    callLimit.reset();
    PstlService::Settings shortened = importSettings(ui);
    // With no time to watch, the watcher must end before its first attempt, which the zero count
    // at the end of the test checks.
    shortened.frameRateWatchDeadline = 0ms;
    PstlStandinTest::configure(std::move(shortened));
    fault({{"frame_rate_alert", true}});
    // The stream waits on the alert, which nobody answers until the user closes it.
    auto userClosesTheAlert = [](standin::Standin* proTools) -> QCoro::Task<bool> {
        // Any open window counts, since the alert is the only one this fault brings up. The
        // pointer is copied, and the lambda lives in the coroutine, so it stays valid across the
        // sleeps.
        auto alertShown = [proTools] {
            return !proTools->control({{"action", "state"}})["windows"].empty();
        };
        // Sleeping by co_await hands control back to the event loop, where the import goes on. A
        // blocking sleep would hold up the very import that is to open the alert.
        while (!alertShown())
            co_await QCoro::sleepFor(5ms);
        // Leaves time for a watcher that wrongly kept running to close the alert; `stillOpen`
        // would then be false.
        co_await QCoro::sleepFor(50ms);
        const bool stillOpen = alertShown();
        proTools->control({{"action", "close_window"}, {"name", "Alert"}});
        co_return stillOpen;
    };
    // `path` is taken by value so that the coroutine owns its copy: a reference could outlive the
    // string it was given.
    auto both = [this](std::string path, QCoro::Task<bool> user) -> QCoro::Task<bool> {
        // QCoro tasks start when they are called, so the import is already running while the next
        // line waits for the user. Awaiting it last lets a failure of the import come out in the
        // test.
        QCoro::Task<OrderedJson> importing = pstl->importSessionData(path, SessionData{});
        const bool leftOpen = co_await std::move(user);
        co_await std::move(importing);
        co_return leftOpen;
    };
    EXPECT_TRUE(test::wait(both(aaf->string(), userClosesTheAlert(standin_.get()))));
    EXPECT_EQ(ui->dismissals, 0);
}

// The same dialogs answered by the application's own scripts: osascript and the other macOS
// command stand-ins first on PATH, reaching the stand-in through its run file.
class ScriptedImportTest : public PstlImportTest {
protected:
    void SetUp() override {
        PstlImportTest::SetUp();
        // The command stand-ins talk to the stand-in over its control port.
        standin::Config config =
            test::standinReachedByRunFile(dir_.path(), dir_.path() / "protools.json");
        config.weaver = WEAVER_PROGRAM;
        client_.reset();
        standin_ = std::make_unique<standin::Standin>(config);
        client_ = std::make_unique<standin::test::Client>(standin_->port());
        ok(client_->call(ptsl::CreateSession,
                         standin::test::create_session_body("Scripted", dir_.path())));

        if (const char* path = std::getenv("PATH"))
            savedPath_ = path;
        ::setenv("PATH", (std::string(MACOS_STANDINS_DIR) + ":" + savedPath_).c_str(), 1);
        ::setenv("PT_STANDIN_RUNFILE", config.runfile.c_str(), 1);
        ::setenv("MACOS_STANDIN_LOG", (dir_.path() / "calls.jsonl").c_str(), 1);
        // The scripts pause for 5 ms whatever length they ask for, which shortens the test but
        // still lets the event loop run between the steps. What they print joins the service's log
        // lines.
        ScriptAction::Settings scripts;
        scripts.pause = [](std::chrono::milliseconds) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(5ms);
        };
        scripts.print = [this](std::string_view line) { logLines.emplace_back(line); };
        configure(std::make_shared<ScriptAction>(std::move(scripts)));
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("PT_STANDIN_RUNFILE");
        ::unsetenv("MACOS_STANDIN_LOG");
        PstlImportTest::TearDown();
    }
    // The first comment line of every script osascript was given: the action it names.
    std::vector<std::string> scriptActions() const {
        std::vector<std::string> actions;
        std::ifstream in(dir_.path() / "calls.jsonl");
        for (std::string line; std::getline(in, line);) {
            const json call = json::parse(line);
            if (call["command"] != "osascript")
                continue;
            // The script is one argument among others, recognised by the AppleScript comment it
            // opens with. At most one action is taken per call, hence the break.
            for (const auto& arg : call["args"]) {
                const std::string text = arg.get<std::string>();
                if (text.starts_with("-- ")) {
                    // For "-- skipMissingFiles" followed by a line break, the break is at 19, and
                    // 19 - 3 = 16 characters from position 3 are the name. Without a line break
                    // the count becomes huge and substr takes the rest of the text.
                    actions.push_back(text.substr(3, text.find('\n') - 3));
                    break;
                }
            }
        }
        return actions;
    }

private:
    std::string savedPath_;
};

TEST_F(ScriptedImportTest, TheAlertHalfWayAndMissingFilesAfterwardAreAnsweredByScripts) {
    const auto aaf = fixture(quickFixture);
    if (!aaf)
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // Both dialogs in one import, at different moments: the alert blocks the stream, the missing
    // files come up once it has finished. Either one left unanswered would remain in `windows`.
    fault({{"frame_rate_alert", true}, {"missing_files", true}});
    auto result = test::wait(pstl->importSessionData(aaf->string(), SessionData{}));
    EXPECT_EQ(result["success"], true);
    EXPECT_FALSE(linesStartingWith("[PTSL] Import waiting for user input").empty());
    EXPECT_EQ(windows(), std::vector<std::string>{});
    const auto actions = scriptActions();
    EXPECT_NE(std::find(actions.begin(), actions.end(), "dismissFrameRateAlert"), actions.end());
    // Has to stop the test here, as `back` on an empty vector is undefined.
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back(), "skipMissingFiles");
    EXPECT_FALSE(tracks().empty());
}

// ---------------------------------------------------------------------------------------------
// Where a real AAF lands

struct PlacementCase {
    const char* label;
    const char* file;
    SessionDataChanges changes;
    // Where the AAF's start lands, from the AAF's own start timecode and rate.
    std::function<std::int64_t(const json& sessionInfo)> origin;
};

class ImportPlacement : public PstlImportTest,
                        public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(ImportPlacement, ClipsLandWhereTheOptionsPlaceThem) {
    const auto& c = GetParam();
    const auto aaf = fixture(c.file);
    if (!aaf)
        GTEST_SKIP() << "no " << c.file << " at " << AAF_FIXTURES_DIR;
    const SessionData options = SessionData{}.copyWith(c.changes);
    auto result = test::wait(pstl->importSessionData(aaf->string(), options));
    EXPECT_EQ(result["success"], true);

    const json parsed = standin::run_weaver(WEAVER_PROGRAM, *aaf, 60s);
    const json& info = parsed["session_info"];
    const double rate = info["sample_rate"].get<double>();
    const std::int64_t origin = c.origin(info);
    std::size_t clips = 0;
    for (const auto& aafTrack : parsed["tracks"]) {
        if (aafTrack["track_type"] != "audio")
            continue;
        const std::string name = aafTrack["track_name"];
        SCOPED_TRACE(name);
        // Start, end and name, in samples of the session. Tuples sort and compare by all three, so
        // a clip of the wrong length fails as well as a misplaced one.
        std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> expected, landed;
        for (const auto& clip : aafTrack["clips"]) {
            // From the AAF's sample rate to 48 kHz: at 44100, position 44100 becomes 48000.
            // Rounding goes to the nearest sample, since truncation could shift a clip by one.
            const auto start =
                std::llround(clip["timeline_start_samples"].get<double>() * 48000 / rate);
            // Length is rounded by itself and the end is start plus length. Rounding the end
            // position instead could differ by a sample.
            const auto length = std::llround(clip["duration_samples"].get<double>() * 48000 / rate);
            // A clip without length, or one that rounds to none, is not expected on the timeline.
            if (length > 0)
                expected.emplace_back(origin + start, origin + start + length,
                                      clip["clip_name"].get<std::string>());
        }
        const json landedTrack = track(name);
        // A clip on a track of several channels is listed once for each, so only channel 1 is
        // compared with the AAF's single entry.
        for (const auto& clip : landedTrack["clips"])
            if (clip["channel"] == 1)
                landed.emplace_back(clip["start"].get<std::int64_t>(),
                                    clip["end"].get<std::int64_t>(),
                                    clip["name"].get<std::string>());
        // The order in which clips are listed is no part of the promise, so both sides are sorted
        // first.
        std::sort(expected.begin(), expected.end());
        std::sort(landed.begin(), landed.end());
        EXPECT_EQ(landed, expected);
        clips += expected.size();
    }
    // Without this, an AAF whose audio tracks yielded no clips would pass by comparing empty
    // lists.
    EXPECT_GT(clips, 0u);
}

// The AAF keeps its own timecode (01:00:00:00) in a session that starts at midnight: the label
// read at the AAF's own rate, in real time (at 29.97 an hour of labels lasts 3603.6 s).
std::int64_t aafStart(const json& aaf) {
    // An AAF that gives no start timecode counts as starting at zero.
    const auto start =
        Timecode::tryParse(QString::fromStdString(aaf.value("timecode_start", "00:00:00:00")));
    // ASSERT cannot be used in a function that returns a value, so a failed parse is recorded here
    // and the 0 below keeps the null from being read.
    EXPECT_TRUE(start);
    // For 01:00:00:00 at 24 fps this is 3600 s × 48000 = 172,800,000 samples; at 29.97 it is
    // 3603.6 s × 48000 = 172,972,800. Taking the label for plain clock time would put the second
    // 3.6 s too early.
    return start
               ? std::llround(tcRealSeconds(*start, false, aaf.value("timeline_fps", 25.0)) * 48000)
               : 0;
}

// The AAF's start goes to the mapped timecode, counted at the session's 25 fps.
std::int64_t tenMinutesTwelveFrames(const json&) {
    // 28,800,000 samples for the ten minutes and 12 × 1920 = 23,040 for the frames make
    // 28,823,040. The AAF's own start and rate play no part, so the argument is ignored.
    return 600 * 48000 + 12 * 48000 / 25;
}

// The target is the timecode that `tenMinutesTwelveFrames` counts out; the two have to be changed
// together.
const SessionDataChanges mappedStart{.timecodeMapping = TimecodeMappingOption::mapStartTimecode,
                                     .timecodeMapTarget = QStringLiteral("00:10:00:12")};

// Both AAFs run with both mappings, and neither of their rates is the session's 25 fps. Mapped,
// they share one origin; by default each start follows its own rate, so a mix-up of the two rates
// shows in at least one case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportPlacement,
    ::testing::Values(
        PlacementCase{"defaultOptions24fps", "LibAAF/test/aaf/DR_Audio_Levels.aaf", {}, aafStart},
        PlacementCase{"startMapped24fps", "LibAAF/test/aaf/DR_Audio_Levels.aaf", mappedStart,
                      tenMinutesTwelveFrames},
        PlacementCase{"defaultOptions2997fps", "LibAAF/test/aaf/MC_Fades.aaf", {}, aafStart},
        PlacementCase{"startMapped2997fps", "LibAAF/test/aaf/MC_Fades.aaf", mappedStart,
                      tenMinutesTwelveFrames}),
    ByLabel());

} // namespace
} // namespace mirelo
