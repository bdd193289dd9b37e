/*
 * Derives what a run's panel shows from three flags and an optional error per step, and edits
 * those steps. The free functions are pure and build on each other: allDone feeds
 * finishedWithErrors, and both decide the card state and the badge. RunStepsNotifier copies the
 * list, edits the copy and publishes it with setState, so listeners never see a half-made change.
 * After a failure the order is setError for the failed step, then abortRemaining for those behind
 * it.
 */
#include "core/state/run_steps.h"

#include <algorithm>

namespace mirelo {

// The flags overlap, so the order of the tests decides. A step skipped by abortRemaining has
// completed, skipped and error all set: the first test lets it pass because of `skipped`, and the
// third catches it before `completed` could show it as done.
StepDisplayState displayStateOf(const ImportProcessState& step) {
    if (step.error && !step.skipped)
        return StepDisplayState::error;
    if (step.processing)
        return StepDisplayState::processing;
    if (step.skipped)
        return StepDisplayState::skipped;
    if (step.completed)
        return StepDisplayState::done;
    return StepDisplayState::queued;
}

QString badgeText(StepDisplayState state) {
    switch (state) {
    case StepDisplayState::error:
        return QStringLiteral("Error");
    case StepDisplayState::processing:
        return QStringLiteral("Processing\u2026");
    case StepDisplayState::skipped:
        return QStringLiteral("Skipped");
    case StepDisplayState::done:
        return QStringLiteral("Done");
    case StepDisplayState::queued:
        return QStringLiteral("Queued");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

bool succeeded(const ImportProcessState& step) {
    return step.completed && !step.error && !step.skipped;
}

bool anyProcessing(const RunSteps& steps) {
    return std::ranges::any_of(steps, &ImportProcessState::processing);
}

int succeededCount(const RunSteps& steps) {
    return static_cast<int>(std::ranges::count_if(steps, succeeded));
}

// Counts `completed` alone, which setError and abortRemaining set too.
int endedCount(const RunSteps& steps) {
    return static_cast<int>(std::ranges::count_if(steps, &ImportProcessState::completed));
}

// all_of is true for an empty list, so without the first test a run with no steps would count as
// done.
bool allDone(const RunSteps& steps) {
    return !steps.isEmpty() && std::ranges::all_of(steps, &ImportProcessState::completed);
}

bool finishedWithErrors(const RunSteps& steps) {
    return allDone(steps) && std::ranges::any_of(steps, [](const ImportProcessState& s) {
               return s.error.has_value() || s.skipped;
           });
}

// Errors are tested first because a run finished with errors is also allDone. A failed step leaves
// the card active until the remaining steps have ended.
RunCardState runCardStateOf(const RunSteps& steps) {
    if (finishedWithErrors(steps))
        return RunCardState::failed;
    if (allDone(steps))
        return RunCardState::completed;
    return RunCardState::active;
}

QString pillText(RunCardState state) {
    switch (state) {
    case RunCardState::failed:
        return QStringLiteral("Completed with errors");
    case RunCardState::completed:
        return QStringLiteral("Completed");
    case RunCardState::active:
        return QStringLiteral("Active");
    }
    return {};
}

RunBadge runBadgeOf(const RunSteps& steps) {
    if (finishedWithErrors(steps))
        return RunBadge::exclamation;
    if (allDone(steps))
        return RunBadge::check;
    // Between two steps, when none is processing and some are still queued, the badge falls back
    // to the number.
    if (anyProcessing(steps))
        return RunBadge::spinner;
    return RunBadge::number;
}

// With five steps, two done, one failed and two skipped, this gives "2/5 steps completed" although
// endedCount is 5.
QString counterText(const RunSteps& steps) {
    return QStringLiteral("%1/%2 steps completed").arg(succeededCount(steps)).arg(steps.size());
}

ImportProcessState RunStepsNotifier::step(QString title, QString description) {
    ImportProcessState step;
    step.title = std::move(title);
    step.description = std::move(description);
    return step;
}

qsizetype RunStepsNotifier::indexOf(const QString& title) const {
    const RunSteps& steps = value();
    for (qsizetype i = 0; i < steps.size(); ++i)
        if (steps[i].title == title)
            return i;
    return -1;
}

// Edits one step in a copy and publishes once. An index outside the list, such as the -1 of
// indexOf, returns before anything is published. `apply` runs before this returns, so callers may
// capture their arguments by reference.
template <class Change> void RunStepsNotifier::change(qsizetype index, Change&& apply) {
    if (index < 0 || index >= value().size())
        return;
    RunSteps next = value();
    apply(next[index]);
    setState(std::move(next));
}

void RunStepsNotifier::setProcessing(qsizetype index) {
    change(index, [](ImportProcessState& s) { s.processing = true; });
}

void RunStepsNotifier::setDescription(qsizetype index, QString description) {
    change(index, [&](ImportProcessState& s) { s.description = std::move(description); });
}

void RunStepsNotifier::setCompleted(qsizetype index) {
    change(index, [](ImportProcessState& s) {
        s.processing = false;
        s.completed = true;
    });
}

bool RunStepsNotifier::setError(qsizetype index, QString error) {
    // change() ignores a bad index silently, so the range is tested here as well to give the
    // caller its answer.
    if (index < 0 || index >= value().size())
        return false;
    change(index, [&](ImportProcessState& s) {
        s.processing = false;
        s.completed = true;
        s.error = std::move(error);
    });
    return true;
}

// Steps already ended keep their result, so `from` may be the failed step's own index: with step 1
// failed and 2 and 3 queued, abortRemaining(1) skips only 2 and 3. A negative `from` starts at 0.
void RunStepsNotifier::abortRemaining(qsizetype from) {
    RunSteps next = value();
    bool changed = false;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < next.size(); ++i) {
        ImportProcessState& s = next[i];
        if (s.completed)
            continue;
        s.processing = false;
        s.completed = true;
        s.skipped = true;
        s.error = QString::fromUtf8(skippedReason);
        changed = true;
    }
    // Published once for all skipped steps, and not at all when none was left to skip.
    if (changed)
        setState(std::move(next));
}

} // namespace mirelo
