// The weaver program as a child process: exit statuses, standard output and error, the parse
// command's output, the banner, bind failures and stopping.
#include "../audio/support.hpp"
#include "aaf/parser.hpp"
#include "common/build_paths.hpp"
#include "error.hpp"
#include "server/program.hpp"
#include "support.hpp"
#include "json/session_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>

#include <csignal>
#include <fstream>

namespace weaver {
namespace {

using test::Child;
using test::ChildResult;
using test::TempDir;

// GoogleTest builds a new fixture object for each test, so the log folder and the work files of
// one test are not seen by the next.
class WeaverProgram : public ::testing::Test {
protected:
    // Runs the program to its end and returns its status and outputs. It blocks until the child
    // ends, so tests that need a running service construct a Child themselves.
    ChildResult run(const std::vector<std::string>& args,
                    std::map<std::string, std::string> env = {}) {
        // try_emplace leaves a value given by the caller in place. The defaults keep the log
        // inside the fixture's folder and the output free of colour codes, which would break the
        // text comparisons.
        env.try_emplace("XDG_STATE_HOME", state_.path().string());
        env.try_emplace("NO_COLOR", "1");
        Child child(args, env, out_.path());
        return child.wait();
    }
    // Holds weaver.log for the children, and lives as long as the test, so the log can be read
    // after they end.
    TempDir state_;
    TempDir out_;
    // Holds inputs and results that a test makes, apart from the log and the captured output, so
    // that its entries can be counted.
    TempDir work_;
};

TEST_F(WeaverProgram, ExitStatusesOfTheCommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* in_stdout;
        const char* in_stderr;
    };
    // Status 0 is for help, 2 for arguments that do not parse, and 1 for a command that started
    // and failed. The port 70000 is refused while parsing because it lies above 65535, so it gives
    // 2, whereas the missing AAF file gives 1.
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
        // The search above cannot notice extra output, so for usage errors standard output is
        // compared as a whole.
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// context() wraps an error, so the text added last is printed first. A single cause is listed
// without a number; with two or more they are numbered from 0, going inwards to the root.
TEST(WeaverErrorReport, CausedByList) {
    EXPECT_EQ(error_report(Error("top")), "Error: top\n");
    EXPECT_EQ(error_report(Error("inner").context("top")), "Error: top\n\nCaused by:\n    inner\n");
    EXPECT_EQ(error_report(Error("root").context("middle").context("top")),
              "Error: top\n\nCaused by:\n        0: middle\n        1: root\n");
}

// Replaces the extraction date, which can differ between two runs over the same file. The document
// is taken by value, so the caller's copy keeps its date and can still be compared with the
// printed text.
nlohmann::json masked(nlohmann::json doc) {
    // Checking with contains first matters because operator[] on a mutable json object would
    // insert a missing key and so change the document.
    if (doc.contains("session_info") && doc["session_info"].contains("extraction_date"))
        doc["session_info"]["extraction_date"] = "masked";
    return doc;
}

// Builds the description in this process and expects the child to give the same one, first on
// standard output and then in a file.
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
        // Only the start of the first line is compared, since the time that follows varies. The
        // JSON begins after the first newline.
        ASSERT_EQ(printed.out.rfind("AAF file parsed in ", 0), 0u) << printed.out;
        auto first_nl = printed.out.find('\n');
        auto json_text = printed.out.substr(first_nl + 1);
        ASSERT_FALSE(json_text.empty());
        EXPECT_EQ(json_text.back(), '\n');
        auto doc = nlohmann::json::parse(json_text);
        // Dumping the parsed document again must give the same bytes. As nlohmann::json keeps
        // object keys sorted, this fixes the order of the keys as well as the indentation.
        EXPECT_EQ(doc.dump(2) + "\n", json_text) << "not indented by two spaces";
        EXPECT_EQ(masked(doc), expected);

