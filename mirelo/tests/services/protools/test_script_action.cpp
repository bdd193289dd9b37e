// The scripted user-interface actions through the osascript stand-in of tools/macos (first on
// PATH), acting on a Pro Tools stand-in in this process: the script runner's results and time
// limit, the script texts as osascript receives them, and what each action does to Pro Tools.

#include "common/build_paths.hpp"
#include "services/protools/pstl_service.h"
#include "services/protools/script_action.h"

#include <QCoroTask>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

#include "standin_session.h"
#include "support.h"
#include "wait.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

using test::failureOf;

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A process is gone once it no longer exists or is only waiting to be reaped.
bool processGone(pid_t pid) {
    // The entry under /proc vanishes once the parent has reaped the process, so a file that does
    // not open means it is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return true;
    std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end: in "42 (sh) Z 1" the last ')' is followed by a space and then the state
    // letter, two places on. Z marks a process that has ended but is not yet reaped.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Polls `done` for up to ten seconds; the processes of a busy machine take their time.
bool eventually(const std::function<bool()>& done) {
    // A thousand rounds of 10 ms make the ten seconds; the time `done` itself takes comes on top.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more look, so that a condition that came true during the last sleep still counts.
    return done();
}

// osascript and the other macOS command stand-ins first on PATH, recording every call; the
// printed lines and the attempt waits are kept instead of printed and slept through.
class OsascriptTest : public ::testing::Test {
protected:
    // PATH and the two variables belong to the whole process and are inherited by the commands it
    // starts. They therefore have to be in place before a test runs its first script, and TearDown
    // puts them back for the tests that follow in the same process.
    void SetUp() override {
        if (const char* path = std::getenv("PATH"))
            savedPath_ = path;
        usePath(std::string(MACOS_STANDINS_DIR) + ":" + savedPath_);
        ::setenv("MACOS_STANDIN_LOG", (commands_ / "calls.jsonl").c_str(), 1);
        ::setenv("MACOS_STANDIN_CONFIG", (commands_ / "config.json").c_str(), 1);
        // The hooks capture the fixture and look at `allowance` and `onPause` at the moment of
        // each call, so a test can set or change either one after SetUp has handed the settings
        // over.
        ScriptAction::Settings s;
        s.allowance = [this](std::chrono::milliseconds limit) {
            // The Python stand-ins start slowly on a loaded machine: scripts get more than
            // their limit unless a test says otherwise.
            return allowance ? allowance(limit) : std::max<std::chrono::milliseconds>(limit, 120s);
        };
        // The wait is recorded before `onPause` is told its number, so the first wait is attempt
        // 1. Nothing in here suspends, which means no real time passes between two attempts.
        s.pause = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            pauses.push_back(wait);
            if (onPause)
                onPause(static_cast<int>(pauses.size()));
            co_return;
        };
        // The line arrives as a view; `printed` keeps its own copy, which stays readable after the
        // call has returned.
        s.print = [this](std::string_view line) { printed.emplace_back(line); };
        scripts = std::make_unique<ScriptAction>(std::move(s));
    }
    void TearDown() override {
        usePath(savedPath_);
        ::unsetenv("MACOS_STANDIN_LOG");
        ::unsetenv("MACOS_STANDIN_CONFIG");
    }
    static void usePath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }
    // Blocks until the runner has finished. `limit` is the nominal limit that error texts quote;
    // how long the runner really waits is decided by the allowance hook.
    ScriptRun runScript(std::string script, std::vector<std::string> arguments,
                        std::chrono::milliseconds limit) {
        return test::wait(scripts->runAppleScript(std::move(script), std::move(arguments), limit));
    }
    // What the command stand-ins are told to do instead of their usual work.
    void configureCommands(const json& config) {
        writeFile(commands_ / "config.json", config.dump());
    }
    // The osascript calls so far, each its argument list.
    std::vector<std::vector<std::string>> osascriptCalls() const {
        // The log grows over the whole test, one JSON object to a line, and is read afresh here.
        // Before the first call there is no file and the list is empty. A test that wants the
        // calls of one action notes the size beforehand and looks from there on.
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(commands_ / "calls.jsonl");
        for (std::string line; std::getline(in, line);) {
            const json call = json::parse(line);
            if (call["command"] == "osascript")
                calls.push_back(call["args"].get<std::vector<std::string>>());
        }
        return calls;
    }

    common::TempDir commands_{"script-action"};
    // The actions under test, with the settings above.
    std::unique_ptr<ScriptAction> scripts;
    // Turns a script's nominal limit into the time really allowed. While empty, the allowance is
    // the limit or 120 s, whichever is longer.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> allowance;
    // Called during each wait with its number counted from 1, so a test can change Pro Tools
    // between two looks.
    std::function<void(int)> onPause;
    // The waits asked for, in order; none of them was slept.
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<std::string> printed;

