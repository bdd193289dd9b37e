// The values a run's progress panel shows, computed from its steps, and the step operations.

#include "core/state/run_steps.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

// The base of the other helpers, which only add flags to it. Each call returns a fresh value, so a
// test can change its copy freely.
ImportProcessState queued() {
    return RunStepsNotifier::step("Step", "what it does");
}
ImportProcessState processing() {
    auto s = queued();
    s.processing = true;
    return s;
}
ImportProcessState done() {
    auto s = queued();
    s.completed = true;
    return s;
}
// A failed step is also completed: the flag means that the step has ended, and only the error
// tells failure from success.
ImportProcessState failed() {
    auto s = done();
    s.error = "boom";
    return s;
}
// A skipped step carries its reason in the error field as well. Code that looked at the error
// alone would take it for a failed step, so the skipped flag has to be considered too.
ImportProcessState skipped() {
    auto s = done();
    s.skipped = true;
    s.error = QString::fromUtf8(skippedReason);
    return s;
}

// The order the cases fix is: a real error first, then processing, skipped, done and queued. Only
// a step shown as done counts as succeeded.
TEST(RunSteps, EachStepShowsOneStateInOrderOfPrecedence) {
    auto failedWhileProcessing = failed();
    failedWhileProcessing.processing = true;
    // This step has processing, completed, skipped and an error text all at once and must still
    // show as processing, because the text is only the skip reason.
    auto skippedWhileProcessing = skipped();
    skippedWhileProcessing.processing = true;
    const struct {
        const char* what;
        ImportProcessState step;
        StepDisplayState state;
        const char* badge;
        bool succeeded;
    } cases[] = {
        {"queued", queued(), StepDisplayState::queued, "Queued", false},
        {"processing", processing(), StepDisplayState::processing, "Processing\u2026", false},
        {"done", done(), StepDisplayState::done, "Done", true},
        {"failed", failed(), StepDisplayState::error, "Error", false},
        {"skipped", skipped(), StepDisplayState::skipped, "Skipped", false},
        {"an error wins over processing", failedWhileProcessing, StepDisplayState::error, "Error",
         false},
        {"processing wins over skipped", skippedWhileProcessing, StepDisplayState::processing,
         "Processing\u2026", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(displayStateOf(c.step), c.state);
        // The badge is derived from the display state, not from the flags, so it follows the same
        // precedence. The expected text is read as UTF-8 because of the ellipsis.
        EXPECT_EQ(badgeText(displayStateOf(c.step)), QString::fromUtf8(c.badge));
        EXPECT_EQ(succeeded(c.step), c.succeeded);
    }
}

// Ended counts done, failed and skipped steps alike, while succeeded counts only the done ones.
// The rows differ in how these two numbers relate to the length of the list.
TEST(RunSteps, TheRunsValuesFollowFromItsSteps) {
    const struct {
        const char* what;
        RunSteps steps;
        bool anyProcessing;
        int succeeded;
        int ended;
        bool allDone;
        bool withErrors;
        RunCardState card;
        RunBadge badge;
        const char* counter;
    } cases[] = {
        {"no steps",
         {},
         false,
         0,
         0,
         false,
         false,
         RunCardState::active,
         RunBadge::number,
         "0/0 steps completed"},
        {"all done",
         {done(), done()},
         false,
         2,
         2,
         true,
         false,
         RunCardState::completed,
         RunBadge::check,
         "2/2 steps completed"},
        {"one failed, the rest done",
         {done(), failed(), done()},
         false,
         2,
         3,
         true,
         true,
         RunCardState::failed,
         RunBadge::exclamation,
         "2/3 steps completed"},
        {"skipped after a failure",
         {failed(), skipped(), skipped()},
         false,
         0,
         3,
         true,
         true,
         RunCardState::failed,
         RunBadge::exclamation,
         "0/3 steps completed"},
        {"running",
         {done(), processing(), queued()},
         true,
         1,
         1,
         false,
         false,
         RunCardState::active,
         RunBadge::spinner,
         "1/3 steps completed"},
        {"stopped without ending its steps",
         {done(), queued()},
         false,
         1,
         1,
         false,
         false,
         RunCardState::active,
         RunBadge::number,
         "1/2 steps completed"},
        {"a failure while others still run",
         {failed(), processing()},
         true,
         0,
         1,
         false,
         false,
         RunCardState::active,
         RunBadge::spinner,
         "0/2 steps completed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(anyProcessing(c.steps), c.anyProcessing);
        EXPECT_EQ(succeededCount(c.steps), c.succeeded);
        EXPECT_EQ(endedCount(c.steps), c.ended);
        // An empty list is not all done, although none of its steps is open; otherwise a run
        // without steps would show as completed.
        EXPECT_EQ(allDone(c.steps), c.allDone);
        EXPECT_EQ(finishedWithErrors(c.steps), c.withErrors);
        // The card turns to failed only when all steps have ended. With one failed and one still
        // processing, 1 of 2 has ended, so the card stays active.
        EXPECT_EQ(runCardStateOf(c.steps), c.card);
        // Two active runs can have different badges: the spinner needs a processing step, and
        // without one the number is shown.
        EXPECT_EQ(runBadgeOf(c.steps), c.badge);
        // The counter shows successes, not ended steps: done, failed, done gives "2/3" although
        // all three have ended.
        EXPECT_EQ(counterText(c.steps), QString::fromUtf8(c.counter));
    }
    EXPECT_EQ(pillText(RunCardState::failed), "Completed with errors");
    EXPECT_EQ(pillText(RunCardState::completed), "Completed");
    EXPECT_EQ(pillText(RunCardState::active), "Active");
}

TEST(RunSteps, OperationsChangeOneStepAndTellTheListenerEachTime) {
    RunStepsNotifier steps({queued(), queued(), queued(), queued(), queued()});
    int told = 0;
    const Subscription subscription = steps.listen([&](const RunSteps&) { ++told; });

    steps.setProcessing(0);
    steps.setCompleted(0);
    steps.setProcessing(1);
    steps.setDescription(1, "now this");
    EXPECT_TRUE(steps.setError(1, "Pro Tools not responding"));
    steps.abortRemaining(2);
    // Five calls on single steps and one abort make 6. The abort changes steps 2, 3 and 4 but
    // tells the listener once, and listening by itself causes no call.
    EXPECT_EQ(told, 6);

    // A copy kept for the last comparison, which shows that the later calls changed nothing.
    const RunSteps s = steps.value();
    EXPECT_TRUE(succeeded(s[0]));
    EXPECT_EQ(s[1].description, "now this");
    EXPECT_EQ(s[1].error, "Pro Tools not responding");
    // Setting the error also ended the processing that was started on this step, and did not mark
    // it as skipped.
    EXPECT_FALSE(s[1].processing);
    EXPECT_FALSE(s[1].skipped);
    for (qsizetype i = 2; i < s.size(); ++i) {
        EXPECT_TRUE(s[i].completed && s[i].skipped) << i;
        EXPECT_EQ(s[i].error, QString::fromUtf8(skippedReason)) << i;
    }
    // One done, one failed and three skipped steps make 5 ended, of which only the first
    // succeeded.
    EXPECT_EQ(endedCount(s), 5);
    EXPECT_EQ(succeededCount(s), 1);

    // Steps that ended keep their state; indexes and titles that name no step change nothing.
    steps.abortRemaining(0);
    // The valid indexes are 0 to 4, so -1 and 5 are the nearest ones outside on either side.
    steps.setProcessing(-1);
    steps.setCompleted(5);
    // What indexOf gives for an unknown title can be passed straight on: setError then returns
    // false instead of changing a step.
    EXPECT_FALSE(steps.setError(steps.indexOf("No such step"), "x"));
    // Still 6, so calls without effect do not tell the listener either, including the abort over
    // steps that had all ended.
    EXPECT_EQ(told, 6);
    EXPECT_EQ(steps.value(), s);
}

} // namespace
} // namespace mirelo
