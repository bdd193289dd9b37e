// Pro Tools as a process: asking pgrep whether it runs, starting it through `open` and
// waiting until it answers, opening a session; against the stand-ins of the macOS commands
// and of Pro Tools.

#include "services/process/outside_command.h"
#include "services/protools/protools_manager.h"

#include "protools_process_support.h"
#include "wait.h"

#include <QCoroTimer>

#include <gmock/gmock.h>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Puts the manager on a hand-driven clock: `clock` moves when the manager asks for a wait and at
// no other time, so a 180 s timeout is used up in bookkeeping, not in real seconds.
class ProToolsManagerTest : public test::ProToolsProcessTest {
protected:
    void SetUp() override {
        ProToolsProcessTest::SetUp();
        ProToolsManager::Settings s;
        // Each wait moves the clock on by what it was asked for; `realWait` is what it takes.
        s.now = [this] { return std::chrono::steady_clock::time_point(clock); };
        // The length is recorded and added to the clock before the real sleep, so the manager sees
        // the full time gone when it resumes, even with `realWait` at 0.
        s.wait = [this](std::chrono::milliseconds length) -> QCoro::Task<void> {
            waits.push_back(length);
            clock += length;
            co_await QCoro::sleepFor(realWait);
        };
        s.log = [this](std::string_view line) { logLines.emplace_back(line); };
        manager = std::make_unique<ProToolsManager>(*pstl, std::move(s));
    }
    void TearDown() override {
        // The manager goes before the base class takes down what it was built on: it was made from
        // `*pstl`, and its callbacks point into this fixture.
        manager.reset();
        ProToolsProcessTest::TearDown();
    }

    // The whole bounded wait with its progress texts.
    bool ensureReady(std::chrono::milliseconds timeout) {
        return test::wait(manager->ensureReadyBounded(
            [this](const std::string& text) { progress.push_back(text); }, timeout));
    }

    std::unique_ptr<ProToolsManager> manager;
    std::chrono::steady_clock::duration clock{};
    std::chrono::milliseconds realWait{0};
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::string> progress;
};

TEST_F(ProToolsManagerTest, RunningMeansAProcessNamedExactlyProTools) {
    EXPECT_FALSE(test::wait(manager->checkProToolsRunning()));
    startInProcess();
    EXPECT_TRUE(test::wait(manager->checkProToolsRunning()));
    standin_->stop();
    EXPECT_FALSE(test::wait(manager->checkProToolsRunning()));
    // One `pgrep` per check shows that the answer is asked for afresh each time and not
    // remembered. `-x` demands the whole name, so a process that merely contains it does not
    // count.
    EXPECT_THAT(calls("pgrep"),
                ElementsAre(ElementsAre("-x", "Pro Tools"), ElementsAre("-x", "Pro Tools"),
                            ElementsAre("-x", "Pro Tools")));
    EXPECT_THAT(logLines, IsEmpty());
}

TEST_F(ProToolsManagerTest, ReadyAtOnceNeedsNoProgressAndNoWait) {
    startInProcess();
    EXPECT_TRUE(ensureReady(180s));
    EXPECT_THAT(progress, IsEmpty());
    EXPECT_THAT(waits, IsEmpty());
    EXPECT_THAT(calls("open"), IsEmpty());
}

TEST_F(ProToolsManagerTest, ProToolsDownIsStartedThroughOpenAndWaitedFor) {
    // With 2 s steps the 180 s allow 90 waits. At 100 ms each that gives the started program about
    // 9 real seconds to answer; with `realWait` at 0 the fake deadline could pass before it is up.
    realWait = 100ms; // the program needs real time to come up
    EXPECT_TRUE(ensureReady(180s));
    EXPECT_THAT(calls("open"), ElementsAre(ElementsAre("-a", "Pro Tools")));
    ASSERT_GE(progress.size(), 1u);
    EXPECT_EQ(progress[0], ProToolsManager::launchingText);
    if (progress.size() > 1) { // unless it answered at the first check
        EXPECT_THAT(progress, ElementsAre(ProToolsManager::launchingText,
                                          ProToolsManager::waitingToStartText));
    }
    EXPECT_TRUE(std::all_of(waits.begin(), waits.end(), [](auto w) { return w == 2s; }));
    EXPECT_TRUE(test::wait(manager->checkProToolsRunning()));
}

