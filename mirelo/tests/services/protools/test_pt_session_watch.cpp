// The session watch: one poll's decision as a table, and whole sequences of polls driven by
// hand against the Pro Tools stand-in and the pgrep stand-in.

#include "services/process/outside_command.h"
#include "services/protools/pt_session_watch.h"
#include "services/protools/pt_session_watch_notifier.h"

#include "protools_process_support.h"
#include "wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A poll that finds Pro Tools running sets the misses back to 0, and one that does not adds 1;
// from 3 on the closed marker is given. A session counts only if both name and path are texts and
// the path is not empty. It is a change only if an earlier path is known and differs, so the first
// session seen is none.
TEST(EvaluateProToolsPoll, Table) {
    using Session = nlohmann::ordered_json;
    const Session open = {{"session_name", "Reel 1"}, {"session_path", "/s/Reel 1.ptx"}};
    struct Case {
        const char* what;
        int misses;
        std::string lastPath;
        bool running;
        Session session;
        // The expected value starts with the new miss count and ends with the change flag, with
        // the session's name and path in between.
        ProToolsPollResult result;
    };
    const Case cases[] = {
        {"first sight of a session",
         2,
         "",
         true,
         open,
         {0, "Reel 1", "/s/Reel 1.ptx", "/s/Reel 1.ptx", false}},
        {"the same session again",
         0,
         "/s/Reel 1.ptx",
         true,
         open,
         {0, "Reel 1", "/s/Reel 1.ptx", "/s/Reel 1.ptx", false}},
        {"another session",
         0,
         "/s/Reel 0.ptx",
         true,
         open,
         {0, "Reel 1", "/s/Reel 1.ptx", "/s/Reel 1.ptx", true}},
        {"no answer", 1, "/s/Reel 0.ptx", true, Session::object(), {0, {}, {}, {}, false}},
        {"empty path", 0, "", true, {{"session_name", "A"}, {"session_path", ""}}, {}},
        {"path not a text", 0, "", true, {{"session_name", "A"}, {"session_path", 3}}, {}},
        {"name not a text", 0, "", true, {{"session_name", nullptr}, {"session_path", "/a"}}, {}},
        {"an empty name is still a session",
         0,
         "",
         true,
         {{"session_name", ""}, {"session_path", "/a"}},
         {0, "", "/a", "/a", false}},
        {"first miss", 0, "/s/Reel 1.ptx", false, open, {1, {}, {}, {}, false}},
        {"second miss", 1, "", false, {}, {2, {}, {}, {}, false}},
        {"third miss closes", 2, "", false, {}, {3, proToolsClosedMarker, {}, {}, false}},
        {"and later ones", 7, "", false, {}, {8, proToolsClosedMarker, {}, {}, false}},
    };
    // In the "first miss" case a session is passed along although Pro Tools is not running; it
    // must be ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(evaluateProToolsPoll(c.misses, c.lastPath, c.running, c.session), c.result);
    }
}

// A field given as an empty text is still given, so it replaces the old one. A session counts as
// open only while Pro Tools runs and the name is not empty.
TEST(PtSessionState, CopyWithKeepsWhatIsNotGiven) {
    const PtSessionState state{true, "A", "/a.ptx", false};
    EXPECT_TRUE(state.sessionOpen());
    const auto renamed = state.copyWith({.sessionName = "B"});
    EXPECT_EQ(renamed, (PtSessionState{true, "B", "/a.ptx", false}));
    EXPECT_FALSE(state.copyWith({.proToolsRunning = false}).sessionOpen());
    EXPECT_FALSE(state.copyWith({.sessionName = ""}).sessionOpen());
}

// Ticks by hand; each poll is awaited.
class ManualClock final : public PollClock {
public:
    // Only keeps the callback. Nothing is polled until a test asks for it.
    void start(Tick tick) override { tick_ = std::move(tick); }
    // Hands back the poll without waiting for it, so a test can start a second one while the first
    // is still under way.
    QCoro::Task<void> tick() { return tick_(); }
    void poll() { test::wait(tick_()); }

private:
    Tick tick_;
};