        const auto out_file = work_.path() / "out.json";
        // Any x left behind the new text would make the JSON parse below fail.
        test::write_file(out_file, std::string(100000, 'x')); // an existing file is truncated
        auto written = run({"parse", "--json", out_file.string(), path.string()});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_NE(written.out.find("\nJSON written to " + out_file.string() + "\n"),
                  std::string::npos);
        auto file_text = test::read_file(out_file);
        ASSERT_FALSE(file_text.empty());
        // Unlike the printed form, the file ends with the closing brace, so the dump below is
        // compared without a newline.
        EXPECT_NE(file_text.back(), '\n') << "a newline was added to the file";
        auto file_doc = nlohmann::json::parse(file_text);
        EXPECT_EQ(file_doc.dump(2), file_text);
        EXPECT_EQ(masked(file_doc), expected);
    }
    // The missing parent folder must make the command fail. It is not created on the way, and no
    // success message may be printed.
    auto no_folder = work_.path() / "missing" / "out.json";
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
    // The text is 19 bytes long, the number that the expected message quotes.
    const auto text_file = work_.path() / "notes.aaf";
    test::write_file(text_file, "not a compound file");
    const auto truncated = work_.path() / "truncated.aaf";
    // The fixture has to be longer than 20000 bytes for this to cut anything, since substr returns
    // the whole of a shorter string.
    test::write_file(truncated, test::read_file(fixtures[0]).substr(0, 20000));
    const std::pair<std::string, std::string> cases[] = {
        {(work_.path() / "missing.aaf").string(),
         "Error: AAF file not found: " + (work_.path() / "missing.aaf").string() + "\n"},
        {text_file.string(),
         "Error: Failed to open AAF: " + text_file.string() +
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
        // Only the start is compared: for the truncated file the expected text stops after cause
        // 0, which leaves the wording of deeper causes open.
        EXPECT_EQ(r.err.rfind(error, 0), 0u) << r.err;
    }
}

TEST_F(WeaverProgram, ALogFileThatCannotBeOpenedStopsStartUp) {
    // /dev/null is not a folder, so nothing can be created below it, whatever rights the user has.
    // HOME is set as well, so that a path derived from it would fail in the same way.
    auto r = run({"parse", "/no/such.aaf"},
                 {{"XDG_STATE_HOME", "/dev/null/state"}, {"HOME", "/dev/null"}});
    // The status must differ from those of success, a failed command and a usage error, so a
    // caller can tell this failure apart.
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
    auto log = state_.path() / "weaver.log";
    ASSERT_TRUE(std::filesystem::exists(log));
    // Overwrites the log with a known first line. The next run must leave that line at the start
    // of the file, which it would not if it truncated the log on opening.
    test::write_file(log, "kept\n");
    (void)run({"--help"});
    EXPECT_EQ(test::read_file(log).rfind("kept\n", 0), 0u);
}

// parse writes its log lines itself rather than through writer threads: each line still
// reaches standard error and the file, in order, and never standard output.
TEST_F(WeaverProgram, ParseLogLinesReachBothOutputs) {
    // This fixture is named directly because parsing it has to produce the warning searched for
    // below, which an arbitrary fixture need not do.
    const std::string aaf =
        std::string(AAF_FIXTURES_DIR) + "/otio-aaf-adapter/tests/sample_data/nesting_test.aaf";
    if (!std::filesystem::exists(aaf))
        GTEST_SKIP() << "fixture missing: " << aaf;
    const std::string json = (work_.path() / "out.json").string();
    auto r = run({"parse", aaf, "--json", json});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = "WARN parser: nested Sequence wrapper holds 2 components";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    const auto log = test::read_file(state_.path() / "weaver.log");
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // The state folder is new for this test, so the log holds lines of this run alone. Equal
    // newline counts then show that neither output lost or repeated a line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              std::count(log.begin(), log.end(), '\n'));
    EXPECT_EQ(r.out.find("WARN"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("JSON written to " + json + "\n"), std::string::npos) << r.out;
}

// The banner is cut where the address and port go, so tests can insert the port they picked and
// compare the output exactly.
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
    // The pauses alone add up to five seconds (500 times 10 ms) before the wait is given up.
    for (int i = 0; i < 500; ++i) {
        // Until the child listens, connecting throws. That is expected during start-up and only
        // leads to another try.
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
    std::map<std::string, std::string> env = {{"XDG_STATE_HOME", state_.path().string()},
                                              {"NO_COLOR", "1"}};
    // The first child is still running when run() starts another one with out_, so it needs a
    // folder of its own.
    TempDir first_out;
    Child first({"--port", std::to_string(port), "--debug"}, env, first_out.path());
    // Waiting here makes sure that the first instance holds the port before the second tries to
    // bind it.
    ASSERT_TRUE(answers(port)) << first.err();
    EXPECT_EQ(first.out(), banner_head + "127.0.0.1:" + std::to_string(port) + banner_tail);

    // A second instance on the same port: banner, then the bind error, status 1.
    auto second = run({"--port", std::to_string(port)});
    EXPECT_EQ(second.status, 1);
    // The full banner is expected even though the bind fails, so it has to be printed before
    // binding.
    EXPECT_EQ(second.out, banner_head + "127.0.0.1:" + std::to_string(port) + banner_tail);
    // 98 is the Linux error number for an address in use.
    EXPECT_NE(second.err.find("Error: Address already in use (os error 98)\n"), std::string::npos)
        << second.err;
    EXPECT_TRUE(answers(port)) << "the first instance stopped serving";

    ::kill(first.pid(), SIGTERM);
    // SIGTERM is an orderly stop: the status is 0 and the log says which signal came.
    auto ended = first.wait();
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err.find("\x1b["), std::string::npos) << "NO_COLOR was ignored";
    EXPECT_NE(ended.err.find(" INFO weaver::server: SIGTERM received"), std::string::npos)
        << ended.err;
}

// The HTTP service lives in a module beside the program's file: found through a link to the
// program (as the application's layout runs it), missed with a clear error by a lone copy,
// which still parses.
TEST_F(WeaverProgram, TheServiceModuleIsFoundBesideTheProgramsFile) {
    const std::map<std::string, std::string> env = {{"XDG_STATE_HOME", state_.path().string()},
                                                    {"NO_COLOR", "1"}};
    // The folder of the link holds nothing but the link, so the module can be found only by
    // following it to the real file.
    const auto linked = work_.path() / "linked" / "weaver";
    std::filesystem::create_directories(linked.parent_path());
    std::filesystem::create_symlink(WEAVER_EXE, linked);
    const auto port = test::free_port();
    TempDir linked_out;
    // The fourth and fifth arguments take descriptors for standard error and standard output, as
    // the pipe tests below use them; -1 passes none. The last one is the program file to run.
    Child served({"--port", std::to_string(port)}, env, linked_out.path(), -1, -1, linked);
    ASSERT_TRUE(answers(port)) << served.err();
    ::kill(served.pid(), SIGTERM);
    // The wait also frees the port, which the lone copy is given next.
    EXPECT_EQ(served.wait().status, 0);

    const auto alone = work_.path() / "alone" / "weaver";
    std::filesystem::create_directories(alone.parent_path());
    // Copies the program without its module. Unlike a link, the copy is itself the real file, so
    // the search ends in this folder.
    std::filesystem::copy_file(WEAVER_EXE, alone);
    TempDir alone_out;
    auto refused =
        Child({"--port", std::to_string(port)}, env, alone_out.path(), -1, -1, alone).wait();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Error: Could not load the HTTP service: "), std::string::npos)
        << refused.err;
    // The error must name the full path that was tried, so a user can see where the module is
    // expected.
    EXPECT_NE(refused.err.find((alone.parent_path() / "libweaver_service.so").string()),
              std::string::npos)
        << refused.err;

    auto fixtures = test::aaf_fixtures(1);
    // Returns instead of skipping, because a skip would mark the test as skipped although the
    // checks above have run.
    if (fixtures.empty())
        return;
    // parse has to work without the module, so its absence may matter only to the commands that
    // serve.
    auto parsed =
        Child({"parse", fixtures[0].string()}, env, alone_out.path(), -1, -1, alone).wait();
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out.rfind("AAF file parsed in ", 0), 0u) << parsed.out;
}

