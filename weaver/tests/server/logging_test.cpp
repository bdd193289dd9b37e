/*
 * Exercises the log's line format, level filter, file location, writer and failure report, then
 * the HTML page that shows the log. The writer tests point XDG_STATE_HOME at a temporary folder,
 * log through the guard that init_logging returns, and read the file once that guard has gone.
 * EnvGuard puts the process-wide environment back, since later tests in the same process would
 * otherwise see the change.
 */
#include "common/utf8.hpp"
#include "server/logging.hpp"
#include "server/routes.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace weaver::log {
namespace {

using namespace std::chrono;

TEST(WeaverLogLine, FormatWithAndWithoutColour) {
    auto t =
        sys_days{year{2025} / 3 / 4} + hours(5) + minutes(6) + seconds(7) + microseconds(123456);
    EXPECT_EQ(format_line(t, Level::info, "weaver::server", "GET /x -> 404 (0ms)", false),
              "2025-03-04T05:06:07.123456Z  INFO weaver::server: GET /x -> 404 (0ms)\n");
    EXPECT_EQ(format_line(t, Level::error, "weaver::aaf::parser", "m", false),
              "2025-03-04T05:06:07.123456Z ERROR weaver::aaf::parser: m\n");
    // The timestamp takes 27 characters: 10 for the date, the T, 15 for the time with
    // microseconds, and the Z. What remains shows WARN padded on the left to five characters,
    // after one separating space.
    EXPECT_EQ(format_line(t, Level::warn, "t", "m", false).substr(27), "  WARN t: m\n");
    auto coloured = format_line(t, Level::debug, "t", "m", true);
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    EXPECT_NE(coloured.find("DEBUG"), std::string::npos);
    // Colour codes must end before the newline, so that it stays the last byte of the line.
    EXPECT_EQ(coloured.back(), '\n');
}

TEST(WeaverLogFilter, Directives) {
    struct Case {
        const char* value;
        Level level;
        const char* target;
        bool admitted;
    };
    // A directive with a target overrides the bare level for that target and its `::` children.
    // With `info,weaver::server=debug`, `weaver::server::routes` gets debug, but `weaver::serverx`
    // only shares the leading letters and stays at info. `off` silences even errors of its target
    // although the rest is at trace.
    const Case cases[] = {
        {nullptr, Level::info, "weaver::server", true},
        {nullptr, Level::debug, "weaver::server", false},
        {"nonsense=42", Level::info, "a", true},     // does not parse: info
        {"loud", Level::debug, "a", false},          // a bare name is a target
        {"", Level::error, "weaver::server", false}, // set but empty: nothing
        {"debug", Level::debug, "weaver::server", true},
        {"debug", Level::trace, "weaver::server", false},
        {"warn", Level::info, "x", false},
        {"warn", Level::error, "x", true},
        {"info,weaver::server=debug", Level::debug, "weaver::server", true},
        {"info,weaver::server=debug", Level::debug, "weaver::server::routes", true},
        {"info,weaver::server=debug", Level::debug, "weaver::serverx", false},
        {"info,weaver::server=debug", Level::debug, "weaver::aaf::parser", false},
        {"trace,weaver::server=off", Level::error, "weaver::server", false},
        {"\xff", Level::info, "x", true}, // not UTF-8: info
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(Filter::from_value(c.value).admits(c.level, c.target), c.admitted) << c.target;
    }
}

// Restores one environment variable when the test ends.
struct EnvGuard {
    std::string name;
    // No value means the variable was unset, which the destructor must tell apart from one set to
    // an empty text.
    std::optional<std::string> old;
    explicit EnvGuard(std::string n) : name(std::move(n)) {
        // The text is copied because the pointer from getenv can become invalid once the test
        // calls setenv.
        if (const char* v = std::getenv(name.c_str()))
            old = v;
    }
    ~EnvGuard() {
        if (old)
            ::setenv(name.c_str(), old->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(WeaverLogFilePath, FollowsTheEnvironment) {
    // The guards are taken before the first setenv, so they hold the values from before the test.
    EnvGuard state("XDG_STATE_HOME"), home("HOME");
    ::setenv("XDG_STATE_HOME", "/s", 1);
    ::setenv("HOME", "/h", 1);
    EXPECT_EQ(log_file_path(), "/s/weaver.log");
    ::setenv("XDG_STATE_HOME", "relative", 1); // not absolute: ignored
    // Without a usable XDG_STATE_HOME the path is built from HOME with `.local/state` added.
    EXPECT_EQ(log_file_path(), "/h/.local/state/weaver.log");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(log_file_path(), ".local/state/weaver.log");
    ::setenv("HOME", "/h\xff", 1);
    // A HOME that is not valid UTF-8 counts as if it were unset, and both cases end in /tmp.
    EXPECT_EQ(log_file_path(), "/tmp/weaver.log");
    ::unsetenv("HOME");
    EXPECT_EQ(log_file_path(), "/tmp/weaver.log");
}

TEST(WeaverLogWriter, AppendsCreatesFolderAndFlushesOnRelease) {
    test::TempDir dir;
    EnvGuard state("XDG_STATE_HOME");
    const auto folder = dir.path() / "deep" / "state";
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    test::write_file(dir.path() / "seed", "");
    std::filesystem::create_directories(folder);
    test::write_file(folder / "weaver.log", "earlier line\n");
    {
        // The guard lives in its own block because its release writes out what is still pending.
        // Reading the file inside the block could miss the last lines.
        auto guard = init_logging();
        ASSERT_TRUE(guard.ok()) << guard.error().message();
        for (int i = 0; i < 1000; ++i)
            info("weaver::test", "line " + std::to_string(i));
    }
    auto text = test::read_file(folder / "weaver.log");
    // rfind with position 0 can match only at the start, so this is a starts-with check.
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << "the file was not appended to";
    EXPECT_NE(text.find(" INFO weaver::test: line 999\n"), std::string::npos);
    EXPECT_EQ(text.find("\x1b["), std::string::npos) << "colour codes in the file";
}

// At its size bound the log becomes the previous file and starts anew; only one previous file
// is kept.
TEST(WeaverLogWriter, RotatesAtItsSizeBoundKeepingOnePreviousFile) {
    test::TempDir dir;
    EnvGuard state("XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    // A line here is up to 119 bytes, so 3000 lines come to about 355,000 bytes, more than five
    // times the 65,536 of the bound. The log therefore has to rotate several times, which is what
    // puts the limit of one previous file to the test.
    const std::uint64_t bound = 64 * 1024;
    {
        auto guard = init_logging(bound);
        ASSERT_TRUE(guard.ok()) << guard.error().message();
        for (int i = 0; i < 3000; ++i)
            info("weaver::test", "line " + std::to_string(i) + " " + std::string(60, 'r'));
    }
    EXPECT_EQ(previous_log_file_path(), dir.path() / "weaver.1.log");
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "weaver.1.log"));
    EXPECT_LE(std::filesystem::file_size(dir.path() / "weaver.log"), bound);
    EXPECT_LE(std::filesystem::file_size(dir.path() / "weaver.1.log"), bound);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "weaver.2.log"));
    // The newest line must be in the current file, not in the one set aside.
    EXPECT_NE(test::read_file(dir.path() / "weaver.log").find(" INFO weaver::test: line 2999 "),
              std::string::npos);
}

TEST(WeaverFailureReport, GoesToTheLogFileWithItsBacktrace) {
    test::TempDir dir;
    EnvGuard state("XDG_STATE_HOME");
    ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    // No init_logging comes before this call, and the file is read straight after it, so the
    // report has to reach the file without the writer.
    report_failure("at somewhere.cpp:1:2: forced");
    auto text = test::read_file(dir.path() / "weaver.log");
    EXPECT_EQ(text.rfind("=== weaver PANIC ===\nat somewhere.cpp:1:2: forced\nbacktrace:\n", 0), 0u)
        << text;
    // The fixed head has three newlines, so more than five means at least three further lines of
    // backtrace.
    EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 5);
}

} // namespace
} // namespace weaver::log