class SessionWatchTest : public test::ProToolsProcessTest {
protected:
    // The watch with its published states kept.
    void startWatch() {
        auto clock = std::make_unique<ManualClock>();
        // The plain pointer is taken before the clock moves into the options. From then on the
        // watch owns the clock, so clock_ is valid only as long as watch_ lives.
        clock_ = clock.get();
        PtSessionWatchNotifier::Options options;
        options.clock = std::move(clock);
        options.log = [this](std::string_view line) { logLines.emplace_back(line); };
        watch_ = std::make_unique<PtSessionWatchNotifier>(*pstl, std::move(options));
        // Listening does not deliver the current value, so published holds only what the polls
        // bring.
        subscription_ = watch_->listen([this](const PtSessionState& s) { published.push_back(s); });
    }
    // The watch refers to the service, so it has to go before the base class takes that down, and
    // the subscription ends before the watch it belongs to.
    void TearDown() override {
        subscription_.cancel();
        watch_.reset();
        ProToolsProcessTest::TearDown();
    }
    // One poll; what it published, if anything.
    std::optional<PtSessionState> poll() {
        // Comparing the count tells a poll that published nothing from one that published the same
        // state again. More than one state from a single poll fails the test.
        const auto before = published.size();
        clock_->poll();
        if (published.size() == before)
            return std::nullopt;
        EXPECT_EQ(published.size(), before + 1);
        return published.back();
    }
    // With -x pgrep matches the whole process name, so a program whose name merely contains "Pro
    // Tools" does not count. Each also passes on an empty list, so this does not prove that pgrep
    // was called.
    void expectEveryPgrepExact() {
        EXPECT_THAT(calls("pgrep"), Each(ElementsAre("-x", "Pro Tools")));
    }

    ManualClock* clock_ = nullptr;
    std::unique_ptr<PtSessionWatchNotifier> watch_;
    Subscription subscription_;
    std::vector<PtSessionState> published;
};

// The first two misses publish nothing. The third publishes the not-running state, and so does the
// fourth, although nothing has changed.
TEST_F(SessionWatchTest, ClosedFromTheStartPublishesNotRunningFromTheThirdPollOn) {
    startWatch();
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(poll(), std::nullopt);
    const PtSessionState closed{};
    EXPECT_EQ(poll(), closed);
    EXPECT_EQ(poll(), closed);
    EXPECT_EQ(calls("pgrep").size(), 4u);
    expectEveryPgrepExact();
}

TEST_F(SessionWatchTest, ASessionIsShownWithinOnePollOfItsOpeningAndClearedAfterTwoNoSessionPolls) {
    startInProcess("");
    startWatch();
    // Pro Tools running without a session is a state of its own: running, with empty name and
    // path.
    EXPECT_EQ(poll(), (PtSessionState{true, "", "", false}));

    createSession("Mix");
    const PtSessionState mix{true, "Mix", sessionFile("Mix").string(), false};
    EXPECT_EQ(poll(), mix);
    EXPECT_TRUE(watch_->value().sessionOpen());

    call(ptsl::CloseSession, {{"save_on_close", true}});
    EXPECT_EQ(poll(), mix); // once may be a session being opened
    EXPECT_EQ(poll(), (PtSessionState{true, "", "", false}));
    EXPECT_EQ(poll(), (PtSessionState{true, "", "", false}));

    // Reopening the same file is no change of session.
    call(ptsl::OpenSession, {{"session_path", sessionFile("Mix").string()}});
    // The change flag stays false even though the session had been cleared in between, so the
    // earlier path is remembered beyond the clearing.
    EXPECT_EQ(poll(), mix);
    expectEveryPgrepExact();
}

// Once set, the change flag stays, also on returning to the first session and after closing it.
TEST_F(SessionWatchTest, ASecondSessionMarksTheChangeForGood) {
    startInProcess("First");
    startWatch();
    EXPECT_EQ(poll(), (PtSessionState{true, "First", sessionFile("First").string(), false}));
    createSession("Second");
    EXPECT_EQ(poll(), (PtSessionState{true, "Second", sessionFile("Second").string(), true}));
    call(ptsl::OpenSession, {{"session_path", sessionFile("First").string()}});
    EXPECT_EQ(poll(), (PtSessionState{true, "First", sessionFile("First").string(), true}));
    call(ptsl::CloseSession, {{"save_on_close", true}});
    // This poll still shows the closed session, as one poll without a session is not enough. The
    // next one clears it and must keep the flag.
    poll();
    EXPECT_TRUE(poll()->changedSession);
}

