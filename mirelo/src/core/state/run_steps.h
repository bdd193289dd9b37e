// The steps of a long run (an import, an organise run, a split) as its progress panel shows
// them: each step is queued, then processing, then done, failed or skipped. The run changes its
// steps only through RunStepsNotifier; the panel reads the list and the values computed here.
#pragma once

#include "core/state/notifier.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirelo {

// One step of a run.
struct ImportProcessState {
    QString title;
    QString description; // one line under the title; the run may replace it
    bool processing = false;
    bool completed = false;       // ended: successfully, with an error, or skipped
    std::optional<QString> error; // a failed step's error; a skipped step's reason
    bool skipped = false;         // not run because an earlier step failed

    friend bool operator==(const ImportProcessState&, const ImportProcessState&) = default;
};

using RunSteps = QList<ImportProcessState>;

// What a step's badge shows, in this order of precedence.
enum class StepDisplayState { error, processing, skipped, done, queued };
StepDisplayState displayStateOf(const ImportProcessState& step);
// "Error", "Processing…", "Skipped", "Done", "Queued".
QString badgeText(StepDisplayState state);

// Completed without an error and not skipped.
bool succeeded(const ImportProcessState& step);

// Values of a whole run.
bool anyProcessing(const RunSteps& steps);
// The steps that succeeded (failed and skipped steps are not counted).
int succeededCount(const RunSteps& steps);
// The steps that ended, failed and skipped ones included.
int endedCount(const RunSteps& steps);
// Not empty and every step ended.
bool allDone(const RunSteps& steps);
// All done, and some step failed or was skipped.
bool finishedWithErrors(const RunSteps& steps);

// The overall look of a run's card: its colour and pill.
enum class RunCardState { failed, completed, active };
RunCardState runCardStateOf(const RunSteps& steps);
// "Completed with errors", "Completed", "Active".
QString pillText(RunCardState state);
// The round badge of the card: an exclamation mark, a check mark, a spinner or the number 1.
enum class RunBadge { exclamation, check, spinner, number };
RunBadge runBadgeOf(const RunSteps& steps);
// "3/5 steps completed": the steps that succeeded of all steps.
QString counterText(const RunSteps& steps);

// The reason a skipped step shows.
inline constexpr auto skippedReason = "Skipped \u2014 previous step failed";

// Holds a run's steps and tells its panel after every change. An index or title that names
// no step changes nothing, so a run may report a step its list does not hold.
class RunStepsNotifier : public Notifier<RunSteps> {
public:
    explicit RunStepsNotifier(RunSteps steps = {}) : Notifier<RunSteps>(std::move(steps)) {}

    // A step made from a title and a description only.
    static ImportProcessState step(QString title, QString description);

    // The index of the first step with `title`, or -1.
    qsizetype indexOf(const QString& title) const;

    void setProcessing(qsizetype index);
    void setDescription(qsizetype index, QString description);
    void setCompleted(qsizetype index);
    // Ended with `error`; answers whether a step was marked.
    bool setError(qsizetype index, QString error);
    // Every step from `from` on that has not ended is skipped with skippedReason.
    void abortRemaining(qsizetype from);

private:
    template <class Change> void change(qsizetype index, Change&& apply);
};

} // namespace mirelo