TEST_F(WeaverProgram, NonLoopbackBindWarns) {
    const auto port = test::free_port();
    TempDir out;
    Child child({"--host", "0.0.0.0", "--port", std::to_string(port)},
                {{"XDG_STATE_HOME", state_.path().string()}, {"NO_COLOR", "1"}}, out.path());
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
                {{"XDG_STATE_HOME", state_.path().string()}, {"WEAVER_LOG", ""}}, out.path());
    ASSERT_TRUE(answers(port));
    // A request for an unknown path gives a log line under the default filter, as the pipe test
    // below counts on. With the filter set here, standard error must stay empty.
    test::round_trip(port, test::request("GET", "/nope", {}, {}));
    ::kill(child.pid(), SIGTERM);
    auto r = child.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Sets a resource limit of this process for the children it starts meanwhile.
struct LimitGuard {
    int resource;
    // Filled by getrlimit in the constructor and put back by the destructor.
    rlimit old{};
    // Lowers only the soft limit. The hard limit stays, so the destructor can raise the soft one
    // again without privileges. A child inherits the limits when it starts and keeps them after
    // the guard has gone; until then they bind the test process as well.
    LimitGuard(int r, rlim_t soft) : resource(r) {
        ::getrlimit(resource, &old);
        rlimit lowered = old;
        lowered.rlim_cur = soft;
        ::setrlimit(resource, &lowered);
    }
    ~LimitGuard() { ::setrlimit(resource, &old); }
};