// An error other than "no session" does not count towards clearing. Three polls are made because
// two without a session would already have cleared it.
TEST_F(SessionWatchTest, OtherSessionQueryFailuresKeepWhatIsKnown) {
    startInProcess("Mix");
    startWatch();
    const PtSessionState mix{true, "Mix", sessionFile("Mix").string(), false};
    EXPECT_EQ(poll(), mix);
    standin_->control({{"action", "set_fault"},
                       {"command", "GetSessionName"},
                       {"fault", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}}}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(poll(), mix);
}

TEST_F(SessionWatchTest, ProToolsKilledCountsAsRunningUntilTheThirdMiss) {
    // Pro Tools as its own program, started the way the application starts it.
    const CommandRun open = test::wait(runCommand("open", {"-a", "Pro Tools"}, 30s));
    ASSERT_EQ(open.exitCode, 0) << open.error;
    startWatch();
    // The watch finds the started program by itself, before the test makes its own connection
    // below.
    EXPECT_EQ(poll(), (PtSessionState{true, "", "", false}));
    connectToProgram();
    createSession("Mix");
    const PtSessionState mix{true, "Mix", sessionFile("Mix").string(), false};
    EXPECT_EQ(poll(), mix);

    killProgram();
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(poll(), std::nullopt);
    // During the first two misses the value still shows the session as open, so a single failed
    // look does not make it vanish.
    EXPECT_EQ(watch_->value(), mix);
    // The third miss clears name and path together with the running flag.
    EXPECT_EQ(poll(), (PtSessionState{false, "", "", false}));
    expectEveryPgrepExact();
}

// With an hour between ticks, only the immediate first poll can arrive while the test waits.
TEST_F(SessionWatchTest, TheApplicationsClockPollsOnceAtOnce) {
    startInProcess("Mix");
    PtSessionWatchNotifier::Options options;
    options.clock = std::make_unique<TimerPollClock>(std::chrono::hours(1));
    auto watch = std::make_unique<PtSessionWatchNotifier>(*pstl, std::move(options));
    std::vector<PtSessionState> seen;
    auto subscription = watch->listen([&](const PtSessionState& s) { seen.push_back(s); });
    // The first poll needs the event loop, which has not run yet. This leaves time to subscribe
    // before anything is published.
    EXPECT_THAT(calls("pgrep"), IsEmpty()); // not before the constructor has returned
    QEventLoop loop;
    QTimer limit;
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // If no state arrives, the loop ends after a minute and the empty list fails the check below.
    limit.start(60s);
    auto done = watch->listen([&](const PtSessionState&) { loop.quit(); });
    loop.exec();
    EXPECT_THAT(seen, ElementsAre(PtSessionState{true, "Mix", sessionFile("Mix").string(), false}));
}

// The task starts running as soon as it is created, so the first poll is already waiting on pgrep
// when the second tick comes. That tick ends at once, without a pgrep call or a published state of
// its own.
TEST_F(SessionWatchTest, ATickWhileAPollWaitsIsDropped) {
    startInProcess("Mix");
    startWatch();
    auto first = clock_->tick();
    test::wait(clock_->tick()); // finds the first still waiting on pgrep
    test::wait(std::move(first));
    EXPECT_EQ(calls("pgrep").size(), 1u);
    EXPECT_EQ(published.size(), 1u);
    clock_->poll(); // and the next tick polls again
    EXPECT_EQ(calls("pgrep").size(), 2u);
}

// Not being able to ask differs from a miss. If these polls counted as misses, the third would
// publish the not-running state.
TEST_F(SessionWatchTest, WithoutPgrepNothingChangesAndTheFailureIsToldOnce) {
    startInProcess("Mix");
    qputenv("PATH", dir_.path().string().c_str());
    startWatch();
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(poll(), std::nullopt);
    EXPECT_EQ(watch_->value(), PtSessionState{});
    // Three polls fail in the same way, but only one line is logged.
    EXPECT_THAT(logLines, ElementsAre("[SessionWatch] cannot tell whether Pro Tools runs: The "
                                      "command \"pgrep\" was not found"));
}

} // namespace
} // namespace mirelo