TEST_F(ProToolsManagerTest, ProToolsThatNeverComesUpIsGivenUpAtTheDeadline) {
    qunsetenv("PT_STANDIN_PROGRAM"); // `open` finds no Pro Tools to start
    EXPECT_FALSE(ensureReady(10s));
    EXPECT_THAT(progress,
                ElementsAre(ProToolsManager::launchingText, ProToolsManager::waitingToStartText));
    // The clock goes 0, 2, 4, 6, 8, 10 s: five waits, and the deadline is reached.
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(5, 2s));
    // `open` was started, not waited for.
    EXPECT_THAT(waitForCalls("open", 1), ElementsAre(ElementsAre("-a", "Pro Tools")));
}

TEST_F(ProToolsManagerTest, RunningButNotAnsweringWaitsToRespond) {
    startInProcess();
    // The process is there for `pgrep`, but its readiness check answers with an error. So the
    // manager must neither start it again nor show the launching text.
    standin_->control({{"action", "set_fault"},
                       {"command", "HostReadyCheck"},
                       {"fault", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}}}});
    EXPECT_FALSE(ensureReady(5s));
    EXPECT_THAT(progress, ElementsAre(ProToolsManager::waitingToRespondText));
    // Waits begin at 0, 2 and 4 s, all before the 5 s deadline; after the third it has been
    // reached.
    EXPECT_EQ(waits.size(), 3u);
    EXPECT_THAT(calls("open"), IsEmpty());
}

TEST_F(ProToolsManagerTest, OpeningASessionAnswersWhetherItOpened) {
    startInProcess("Mix");
    createSession("Other");
    EXPECT_TRUE(test::wait(manager->openProToolsSession(sessionFile("Mix").string())));
    auto session = test::wait(pstl->getCurrentSession());
    EXPECT_EQ(session["session_name"], "Mix");
    // A file that does not exist gives false, not an exception.
    EXPECT_FALSE(test::wait(manager->openProToolsSession((dir_.path() / "missing.ptx").string())));
}

TEST(OutsideCommand, ConsoleOpenvtIsNoOpen) {
    common::TempDir dir("outside-command");
    const auto ran = dir.path() / "ran";
    const auto openvt = dir.path() / "openvt";
    {
        // The block closes the stream before the script is run: until then the text may sit in the
        // buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(openvt);
        script << "#!/bin/sh\n: > '" << ran.string() << "'\n";
    }
    std::filesystem::permissions(openvt, std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(openvt, dir.path() / "open");
    std::filesystem::create_symlink(openvt, dir.path() / "pgrep");
    const QByteArray savedPath = qgetenv("PATH");
    // PATH holds just this directory, so no real `open` or `pgrep` can be found. The script still
    // works, as it names its shell by full path and uses only shell built-ins.
    qputenv("PATH", dir.path().string().c_str());

    EXPECT_EQ(findCommand("open"), std::nullopt);
    EXPECT_EQ(startCommand("open", {"-a", "Pro Tools"}),
              std::optional<std::string>("The command \"open\" was not found"));
    const CommandRun run = test::wait(runCommand("open", {"-a", "Pro Tools"}, 5s));
    EXPECT_EQ(run.failure, std::optional<std::string>("The command \"open\" was not found"));
    EXPECT_FALSE(std::filesystem::exists(ran));
    // The same program under another name is run.
    EXPECT_EQ(findCommand("pgrep"), std::optional<std::string>((dir.path() / "pgrep").string()));
    const CommandRun pgrep = test::wait(runCommand("pgrep", {"x"}, 5s));
    EXPECT_EQ(pgrep.failure, std::nullopt);
    EXPECT_EQ(pgrep.exitCode, 0);
    // The script does leave its mark when run, which gives the earlier check that `ran` is absent
    // its meaning.
    EXPECT_TRUE(std::filesystem::exists(ran));
    qputenv("PATH", savedPath);
}

TEST(OutsideCommand, ArgumentsReachTheProgramAsTheyAreAndALimitEndsIt) {
    // `printf` repeats its format for each argument, so the bars show where one ends. A shell in
    // between would have replaced `$(x)` and stumbled over the lone quote.
    const CommandRun echo = test::wait(runCommand("printf", {"%s|", "a b", "$(x)", "'"}, 5s));
    EXPECT_EQ(echo.failure, std::nullopt);
    EXPECT_EQ(echo.output, "a b|$(x)|'|");
    const CommandRun slow = test::wait(runCommand("sleep", {"5"}, 100ms));
    EXPECT_EQ(slow.failure,
              std::optional<std::string>("The command \"sleep\" did not finish within 100 ms"));
    // A non-zero exit is reported through `exitCode`, with stderr kept apart in `error`.
    const CommandRun failing = test::wait(runCommand("sh", {"-c", "echo no >&2; exit 3"}, 5s));
    EXPECT_EQ(failing.exitCode, 3);
    EXPECT_EQ(failing.error, "no\n");
}

} // namespace
} // namespace mirelo