namespace weaver::server {
namespace {

TEST(WeaverLogPage, EscapesAndFallsBackToNoLogs) {
    // The size is printed as passed in: the text has 7 bytes, yet the page must say 11. The caller
    // can thus show the whole file's size beside a shorter window of it.
    auto page = log_page("/p/weaver.log", 11, "a<b>&c\n");
    EXPECT_NE(page.find("<pre>a&lt;b&gt;&amp;c\n</pre>"), std::string::npos);
    EXPECT_NE(page.find("/p/weaver.log &middot; 11 bytes (showing last 500&nbsp;KB)"),
              std::string::npos);
    EXPECT_NE(page.find("<title>weaver logs</title>"), std::string::npos);
    EXPECT_NE(page.find("confirm('Clear the log file?')"), std::string::npos);
    // Blank means Unicode white space too: the last entry is a no-break space followed by an
    // ideographic space.
    for (const char* blank : {"", "\n\n  \t\n", "\xc2\xa0\xe3\x80\x80"}) {
        SCOPED_TRACE(blank);
        EXPECT_NE(log_page("x", 4, blank).find("<pre>(no logs yet)</pre>"), std::string::npos);
    }
    EXPECT_NE(log_page("/a<b", 0, "").find("/a&lt;b &middot; 0 bytes"), std::string::npos);
}

TEST(WeaverLogPage, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(common::utf8_lossy("\xa9rest"), "\xef\xbf\xbdrest"); // window cut inside a character
    // The two bytes are a valid start of a character, so together they become one replacement
    // character.
    EXPECT_EQ(common::utf8_lossy("ok\xe2\x82"), "ok\xef\xbf\xbd"); // truncated three-byte sequence
    EXPECT_EQ(common::utf8_lossy("\xf0\x9f\x8e\xb5"), "\xf0\x9f\x8e\xb5"); // valid stays
    // Here 0xA0 may not follow 0xED, so the bytes form no valid start and each is replaced on its
    // own, giving three.
    EXPECT_EQ(common::utf8_lossy("\xed\xa0\x80"),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"); // surrogate
}

} // namespace
} // namespace weaver::server