// The target of --json is replaced whole or not at all: a write that fails half-way (here at
// the file-size limit) leaves it as it was, and nothing beside it.
TEST_F(WeaverProgram, ParseJsonLeavesTheTargetWholeWhenWritingFails) {
    // The order matters: SIGXFSZ is ignored and the limit lowered before the child starts, because
    // it inherits both at that moment.
    auto fixtures = test::aaf_fixtures(1);
    if (fixtures.empty())
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    const auto target = work_.path() / "out.json";
    test::write_file(target, "earlier description\n");
    ChildResult r;
    {
        // Past the limit a write fails with EFBIG instead of ending the child.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        // 512 bytes must be less than the JSON of the fixture, so that the write breaks off part
        // of the way through.
        LimitGuard small_files(RLIMIT_FSIZE, 512);
        Child child({"parse", "--json", target.string(), fixtures[0].string()},
                    {{"XDG_STATE_HOME", state_.path().string()}, {"NO_COLOR", "1"}}, out_.path());
        // An ignored signal stays ignored across exec, so the running child is not affected when
        // this process takes its own setting back.
        std::signal(SIGXFSZ, previous);
        r = child.wait();
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("JSON written"), std::string::npos);
    EXPECT_EQ(test::read_file(target), "earlier description\n");
    // The folder held only the target before the run, so a count of 1 shows that no partly written
    // file remains.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(work_.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

// Standard error on a pipe that nobody reads: once the pipe is full, log lines for it are
// dropped, and requests go on being answered.
TEST_F(WeaverProgram, AStandardErrorNobodyReadsNeverStopsTheService) {
    int pipe_fds[2];
    // Close-on-exec keeps the child from inheriting stray copies of the two ends. The read end
    // stays open here until the child has ended: closing it sooner would make writes fail with a
    // broken pipe instead of meeting a full one.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const auto port = test::free_port();
    TempDir out;
    Child child({"--port", std::to_string(port)},
                {{"XDG_STATE_HOME", state_.path().string()}, {"NO_COLOR", "1"}}, out.path(),
                pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(answers(port));
    // Each unknown path writes a request log line of some 600 bytes: far past what a pipe holds.
    const std::string noisy = "/nope-" + std::string(500, 'x');
    std::vector<std::unique_ptr<test::Connection>> connections;
    for (int i = 0; i < 4; ++i)
        connections.push_back(std::make_unique<test::Connection>(port, std::chrono::seconds(3)));
    // Four connections times 150 rounds make 600 requests. At some 600 bytes a line that is about
    // 360,000 bytes, against the 65,536 that a Linux pipe holds by default.
    for (int round = 0; round < 150; ++round) {
        for (auto& c : connections) {
            c->send(test::request("GET", noisy, {}, {}));
            auto r = c->receive();
            // A service blocked on the full pipe would show up here as a missing answer.
            ASSERT_TRUE(r) << "no answer after " << round << " rounds";
            ASSERT_EQ(r->status, 404u);
        }
    }
    // A new connection shows that accepting still works, not just the connections that were
    // already open.
    test::Connection health(port, std::chrono::seconds(3));
    health.send(test::request("GET", "/health", {}, {}));
    auto r = health.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait(std::chrono::seconds(10)).status, 0);
    ::close(pipe_fds[0]);
    // The file got every line.
    const auto log = test::read_file(state_.path() / "weaver.log");
    // Counted after the child has ended, so the log is complete. The count must equal the 600
    // requests sent: lines may be dropped for the pipe but not for the file.
    std::size_t lines = 0;
    for (auto at = log.find("GET /nope-"); at != std::string::npos;
         at = log.find("GET /nope-", at + 1))
        ++lines;
    EXPECT_EQ(lines, 600u);
}

// Standard output on a pipe that nobody reads: the notes that routes print there are dropped
// once the pipe is full, and requests go on being answered.
TEST_F(WeaverProgram, AStandardOutputNobodyReadsNeverStopsTheService) {
    int pipe_fds[2];
    // As in the test above, the read end stays open and unread until the child has ended.
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const auto port = test::free_port();
    TempDir out;
    Child child({"--port", std::to_string(port)},
                {{"XDG_STATE_HOME", state_.path().string()}, {"NO_COLOR", "1"}}, out.path(), -1,
                pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(answers(port));
    // Each request prints four lines naming the path, some 1.5 KiB: far past what a pipe holds.
    const std::string body = nlohmann::json{{"aaf_path", "/no/" + std::string(500, 'x') + ".aaf"},
                                            {"track_renames", nlohmann::json::object()}}
                                 .dump();
    test::Connection c(port, std::chrono::seconds(3));
    // At some 1.5 KiB a request, 300 requests print about 450 KiB, roughly seven times the default
    // size of a pipe.
    for (int round = 0; round < 300; ++round) {
        c.send(test::request("POST", "/api/aaf/rename-tracks", body));
        auto r = c.receive();
        ASSERT_TRUE(r) << "no answer after " << round << " requests";
        // The path names no existing file, so 404 is the expected answer, and it must still come
        // when the printed notes are dropped.
        ASSERT_EQ(r->status, 404u);
    }
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait(std::chrono::seconds(10)).status, 0);
    ::close(pipe_fds[0]);
}

// Stopping at once, with connections open and an accept pending: a clean end (under the
// sanitizers, no use of freed memory).
TEST_F(WeaverProgram, ImmediateStopSignalsEndCleanly) {
    for (int sig : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(sig);
        const auto port = test::free_port();
        TempDir out;
        Child child({"--port", std::to_string(port)},
                    {{"XDG_STATE_HOME", state_.path().string()}, {"NO_COLOR", "1"}}, out.path());
        ASSERT_TRUE(answers(port));
        // One connection sends nothing and the other only a request line without the end of its
        // headers, so the service is waiting for input on both when the signal arrives.
        test::Connection idle(port);
        test::Connection half(port);
        half.send("GET /health HTTP/1.1\r\n");
        // Gives the service time to accept both connections and read the partial request before it
        // is told to stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(child.pid(), sig);
        auto r = child.wait(std::chrono::seconds(10));
        EXPECT_EQ(r.status, 0) << r.err;
        // In a sanitizer build these texts would show a memory error or undefined behaviour during
        // shutdown, which the status alone might not make clear.
        EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    }
}

// Peak memory of the process, in KiB.
long peak_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    // stol skips the blanks before the number and stops at the unit, so a line such as `VmHWM:
    // 5120 kB` gives 5120 above.
    return -1;
}