private:
    std::string savedPath_;
};

// Two conditions have to meet before an error is printed: the script failed and there is a text to
// show. Exit code 1 with nothing on standard error prints nothing, and neither does a warning with
// exit code 0. Passing the limit counts as a failure with exit code -1 and no output.
TEST_F(OsascriptTest, RunnerResultsAndPrintedErrors) {
    // The text quotes the 10 s handed to the runner, although the late case really waits 300 ms.
    const std::string timedOut = "AppleScript timed out after 10s";
    struct Case {
        const char* name;
        json behaviour; // of the osascript stand-in for this script
        ScriptRun expected;
        std::vector<std::string> printed;
        bool late = false;
    } cases[] = {
        {"answer", {{"stdout", "dismissed\n"}}, {0, "dismissed\n", ""}, {}},
        {"failure with a message",
         {{"exit_code", 1}, {"stderr", "execution error: no such window (-1728)\n"}},
         {1, "", "execution error: no such window (-1728)\n"},
         {"AppleScript error: execution error: no such window (-1728)\n"}},
        {"failure with nothing on standard error", {{"exit_code", 1}}, {1, "", ""}, {}},
        {"success with a warning", {{"stderr", "note"}}, {0, "", "note"}, {}},
        {"past its limit",
         {{"sleep", 30}, {"stdout", "late"}},
         {-1, "", timedOut},
         {"AppleScript error: " + timedOut},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The print hook appends, so lines of the case before would otherwise be compared again.
        printed.clear();
        // The late script's limit is 10 s; the runner really waits a fraction of a second.
        allowance = [&c](std::chrono::milliseconds) {
            return c.late ? std::chrono::milliseconds(300ms) : std::chrono::milliseconds(120s);
        };
        // The part of the key after the colon is the name in the script's first line, "--
        // tabToNextClipBoundary". The behaviour applies to the script that carries this name.
        configureCommands({{"osascript:tabToNextClipBoundary", c.behaviour}});
        const ScriptRun run = runScript("-- tabToNextClipBoundary\nkey code 48", {}, 10s);
        EXPECT_EQ(run.exitCode, c.expected.exitCode);
        EXPECT_EQ(run.output, c.expected.output);
        EXPECT_EQ(run.error, c.expected.error);
        EXPECT_EQ(printed, c.printed);
    }
}

// Stopping osascript alone would leave its child running, so the test follows both processes. The
// limit is made to pass only after both ids are on disk; otherwise the script could be stopped
// before it had started a child and the test would prove nothing.
TEST_F(OsascriptTest, AScriptPastItsLimitIsStoppedWithWhatItStarted) {
    // An osascript that starts a child and waits for it, recording both process ids.
    common::TempDir bin{"script-action-bin"};
    const fs::path pids = bin / "pids";
    // In the shell script `$$` is the shell itself and `$!` the sleep in the background, and
    // `wait` keeps the shell alive beside it. The ids go into a .tmp file that is then renamed:
    // once `pids` exists it holds both numbers, never half a line.
    writeFile(bin / "osascript", "#!/bin/sh\nsleep 60 &\necho $$ $! > '" + pids.string() +
                                     ".tmp'\nmv '" + pids.string() + ".tmp' '" + pids.string() +
                                     "'\nwait\n");
    // A file written through a stream is not executable, and osascript could not be started
    // without this.
    fs::permissions(bin / "osascript", fs::perms::owner_all);
    usePath(bin.path().string() + ":/usr/bin:/bin");
    // The limit passes once both processes are up.
    allowance = [&](std::chrono::milliseconds) {
        // This needs the runner to ask for its allowance after it has started the process. Asked
        // earlier, the file could not appear and the wait would give up after ten seconds.
        EXPECT_TRUE(eventually([&] { return fs::exists(pids); }));
        return 1ms;
    };

    const ScriptRun run = runScript("-- tabToNextClipBoundary", {}, 2s);
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_EQ(run.error, "AppleScript timed out after 2s");

    // Zero stays in place when the file cannot be read, and the two assertions below then end the
    // test. That matters for the last line: kill with process id 0 would signal the test's own
    // process group.
    pid_t script = 0, child = 0;
    std::ifstream(pids) >> script >> child;
    ASSERT_GT(script, 0);
    ASSERT_GT(child, 0);
    // Ending a process and reaping it take a moment after the runner has returned, so the state is
    // polled instead of checked once.
    EXPECT_TRUE(eventually([&] { return processGone(script) && processGone(child); }));
    // When the check above has failed, the child would otherwise sleep on for up to a minute after
    // the test.
    if (!processGone(child))
        ::kill(child, SIGKILL);
}

// Failing to start osascript is told apart from a script that fails: the first is raised to the
// caller, the second is printed and the action goes on. With one empty directory as PATH the
// lookup finds nothing on any machine.
TEST_F(OsascriptTest, AMissingOsascriptIsRaised) {
    common::TempDir empty{"script-action-empty"};
    usePath(empty.path().string());
    // Actions of different shapes: deleteTrack runs one script, prepareProTools runs two and
    // duplicateTrack passes an argument. The failure has to come through each of them.
    const std::function<QCoro::Task<void>()> actions[] = {
        [this] { return scripts->deleteTrack(); }, [this] { return scripts->prepareProTools(); },
        [this] { return scripts->duplicateTrack(1); }};
    for (const auto& action : actions) {
        const std::string failure = failureOf(action());
        EXPECT_NE(failure.find("osascript could not be started"), std::string::npos) << failure;
    }
    // The runner called directly raises as well, so the text is not added by the actions.
    const std::string failure = failureOf(scripts->runAppleScript("-- deleteTrack", {}, 1s));
    EXPECT_NE(failure.find("osascript could not be started"), std::string::npos) << failure;
    EXPECT_TRUE(printed.empty());
}

// Needs no fixture, since no script is run: the cast gives null when the service holds another
// kind of user-interface object.
TEST(ScriptUiDefault, TheServiceRunsScriptsUnlessToldOtherwise) {
    PstlService pstl;
    EXPECT_NE(dynamic_cast<ScriptAction*>(&pstl.ui()), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Against the Pro Tools stand-in, which the command stand-ins reach through its run file.

class ScriptActionTest : public OsascriptTest {
protected:
    void SetUp() override {
        OsascriptTest::SetUp();
        const standin::Config config =
            test::standinReachedByRunFile(dir_.path(), dir_ / "protools.json");
        standin_ = std::make_unique<standin::Standin>(config);
        ::setenv("PT_STANDIN_RUNFILE", config.runfile.c_str(), 1);
        client_ = std::make_unique<standin::test::Client>(standin_->port());
        loadSession();
    }
    // Tracks A (stereo, a clip on each channel), B (mono, one clip) and C (empty), with the
    // options, windows and interface state of `extra`.
    void loadSession(json extra = json::object()) {
        // The session is written over whatever `extra` holds under that key, so a scenario can add
        // options or windows but not other tracks. Loading again brings back the same three
        // tracks, which lets a table of cases start each row from the same state.
        extra["session"] = {{"name", "Test"},
                            {"file", (dir_ / "Test" / "Test.ptx").string()},
                            {"tracks",
                             {{{"name", "A"}, {"channels", 2}, {"clips", {clip(1, 1), clip(2, 2)}}},
                              {{"name", "B"}, {"clips", {clip(3, 1)}}},
                              {{"name", "C"}}}}};
        control({{"action", "load_scenario"}, {"scenario", extra}});
    }
    void TearDown() override {
        ::unsetenv("PT_STANDIN_RUNFILE");
        OsascriptTest::TearDown();
    }
    // Clips are 500 long and begin at 1000 times their id, so they do not overlap and a position
    // tells which clip it belongs to: clip 3 runs from 3000 to 3500.
    static json clip(int id, int channel) {
        return {{"id", id},
                {"name", "clip" + std::to_string(id)},
                {"channel", channel},
                {"start", 1000 * id},
                {"end", 1000 * id + 500}};
    }
    json control(const json& request) { return standin_->control(request); }
    // A snapshot of the moment, asked for afresh at each call; a value kept from before an action
    // does not change with it.
    json state() { return control({{"action", "state"}}); }
    // Gives null when no track has that name, as after a deletion.
    json track(const std::string& name) {
        // The state is held in a variable because the loop refers into it; a temporary would be
        // destroyed before the first round.
        const json now = state();
        for (const auto& t : now["session"]["tracks"])
            if (t["name"] == name)
                return t;
        return json();
    }
    // The order is that of the session, so comparing the list also checks where a new track was
    // put.
    std::vector<std::string> trackNames() {
        std::vector<std::string> names;
        const json now = state();
        for (const auto& t : now["session"]["tracks"])
            names.push_back(t["name"]);
        return names;
    }
    // SM_Replace drops the selection made before, so the named tracks are the whole selection. The
    // request goes through the client and not through a script, which keeps it out of the
    // osascript log.
    void select(const std::vector<std::string>& names) {
        const auto reply = client_->call(ptsl::SelectTracksByName,
                                         {{"track_names", names},
                                          {"selection_mode", "SM_Replace"},
                                          {"pagination_request", {{"limit", 0}, {"offset", 0}}}});
        ASSERT_FALSE(reply.failed()) << reply.error_text;
    }
    void openWindow(const json& window) {
        control({{"action", "open_window"}, {"window", window}});
    }
    bool windowOpen(const std::string& name) {
        const json now = state();
        for (const auto& w : now["windows"])
            if (w["name"] == name)
                return true;
        return false;
    }
    // How often each action reached Pro Tools.
    int actionsNamed(const std::string& name) {
        // The log covers the whole test, so counts add up over several calls of an action. Each
        // comparison adds 0 or 1.
        int n = 0;
        const json log = control({{"action", "ui_log"}});
        for (const auto& a : log["actions"])
            n += a["name"] == name;
        return n;
    }

    // Kept apart from `commands_`: this directory holds the run file and the path the session
    // claims to have.
    common::TempDir dir_{"script-action-standin"};
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<standin::test::Client> client_;
};

// Whether the blocks of an AppleScript text open and close in matching pairs: nothing here can
// compile one, and an unbalanced script would fail on every run.
std::string unbalancedBlock(const std::string& script) {
    // The kinds of the blocks still open, innermost last.
    std::vector<std::string> open;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        line = line.substr(first);
        auto opens = [&](std::string_view word) { return line.starts_with(word); };
        // An "end" has to name the innermost open block. With a tell and an if open, "end tell" is
        // reported as `"end tell" closes if`.
        if (opens("end ")) {
            const std::string kind = line.substr(4);
            if (open.empty() || open.back() != kind)
                return "\"" + line + "\" closes " + (open.empty() ? "nothing" : open.back());
            open.pop_back();
        } else if (opens("tell ") && line.find(" to ") == std::string::npos) {
            // The form "tell x to y" is complete on its line and has no end, so it is not pushed.
            open.emplace_back("tell");
        } else if (opens("repeat")) {
            open.emplace_back("repeat");
        } else if (line == "try") {
            open.emplace_back("try");
        } else if (opens("on run")) {
            // The handler line is "on run argv" but it is closed by "end run", hence the shorter
            // kind.
            open.emplace_back("run");
        } else if (opens("if ") && line.ends_with(" then")) {
            // A line with something after "then" is a statement of its own without an end. "else
            // if" begins with another word and stays within the block already open.
            open.emplace_back("if");
        }
    }
    return open.empty() ? "" : "unclosed " + open.back();
}

TEST_F(ScriptActionTest, ScriptTextsNameTheirActionAndTakeInputAsArguments) {
    struct Case {
        const char* action;
        std::function<QCoro::Task<void>()> run;
        // One inner list per script: {{}} is a single script without arguments, and the two lists
        // of prepareProTools are two runs, one for each option.
        std::vector<std::vector<std::string>> argv; // of each script the action runs
        std::vector<std::string> contains;
        std::vector<std::string> lacks;
        json window = nullptr; // shown first, so that a dialog loop ends at its first look
    } cases[] = {
        {"dismissAutomationMismatch",
         [this] { return scripts->dismissAutomationMismatch(); },
         {{}},
         {"repeat with candidate in windows", "click button \"OK\""},
         {}},
        {"prepareProTools",
         [this] { return scripts->prepareProTools(); },
         {{"Link Timeline and Edit Selection"}, {"Link Track and Edit Selection"}},
         {"menu \"Options\"", "\"AXMenuItemMarkChar\"", "is missing value then"},
         {}},
        {"deleteTrack",
         [this] { return scripts->deleteTrack(); },
         {{}},
         {"menu item \"Delete\" of menu \"Track\"", "menu item \"Delete…\" of menu \"Track\""},
         {"keystroke", "key code", "ASCII character"}},
        {"skipMissingFiles",
         [this] { return scripts->skipMissingFiles(); },
         {{}},
         {"window \"Missing Files\"", "radio button \"Skip All\"", "return \"not_found\""},
         {},
         {{"name", "Missing Files"}, {"buttons", {"OK"}}, {"radio_buttons", {"Skip All"}}}},
        {"dismissFrameRateAlert",
         [this]() -> QCoro::Task<void> { co_await scripts->dismissFrameRateAlert(); },
         {{}},
         {"contains \"change the session's frame rate\"", "return \"dismissed\""},
         {},
         {{"name", "Alert"}, {"texts", {"change the session's frame rate?"}}, {"buttons", {"OK"}}}},
        {"tabToNextClipBoundary",
         [this] { return scripts->tabToNextClipBoundary(); },
         {{}},
         {"key code 48"},
         {}},
        {"closeVideoWindow",
         [this] { return scripts->closeVideoWindow(); },
         {{}},
         {"\"closed-via-menu\"", "\"AXCloseButton\"", "\"closed-via-button\"", "return \"none\""},
         {}},
        {"closeColorPaletteProTools",
         [this] { return scripts->closeColorPaletteProTools(); },
         {{}},
         {"if exists window \"Color Palette\" then"},
         {}},
        {"colorTrackProTools",
         [this] { return scripts->colorTrackProTools(3, 7); },
         {{"3", "7"}},
         {"if not (exists window \"Color Palette\") then", "table \"Color Palette View\""},
         {}},
        {"setTrackHeight",
         [this] { return scripts->setTrackHeight(2); },
         {{"2"}},
         {"\"Stereo\"", "\"Mono\"", "\"Change Track Width\"", "repeat 60 times",
          "\"Changing the channel width\"", "\"Edit:\"", "\"Mix:\""},
         {}},
        {"duplicateTrack",
         [this] { return scripts->duplicateTrack(3); },
         {{"3"}},
         {"\"Duplicate...\"", "window \"Duplicate Tracks\"",
          "\"Active Playlist\", "
          "\"Alternate Playlists\", \"Automation\", \"Inserts\", \"Sends\", \"Markers\", \"Group "
          "assignments\", \"Insert after last selected track\"",
          "is 0 then", "keystroke duplicateCount"},
         {}},
    };
    // Several of the actions work on the selected track, so they are given one.
    select({"C"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        if (!c.window.is_null())
            openWindow(c.window);
        // Calls of the rows before are in the log too; those of this row begin at this index.
        const auto before = osascriptCalls().size();
        EXPECT_EQ(failureOf(c.run()), "");
        const auto calls = osascriptCalls();
        // An assertion that ends the test, because the loop below indexes the calls by `c.argv`.
        ASSERT_EQ(calls.size() - before, c.argv.size());
        for (std::size_t i = 0; i < c.argv.size(); ++i) {
            const auto& call = calls[before + i];
            // The option and the script text have to be there before they are indexed.
            ASSERT_GE(call.size(), 2u);
            EXPECT_EQ(call[0], "-e");
            const std::string& script = call[1];
            EXPECT_EQ(script.substr(0, script.find('\n')), std::string("-- ") + c.action);
            EXPECT_EQ(std::vector<std::string>(call.begin() + 2, call.end()), c.argv[i]);
            // A script declares the handler with arguments exactly when it is given some.
            EXPECT_EQ(script.find("on run argv") != std::string::npos, !c.argv[i].empty());
            EXPECT_NE(script.find("\"System Events\""), std::string::npos);
            EXPECT_NE(script.find("process \"Pro Tools\""), std::string::npos);
            for (const auto& s : c.contains)
                EXPECT_NE(script.find(s), std::string::npos) << s;
            for (const auto& s : c.lacks)
                EXPECT_EQ(script.find(s), std::string::npos) << s;
            EXPECT_EQ(unbalancedBlock(script), "");
        }
    }
    // The first line is read for the message only when the check has failed, and then there is
    // one.
    EXPECT_TRUE(printed.empty()) << printed.front();

    // Different input, the same script text.
    const auto scriptOf = [&](const std::function<QCoro::Task<void>()>& run) {
        EXPECT_EQ(failureOf(run()), "");
        return osascriptCalls().back().at(1);
    };
    // The numbers reach the script as arguments and are not pasted into its text, so two calls
    // with different input must give the same text.
    EXPECT_EQ(scriptOf([this] { return scripts->colorTrackProTools(1, 2); }),
              scriptOf([this] { return scripts->colorTrackProTools(9, 4); }));
    EXPECT_EQ(scriptOf([this] { return scripts->setTrackHeight(1); }),
              scriptOf([this] { return scripts->setTrackHeight(2); }));
    EXPECT_EQ(scriptOf([this] { return scripts->duplicateTrack(1); }),
              scriptOf([this] { return scripts->duplicateTrack(5); }));
}

// The counts show that a wait comes before each look. The dialog opens during the third wait and
// the third look answers it, which makes three of each; a look before the first wait would have
// made four. The last check also shows that no look follows the answer.
TEST_F(ScriptActionTest, SkipMissingFilesAnswersTheDialogWhenItComesAndLooksNoFurther) {
    onPause = [this](int attempt) {
        if (attempt == 3)
            openWindow(
                {{"name", "Missing Files"}, {"buttons", {"OK"}}, {"radio_buttons", {"Skip All"}}});
    };
    EXPECT_EQ(failureOf(scripts->skipMissingFiles()), "");
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, 500ms));
    EXPECT_EQ(actionsNamed("skipMissingFiles"), 3);
    EXPECT_FALSE(windowOpen("Missing Files"));
}

// With no alert the action gives up after four attempts and says so in its result instead of
// failing.
TEST_F(ScriptActionTest, FrameRateAlert) {
    EXPECT_EQ(test::wait(scripts->dismissFrameRateAlert()), "not_found");
    EXPECT_EQ(pauses.size(), 4u);
    EXPECT_EQ(actionsNamed("dismissFrameRateAlert"), 4);

    // The alert's text is longer than the phrase the script searches for, so a match on part of
    // the text has to be enough.
    openWindow({{"name", "Alert"},
                {"texts", {"Do you want to change the session's frame rate to 25 fps?"}},
                {"buttons", {"OK"}}});
    EXPECT_EQ(test::wait(scripts->dismissFrameRateAlert()), "dismissed");
    // Four looks from the call before plus one: an alert already open is answered at the first
    // look.
    EXPECT_EQ(actionsNamed("dismissFrameRateAlert"), 5);
    EXPECT_FALSE(windowOpen("Alert"));
}

// The width 0 row shows that the rule is "two or not two", not a table of known widths. Each row
// starts from a track of the other width, so a script that did nothing would fail it.
TEST_F(ScriptActionTest, ChannelWidthTwoIsStereoAnythingElseMono) {
    struct Case {
        int width;
        const char* from; // a track of the other width, selected
        int channels;
    } cases[] = {{2, "B", 2}, {1, "A", 1}, {0, "A", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The row before has changed a track's width and clips, so the session is loaded anew.
        loadSession();
        select({c.from});
        EXPECT_EQ(failureOf(scripts->setTrackHeight(c.width)), "");
        EXPECT_EQ(track(c.from)["channels"], c.channels);
        EXPECT_EQ(track(c.from)["clips"].size(), 1u); // a second channel's clip goes
        EXPECT_EQ(track("C")["channels"], 1);         // not selected
    }
}

// The two numbers arrive in the order given, and the colour reaches the selected track only: B
// keeps 3, 7 while C gets 2, 5.
TEST_F(ScriptActionTest, ColourThroughThePaletteAndCloseIt) {
    select({"B"});
    EXPECT_EQ(failureOf(scripts->colorTrackProTools(3, 7)), "");
    EXPECT_EQ(track("B")["palette"], json::array({3, 7}));
    EXPECT_TRUE(windowOpen("Color Palette"));

    // Already open: it stays open.
    select({"C"});
    // A script that toggled the palette instead of first looking for it would close the window
    // here and then find no table to click in.
    EXPECT_EQ(failureOf(scripts->colorTrackProTools(2, 5)), "");
    EXPECT_EQ(track("C")["palette"], json::array({2, 5}));
    EXPECT_EQ(track("B")["palette"], json::array({3, 7}));
    EXPECT_TRUE(windowOpen("Color Palette"));

    EXPECT_EQ(failureOf(scripts->closeColorPaletteProTools()), "");
    EXPECT_FALSE(windowOpen("Color Palette"));
    // Closing a palette that is already closed is no failure.
    EXPECT_EQ(failureOf(scripts->closeColorPaletteProTools()), "");
    EXPECT_FALSE(windowOpen("Color Palette"));
}

// The copies come directly after their source and before C, numbered from 1, and bring the clip
// along.
TEST_F(ScriptActionTest, DuplicateTheSelectedTrack) {
    select({"B"});
    EXPECT_EQ(failureOf(scripts->duplicateTrack(2)), "");
    EXPECT_EQ(trackNames(), (std::vector<std::string>{"A", "B", "B.dup1", "B.dup2", "C"}));
    EXPECT_EQ(track("B.dup2")["clips"].size(), 1u);
}

TEST_F(ScriptActionTest, DeleteTheSelectedTracksOrLeaveThemWhole) {
    // Two tracks that are not neighbours: both go and B between them stays.
    select({"A", "C"});
    EXPECT_EQ(failureOf(scripts->deleteTrack()), "");
    EXPECT_EQ(trackNames(), std::vector<std::string>{"B"});

    // Neither menu item takes: the track and its audio stay.
    control({{"action", "set_fault"}, {"command", "deleteTrack"}, {"fault", {{"refuse", true}}}});
    select({"B"});
    // The whole track is kept for comparison, clips included, so a deletion of its audio alone
    // would show as well.
    const json before = track("B");
    EXPECT_EQ(failureOf(scripts->deleteTrack()), "");
    EXPECT_EQ(track("B"), before);
}

TEST_F(ScriptActionTest, DialogsWindowsAndOptions) {
    // Both options start switched off; had they started on, the checks below would pass without
    // any click.
    loadSession({{"options", {{"link_timeline_and_edit", false}, {"link_track_and_edit", false}}},
                 {"ui", {{"video_window", true}}}});
    EXPECT_EQ(failureOf(scripts->prepareProTools()), "");
    EXPECT_EQ(state()["options"]["link_timeline_and_edit"], true);
    EXPECT_EQ(state()["options"]["link_track_and_edit"], true);

    EXPECT_EQ(failureOf(scripts->closeVideoWindow()), "");
    EXPECT_EQ(state()["ui"]["video_window"], false);

    // The window has a name of its own choosing: the script goes through the open windows and
    // looks for an OK button.
    openWindow({{"name", "Paste"}, {"buttons", {"OK"}}});
    EXPECT_EQ(failureOf(scripts->dismissAutomationMismatch()), "");
    EXPECT_FALSE(windowOpen("Paste"));

    select({"B"});
    EXPECT_EQ(failureOf(scripts->tabToNextClipBoundary()), "");
    // The first boundary on B is the start of clip 3, at 1000 × 3.
    EXPECT_EQ(state()["session"]["selection"]["in"], 3000);
}

// The osascript command still starts here but its script fails, so the action prints the error and
// returns normally. A missing osascript, by contrast, is raised.
TEST_F(ScriptActionTest, WithProToolsGoneTheFailureIsPrintedNotRaised) {
    standin_->stop();
    EXPECT_EQ(failureOf(scripts->deleteTrack()), "");
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_TRUE(printed[0].starts_with("AppleScript error: System Events got an error"))
        << printed[0];
}

} // namespace
} // namespace mirelo
