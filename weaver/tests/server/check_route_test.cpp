// POST /api/aaf/check through a real socket: the report of a real file, and the 400 answers
// for paths that name no AAF.
#include "check/report.hpp"
#include "common/build_paths.hpp"
#include "server/app.hpp"
#include "server/logging.hpp"
#include "server/server.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

namespace weaver::server {
namespace {

// Each test gets its own running server and its own log folder, so the log searches see only lines
// from that test. The server runs on a second thread while the test acts as its client.
class CheckRoute : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", logs_.path().c_str(), 1);
        ::unsetenv(log::filter_variable);
        // The environment has to be ready before logging starts: the state folder decides where
        // weaver.log is written, and a filter inherited from the shell could hide the lines that
        // the tests look for.
        auto guard = log::init_logging();
        ASSERT_TRUE(guard.ok());
        guard_.emplace(std::move(guard).value());
        ServerSettings settings;
        settings.workers = 2;
        server_ = std::make_unique<Server>(settings, [] { return configure_app(AppConfig{}); });
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // number is known only after binding, and it is read before the server thread starts.
        auto bound = server_->bind("127.0.0.1", 0);
        ASSERT_TRUE(bound.ok()) << bound.error().message();
        port_ = server_->local_ports().at(0);
        runner_ = std::async(std::launch::async, [this] { server_->run(false); });
    }
    void TearDown() override {
        if (server_) {
            // The stop has to come before the wait, since the server thread ends only once it is
            // told to. Waiting here keeps the server object alive for as long as that thread uses
            // it.
            server_->stop(StopMode::immediate);
            runner_.wait();
        }
    }

    test::Reply check(const std::string& path) {
        return test::round_trip(port_, test::request("POST", "/api/aaf/check",
                                                     nlohmann::json{{"aaf_path", path}}.dump()));
    }

    // The log once every line written so far has reached the file.
    std::string settled_log() {
        // Log lines reach the file with a delay. A numbered marker is written last, and once it
        // appears the earlier lines are there too; the number keeps a second call from matching an
        // older marker. The loop gives up after 500 waits of 10 ms, about 5 seconds.
        const std::string sentinel = "sentinel " + std::to_string(++sentinels_);
        log::info("weaver::test", sentinel);
        for (int i = 0; i < 500; ++i) {
            auto text = test::read_file(logs_.path() / "weaver.log");
            if (text.find(sentinel) != std::string::npos)
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "log writer did not catch up";
        return {};
    }

    // Members are destroyed in reverse order, so the server goes first, then the log writer, and
    // the folders last.
    test::TempDir logs_;
    test::TempDir files_;
    std::optional<log::WriterGuard> guard_;
    std::unique_ptr<Server> server_;
    std::future<void> runner_;
    std::uint16_t port_ = 0;
    int sentinels_ = 0;
};

// The analysis time differs from run to run. It is removed from a copy so that the rest can be
// compared exactly.
nlohmann::json without_time(nlohmann::json report) {
    report["overall"].erase("analysed_seconds");
    return report;
}

TEST_F(CheckRoute, AnswersTheReportOfARealFile) {
    const auto fixtures = test::aaf_fixtures(3);
    if (fixtures.empty())
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    for (const auto& path : fixtures) {
        SCOPED_TRACE(path);
        auto r = check(path.string());
        ASSERT_EQ(r.status, 200u) << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json");
        const auto report = nlohmann::json::parse(r.body);
        // The JSON library keeps object keys sorted and dumps without spaces, so parsing and
        // dumping gives back the same text only if the body already had that form.
        EXPECT_EQ(report.dump(), r.body) << "not compact or not sorted";
        EXPECT_TRUE(report["overall"]["analysed_seconds"].is_number());
        auto parser = aaf::AafParser::create(path.string());
        ASSERT_TRUE(parser.ok());
        ASSERT_TRUE(parser->parse().ok());
        EXPECT_EQ(without_time(report), without_time(check::build_check_report(*parser, 0)));
    }
    const auto log = settled_log();
    EXPECT_NE(log.find("check requested: " + fixtures.front().string()), std::string::npos);
    EXPECT_NE(log.find("check: parsed "), std::string::npos);
}

// Whatever keeps the file from being checked, the answer is 400 with AAF_INVALID, never 404
// or 500, and it comes without waiting on the file.
TEST_F(CheckRoute, PathsThatNameNoAafAreInvalid) {
    const auto text = files_.path() / "notes.aaf";
    test::write_file(text, "just text, not a compound file\n");
    // Opening a pipe for reading blocks until a writer appears, and none ever does here. A handler
    // that simply opened the path would never answer.
    const auto fifo = files_.path() / "pipe.aaf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto missing = (files_.path() / "no such dir" / "x.aaf").string();
    // An empty path counts as not found. The folder and the pipe do exist, so they fall under the
    // parse failure.
    const struct {
        std::string path;
        std::string message_start;
    } cases[] = {
        {missing, "File not found: " + missing},  {"", "File not found: "},
        {text.string(), "Failed to parse AAF: "}, {files_.path().string(), "Failed to parse AAF: "},
        {fifo.string(), "Failed to parse AAF: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = check(c.path);
        ASSERT_EQ(r.status, 400u) << r.body;
        const auto body = nlohmann::json::parse(r.body);
        EXPECT_EQ(body["error_code"], "AAF_INVALID");
        EXPECT_EQ(body["message"].get<std::string>().rfind(c.message_start, 0), 0u)
            << body["message"];
    }
    const auto log = settled_log();
    EXPECT_NE(log.find("WARN weaver::server::check: check: failed to parse " + text.string()),
              std::string::npos)
        << log;
    // A missing file is answered without the parse warning. Its absence means something only
    // because the log has settled first.
    EXPECT_EQ(log.find("check: failed to parse " + missing), std::string::npos);
}

TEST_F(CheckRoute, BodiesWithoutAPathAreRefused) {
    auto r = test::round_trip(port_, test::request("POST", "/api/aaf/check", "{}"));
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.body.rfind("Json deserialize error: missing field `aaf_path`", 0), 0u) << r.body;
    // In the raw string the escape stays as written, so it is the server's JSON parser that turns
    // it into a NUL inside the path.
    r = test::round_trip(
        port_, test::request("POST", "/api/aaf/check", std::string(R"({"aaf_path":"a\u0000b"})")));
    EXPECT_EQ(r.status, 400u);
}

} // namespace
} // namespace weaver::server