// A large log goes out in pieces: the download does not raise the service's memory by the
// file's size.
TEST_F(WeaverProgram, LogDownloadStreamsTheFile) {
    const auto log = state_.path() / "weaver.log";
    // 256 MiB, four times the growth in memory allowed below, so a service that loaded the whole
    // file would clearly fail.
    const std::uint64_t size = 256ull * 1024 * 1024;
    {
        // The file has to be in place before the service starts, since the service opens its log
        // at start-up and appends to it.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0); // sparse: no disk used
        ::close(fd);
    }
    const auto port = test::free_port();
    TempDir out;
    // The size bound would set the file aside at once.
    Child child({"--port", std::to_string(port)},
                {{"XDG_STATE_HOME", state_.path().string()}, {"WEAVER_LOG", ""}}, out.path());
    ASSERT_TRUE(answers(port));
    // Read once the service answers, so that the memory used for starting up is not counted as
    // growth.
    const auto before = peak_kib(child.pid());
    test::Connection c(port, std::chrono::seconds(10));
    c.send("GET /logs/download HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    std::uint64_t received = 0;
    auto head = c.receive_counting(received);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->rfind("HTTP/1.1 200", 0), 0u) << *head;
    EXPECT_NE(head->find("Content-Length: " + std::to_string(size)), std::string::npos) << *head;
    // The byte count must equal the file's size, so a download that ends early fails even though
    // its headers were right.
    EXPECT_EQ(received, size);
    const auto after = peak_kib(child.pid());
    // Both readings are in KiB, so the limit is 64 MiB.
    EXPECT_LT(after - before, 64 * 1024)
        << "peak memory grew from " << before << " to " << after << " KiB";
}

