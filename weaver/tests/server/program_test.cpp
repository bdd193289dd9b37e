// The weaver program as a child process: exit statuses, standard output and error, the parse
// command's output, the banner, bind failures and stopping.
#include "aaf/parser.hpp"
#include "error.hpp"
#include "server/program.hpp"
#include "support.hpp"
#include "json/session_json.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace weaver {
namespace {

using test::Child;
using test::ChildResult;
using test::TempDir;

class WeaverProgram : public ::testing::Test {
protected:
    ChildResult run(const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) {
        env.try_emplace("XDG_STATE_HOME", state_.path.string());
        env.try_emplace("NO_COLOR", "1");
        Child child(args, env, out_.path);
        return child.wait();
    }
    TempDir state_;
    TempDir out_;
    TempDir work_;
};

TEST_F(WeaverProgram, ExitStatusesOfTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* in_stdout;
        const char* in_stderr;
    };
    const Case cases[] = {
        {{"--help"}, 0, "REZ Udizoredu RIZ Server", ""},
        {{"help", "parse"}, 0, "Usage: weaver parse", ""},
        {{"parse", "--help"}, 0, "Usage: weaver parse", ""},
        {{"serve", "--port", "6000"}, 2, "", "unexpected argument '--port' found"},
        {{"--port", "70000"}, 2, "", "70000 is not in 0..=65535"},
        {{"--port", "abc"}, 2, "", "invalid value 'abc'"},
        {{"parse"}, 2, "", "<AAF_PATH>"},
        {{"parse", "/no/such.aaf"}, 1, "", "Error: AAF file not found: /no/such.aaf\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.in_stdout), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.in_stderr), std::string::npos) << r.err;
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(WeaverErrorReport, CausedByList) {
    EXPECT_EQ(error_report(Error("top")), "Error: top\n");
    EXPECT_EQ(error_report(Error("inner").context("top")), "Error: top\n\nCaused by:\n    inner\n");
    EXPECT_EQ(error_report(Error("root").context("middle").context("top")),
              "Error: top\n\nCaused by:\n        0: middle\n        1: root\n");
}

nlohmann::json masked(nlohmann::json doc) {
    if (doc.contains("session_info") && doc["session_info"].contains("extraction_date"))
        doc["session_info"]["extraction_date"] = "masked";
    return doc;
}

TEST_F(WeaverProgram, ParsePrintsOrWritesTheDescription) {
    auto fixtures = test::aaf_fixtures(2);
    if (fixtures.empty())
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    for (const auto& path : fixtures) {
        SCOPED_TRACE(path);
        auto parser = aaf::AafParser::create(path.string());
        ASSERT_TRUE(parser.ok());
        ASSERT_TRUE(parser->parse().ok());
        auto expected = masked(build_session_json(*parser, nullptr, nullptr));

        auto printed = run({"parse", path.string()});
        ASSERT_EQ(printed.status, 0) << printed.err;
        ASSERT_EQ(printed.out.rfind("AAF file parsed in ", 0), 0u) << printed.out;
        auto first_nl = printed.out.find('\n');
        auto json_text = printed.out.substr(first_nl + 1);
        ASSERT_FALSE(json_text.empty());
        EXPECT_EQ(json_text.back(), '\n');
        auto doc = nlohmann::json::parse(json_text);
        EXPECT_EQ(doc.dump(2) + "\n", json_text) << "not indented by two spaces";
        EXPECT_EQ(masked(doc), expected);

        const auto out_file = work_.path / "out.json";
        test::write_file(out_file, std::string(100000, 'x')); // an existing file is truncated
        auto written = run({"parse", "--json", out_file.string(), path.string()});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_NE(written.out.find("\nJSON written to " + out_file.string() + "\n"),
                  std::string::npos);
        auto file_text = test::read_file(out_file);
        ASSERT_FALSE(file_text.empty());
        EXPECT_NE(file_text.back(), '\n') << "a newline was added to the file";
        auto file_doc = nlohmann::json::parse(file_text);
        EXPECT_EQ(file_doc.dump(2), file_text);
        EXPECT_EQ(masked(file_doc), expected);
    }
    auto no_folder = work_.path / "missing" / "out.json";
    auto failed = run({"parse", "--json", no_folder.string(), fixtures[0].string()});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("Error: No such file or directory (os error 2)"), std::string::npos)
        << failed.err;
    EXPECT_EQ(failed.out.find("JSON written"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(no_folder));
}

TEST_F(WeaverProgram, ParseFailsWithTheCauseOfEachBadFile) {
    auto fixtures = test::aaf_fixtures(1);
    if (fixtures.empty())
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    const auto text_file = work_.path / "notes.aaf";
    test::write_file(text_file, "not a compound file");
    const auto truncated = work_.path / "truncated.aaf";
    test::write_file(truncated, test::read_file(fixtures[0]).substr(0, 20000));
    const std::pair<std::string, std::string> cases[] = {
        {(work_.path / "missing.aaf").string(), "Error: AAF file not found: " + (work_.path / "missing.aaf").string() + "\n"},
        {text_file.string(), "Error: Failed to open AAF: " + text_file.string() +
                                 "\n\nCaused by:\n        0: Not a valid CFB/AAF file\n        1: Invalid CFB file "
                                 "(19 bytes is too small)\n"},
        {truncated.string(), "Error: Failed to open AAF: " + truncated.string() +
                                 "\n\nCaused by:\n        0: Not a valid CFB/AAF file\n"},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path);
        auto r = run({"parse", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(error, 0), 0u) << r.err;
    }
}

TEST_F(WeaverProgram, ALogFileThatCannotBeOpenedStopsStartUp) {
    auto r = run({"parse", "/no/such.aaf"},
                 {{"XDG_STATE_HOME", "/dev/null/state"}, {"HOME", "/dev/null"}});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 1);
    EXPECT_NE(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("log file"), std::string::npos) << r.err;
}

TEST_F(WeaverProgram, LogLinesOfTheRunReachTheFile) {
    auto r = run({"parse", "/no/such.aaf"}, {{"WEAVER_LOG", "trace"}});
    EXPECT_EQ(r.status, 1);
    // The file exists and is appended to on every run.
    auto log = state_.path / "weaver.log";
    ASSERT_TRUE(std::filesystem::exists(log));
    test::write_file(log, "kept\n");
    (void)run({"--help"});
    EXPECT_EQ(test::read_file(log).rfind("kept\n", 0), 0u);
}

const std::string banner_head = "REZ Udizoredu RIZ Server\n   Listening on http://";
const std::string banner_tail =
    "\n\nAvailable endpoints:\n"
    "   GET  /health - Health check\n"
    "   POST /api/aaf/info - Get AAF session info\n"
    "   POST /api/aaf/extract - Extract essence and return JSON\n"
    "   POST /api/aaf/extract-and-download - Extract and download as ZIP\n"
    "   POST /api/aaf/tracks - Get track list\n";

// Waits until the child answers /health on the port.
bool answers(std::uint16_t port) {
    for (int i = 0; i < 500; ++i) {
        try {
            if (test::round_trip(port, test::request("GET", "/health", {}, {})).status == 200)
                return true;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(WeaverProgram, ServeBannerSigtermAndAPortInUse) {
    const auto port = test::free_port();
    std::map<std::string, std::string> env = {{"XDG_STATE_HOME", state_.path.string()},
                                              {"NO_COLOR", "1"}};
    TempDir first_out;
    Child first({"--port", std::to_string(port), "--debug"}, env, first_out.path);
    ASSERT_TRUE(answers(port)) << first.err();
    EXPECT_EQ(first.out(), banner_head + "127.0.0.1:" + std::to_string(port) + banner_tail);

    // A second instance on the same port: banner, then the bind error, status 1.
    auto second = run({"--port", std::to_string(port)});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, banner_head + "127.0.0.1:" + std::to_string(port) + banner_tail);
    EXPECT_NE(second.err.find("Error: Address already in use (os error 98)\n"), std::string::npos)
        << second.err;
    EXPECT_TRUE(answers(port)) << "the first instance stopped serving";

    ::kill(first.pid(), SIGTERM);
    auto ended = first.wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err.find("\x1b["), std::string::npos) << "NO_COLOR was ignored";
    EXPECT_NE(ended.err.find(" INFO weaver::server: SIGTERM received"), std::string::npos)
        << ended.err;
}

TEST_F(WeaverProgram, NonLoopbackBindWarns) {
    const auto port = test::free_port();
    TempDir out;
    Child child({"--host", "0.0.0.0", "--port", std::to_string(port)},
                {{"XDG_STATE_HOME", state_.path.string()}, {"NO_COLOR", "1"}}, out.path);
    ASSERT_TRUE(answers(port));
    ::kill(child.pid(), SIGINT);
    auto r = child.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(" WARN weaver::server: listening on 0.0.0.0:" + std::to_string(port)),
              std::string::npos)
        << r.err;
}

TEST_F(WeaverProgram, EmptyFilterLogsNothing) {
    const auto port = test::free_port();
    TempDir out;
    Child child({"--port", std::to_string(port)},
                {{"XDG_STATE_HOME", state_.path.string()}, {"WEAVER_LOG", ""}}, out.path);
    ASSERT_TRUE(answers(port));
    test::round_trip(port, test::request("GET", "/nope", {}, {}));
    ::kill(child.pid(), SIGTERM);
    auto r = child.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

} // namespace
} // namespace weaver