// A waveform answer goes out in chunks as it is made; a client of HTTP/1.0, which knows no
// chunks, gets the same answer whole.
TEST_F(WeaverProgram, WaveformAnswersAreSentInChunks) {
    // At the rate of 48000 given below, this is one second of mono sound.
    std::vector<std::int16_t> samples(48000);
    // A repeating ramp of 100 samples from -15000 to 99 * 300 - 15000 = 14700, which stays inside
    // the range of int16_t.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i % 100) * 300 - 15000);
    const auto wav = work_.path() / "tone.wav";
    test::write_file(wav, test::wav16(1, 48000, samples));
    const auto port = test::free_port();
    TempDir out;
    Child child({"--port", std::to_string(port)}, {{"XDG_STATE_HOME", state_.path().string()}},
                out.path());
    ASSERT_TRUE(answers(port));
    // Asks for one point per sample, which makes the answer long.
    const std::string target = "/waveforms?num_points=48000&filename=" + wav.string();
    const auto chunked = test::round_trip(port, test::request("GET", target, {}, {}));
    ASSERT_EQ(chunked.status, 200u) << chunked.body;
    // A chunked answer goes out before its full length is known, so it carries no Content-Length.
    EXPECT_EQ(chunked.headers.count("content-length"), 0u);
    EXPECT_EQ(chunked.headers.at("transfer-encoding"), "chunked");
    const auto answer = nlohmann::json::parse(chunked.body);
    EXPECT_EQ(answer["num_points"], 48000);
    EXPECT_EQ(answer["wave"].size(), 48000u);

    test::Connection old(port, std::chrono::seconds(10));
    old.send("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const auto whole = old.receive();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->headers.count("transfer-encoding"), 0u);
    // The body from the first request has its chunk framing removed, so its size is the length
    // that the unchunked answer must announce.
    EXPECT_EQ(whole->headers.at("content-length"), std::to_string(chunked.body.size()));
    EXPECT_EQ(whole->body, chunked.body);
}

// With connections at the descriptor limit, handlers still open their files, accept does not
// fill the log, and the service serves again once the crowd leaves.
TEST_F(WeaverProgram, ConnectionsStopShortOfTheDescriptorLimit) {
    const auto port = test::free_port();
    TempDir out;
    std::unique_ptr<Child> child;
    {
        // The limit covers only the start of the child, which keeps it. This process needs its own
        // limit back to open the 200 connections below.
        LimitGuard few(RLIMIT_NOFILE, 128);
        // Held by pointer so that the child outlives the block in which the limit is lowered.
        child = std::make_unique<Child>(
            std::vector<std::string>{"--port", std::to_string(port)},
            std::map<std::string, std::string>{{"XDG_STATE_HOME", state_.path().string()},
                                               {"NO_COLOR", "1"}},
            out.path());
    }
    ASSERT_TRUE(answers(port));
    // Connects and gets an answer before the crowd arrives, so this connection is known to be
    // accepted and can be used while the others press in.
    test::Connection first(port, std::chrono::seconds(5));
    first.send(test::request("GET", "/health", {}, {}));
    ASSERT_TRUE(first.receive());
    std::vector<std::unique_ptr<test::Connection>> crowd;
    // 200 connections against 128 descriptors: the service cannot hold them all. The kernel
    // completes a connection before the service accepts it, so connecting can succeed here
    // regardless.
    for (int i = 0; i < 200; ++i)
        crowd.push_back(std::make_unique<test::Connection>(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // This answer needs a descriptor for the log file, so it succeeds only if the connections have
    // left some free.
    first.send(test::request("GET", "/logs/download", {}, {}));
    auto r = first.receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u) << r->body;
    // Destroying the connections closes them, which gives the service its descriptors back before
    // the next connection is tried.
    crowd.clear();
    test::Connection after(port, std::chrono::seconds(5));
    after.send(test::request("GET", "/health", {}, {}));
    auto h = after.receive();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200u);
    ::kill(child->pid(), SIGTERM);
    child->wait(std::chrono::seconds(10));
    const auto log = test::read_file(state_.path() / "weaver.log");
    // One failed accept may be logged, but a loop that retried at once and logged each failure
    // would leave many such lines.
    std::size_t failures = 0;
    for (auto at = log.find("accept failed"); at != std::string::npos;
         at = log.find("accept failed", at + 1))
        ++failures;
    EXPECT_LE(failures, 1u) << log.substr(0, 4000);
}

} // namespace
} // namespace weaver
