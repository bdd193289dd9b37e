/*
 * Takes the splitter screen from its first question to its closing. open() fills the splitter
 * model, _primary() checks Pro Tools and then either closes with true or awaits _runSplit(), and
 * the running split reports back through _onEngineStep() and a progress callback. These share the
 * flags, step rows and status text that phase() and the page read, so a change to them is followed
 * by changed(). The screen can close during a wait, which is why the coroutines look at shown_
 * again before they go on.
 */
#include "ui/splitter/splitter_screen_state.h"

#include "services/protools/pstl_service.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace mirelo {
namespace {

bool targetsCurrentSession(const OutputSession& output) {
    return output.target() == SessionTarget::currentSession;
}

bool anyTargetsCurrentSession(const PtxSplitterState& state) {
    return std::ranges::any_of(state.sessions, targetsCurrentSession);
}

// The one output that hands over to the caller's own import or organise dialog.
bool isSingleCurrentSession(const PtxSplitterState& state) {
    return state.mode == SplitMode::oneSession && state.sessions.size() == 1 &&
           targetsCurrentSession(state.sessions.front());
}

// Adds an "s" for every count but 1: 1 gives "1 issue", 0 gives "0 issues".
QString plural(int count, const char* word) {
    return QString::number(count) + u' ' + QLatin1String(word) + (count == 1 ? "" : "s");
}

QString textOf(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The "session_path" of the open session's description when it is a non-empty text.
std::optional<QString> sessionPathOf(const OrderedJson& session) {
    const auto entry = session.find("session_path");
    // The type is checked first because get<std::string>() throws on a value that is not a text.
    if (entry == session.end() || !entry->is_string())
        return std::nullopt;
    QString path = QString::fromStdString(entry->get<std::string>());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace

SplitterProTools splitterProTools(ProToolsManager& manager, PstlService& pstl) {
    return {
        .ensureReady =
            [&manager](ProToolsManager::Progress onProgress) {
                return manager.ensureReadyBounded(std::move(onProgress));
            },
        .hasOpenSession = [&pstl] { return pstl.hasOpenSession(); },
        .currentSession = [&pstl] { return pstl.getCurrentSession(); },
    };
}

// An empty list also answers true; front() is read only when there is exactly one output.
bool importTemplateTracksForHandOver(const PtxSplitterState& state) {
    return state.sessions.size() == 1 ? state.sessions.front().importTemplateTracks() : true;
}

// The coroutine reads `print` from the closure, not from its own frame, so the returned function
// must live until its task is finished. As it answers one error and reports no step, _runSplit()
// shows that error as a snack and does not clear the model.
SplitFunction splitRunNotBuilt(PrintFn print) {
    return [print = std::move(print)](SplitInputs) -> QCoro::Task<QStringList> {
        print(QStringLiteral("[SplitEngine] ") + SplitterScreenState::notBuiltText);
        co_return QStringList{SplitterScreenState::notBuiltText};
    };
}

SplitterScreenState::SplitterScreenState(SplitterScreenInputs inputs,
                                         SplitterScreenPartners partners, SplitterScreenView view)
    : inputs_(std::move(inputs)), partners_(std::move(partners)), view_(std::move(view)) {
    // Tests the member, since the parameter has been moved from. With the default filled in here,
    // _runSplit() can call the function without a check.
    if (!partners_.split)
        partners_.split = splitRunNotBuilt(partners_.print);
}

SplitterScreenPhase SplitterScreenState::phase() const {
    if (!shown_)
        return SplitterScreenPhase::closed;
    // Asked before _running, which stays true after a run that reported steps: with both flags set
    // the phase is done, until _dismissDonePanel() resets them.
    if (_done)
        return SplitterScreenPhase::done;
    if (_running)
        return checking_ ? SplitterScreenPhase::checking : SplitterScreenPhase::running;
    return ready() ? SplitterScreenPhase::editing : SplitterScreenPhase::loading;
}

QCoro::Task<> SplitterScreenState::open() {
    bool openSession = true;
    try {
        openSession = co_await partners_.proTools.hasOpenSession();
    } catch (...) {
        // Offering "Current session" is the better guess: the primary button checks again.
        openSession = true;
    }
    // The screen may have closed during the question, and the model must not be set up for it
    // then.
    if (!shown_)
        co_return;
    partners_.splitter.init(inputs_.clipCounts, openSession, inputs_.projectName,
                            inputs_.trackCounts);
    changed();
}

// Works on a copy of the model taken before the first wait, so the checks and the run see the same
// outputs even if the model changes meanwhile.
QCoro::Task<> SplitterScreenState::_primary() {
    const PtxSplitterState state = partners_.splitter.value();
    if (!state.canExport())
        co_return;
    const bool single = isSingleCurrentSession(state);
    const bool needsOpenSession = anyTargetsCurrentSession(state);
    // Organising allows the current session only as the sole output. Two outputs with one of them
    // on the current session are refused here, before Pro Tools is asked anything; the same pair
    // from an AAF goes on.
    if (!single && !inputs_.fromAaf && needsOpenSession) {
        _snack(QString::fromUtf8(organizeRefusal));
        co_return;
    }

    // Both flags are needed: phase() looks at checking_ only while _running is set.
    _running = true;
    checking_ = true;
    _statusText = QString::fromUtf8(checkingText);
    changed();

    bool ready = false;
    try {
        ready = co_await partners_.proTools.ensureReady([this](const std::string& text) {
            if (!shown_)
                return;
            _statusText = QString::fromStdString(text);
            changed();
        });
        // Asked only once Pro Tools is ready and only if an output needs the open session. Unlike
        // in open(), a question that throws is a failure here, not a yes.
        if (ready && needsOpenSession && !co_await partners_.proTools.hasOpenSession()) {
            if (shown_) {
                _snack(QString::fromUtf8(noOpenSession));
                clearOverlay();
            }
            co_return;
        }
    } catch (const std::exception& error) {
        if (shown_) {
            clearOverlay();
            failed(textOf(error));
        }
        co_return;
    }
    if (!shown_)
        co_return;
    clearOverlay();
    // Nothing may go on against a Pro Tools that does not answer: the user opens it and
    // presses again.
    if (!ready) {
        _snack(QString::fromUtf8(notReady));
        co_return;
    }
    if (single) {
        // The hand-over: no split runs, and the model keeps its output, where _back() would clear
        // it.
        close(true);
        co_return;
    }
    co_await _runSplit(state);
}

// Takes the state by value, because a reference parameter could dangle once the coroutine has
// suspended.
QCoro::Task<> SplitterScreenState::_runSplit(PtxSplitterState state) {
    const Project* project = partners_.project.project();
    if (!project)
        co_return;
    // The notifier may change its project during the waits below; the copy keeps the run on the
    // project it started with.
    const Project projectNow = *project;

    QString sourcePath;
    if (inputs_.fromAaf) {
        sourcePath = partners_.project.aafPath();
    } else {
        std::optional<QString> path;
        try {
            path = sessionPathOf(co_await partners_.proTools.currentSession());
        } catch (const std::exception& error) {
            partners_.print(QStringLiteral("[Splitter] open session path: ") + textOf(error));
        }
        // A question that threw and a path that is missing, empty or not a text all end here, with
        // the same message.
        if (!path) {
            if (shown_)
                _snack(QString::fromUtf8(unresolvedSessionPath));
            co_return;
        }
        sourcePath = *path;
    }
    if (!shown_)
        co_return;

    // Clears what an earlier run left. The rows matter most: _onEngineStep() lays out new ones
    // when the list is empty, and after the run an empty list means that no step was reported.
    _running = true;
    checking_ = false;
    _statusText = QString::fromUtf8(startingText);
    _steps.clear();
    _done = false;
    _issues.clear();
    outputCount_ = int(state.sessions.size());
    changed();

    // Built apart from the await: a temporary inside a co_await expression is not safe with
    // every compiler we build with.
    SplitInputs inputs{
        .originalTrackNames = partners_.project.originalTrackNames(),
        .manifest = partners_.manifest.value(),
        .movements = partners_.project.clipMovements(),
        .onProgress =
            [this](const QString& text) {
                if (!shown_)
                    return;
                _statusText = text;
                changed();
            },
        .onStep = [this](const SplitStepUpdate& update) { _onEngineStep(update); },
        .outputs = state.sessions,
        .project = projectNow,
        .templatePath = partners_.templatePath.value(),
        .sessionData = partners_.sessionData.value(),
        .settings = partners_.importSettings.value(),
        .fromAaf = inputs_.fromAaf,
        .sourcePath = sourcePath,
    };
    QStringList errors;
    try {
        // The callbacks in the inputs capture `this`, so the state object has to outlive the run,
        // even when the screen is closed.
        errors = co_await partners_.split(std::move(inputs));
    } catch (const std::exception& error) {
        if (shown_) {
            // Without rows and overlay the page is back to editing, with the outputs still set up.
            _steps.clear();
            clearOverlay();
            failed(textOf(error));
        }
        co_return;
    }
    // With rows the overlay stays, as the same panel goes on to show the result.
    if (_steps.isEmpty())
        clearOverlay();
    if (!shown_)
        co_return;
    // Only a run without errors uses up the movements and the outputs; after errors both are kept
    // for another try.
    if (errors.isEmpty()) {
        partners_.project.clearMovements();
        partners_.splitter.clear();
    }
    // Rows lead to the done panel, with or without issues. Errors without rows become a snack, and
    // a run with neither just returns to the page.
    if (!_steps.isEmpty()) {
        _done = true;
        _issues = errors;
        _statusText.reset();
        changed();
    } else if (!errors.isEmpty()) {
        _snack(splitFailedText(errors));
    }
}

void SplitterScreenState::_onEngineStep(const SplitStepUpdate& update) {
    // One range check covers both lists, since _steps is laid out with one row for each entry of
    // splitSteps.
    if (!shown_ || update.stepIndex < 0 || update.stepIndex >= int(splitSteps.size()))
        return;
    // The panel shows one session at a time: the first update, or one for another session, starts
    // again with fresh rows.
    if (_steps.isEmpty() || update.sessionIndex != _sessionIndex) {
        _steps.clear();
        for (const SplitStep& step : splitSteps)
            _steps.append(RunStepsNotifier::step(QString::fromUtf8(step.name),
                                                 QString::fromUtf8(step.description)));
        _sessionIndex = update.sessionIndex;
        _sessionCount = update.sessionCount;
    }
    _outputFilename = update.outputFilename;
    const SplitStep& step = splitSteps[std::size_t(update.stepIndex)];
    const bool error = update.status == SplitStepStatus::error;
    ImportProcessState row;
    row.title = QString::fromUtf8(step.name);
    // The detail stands in for the description, except on an error, where it goes to row.error and
    // the description stays.
    row.description =
        !error && update.detail ? *update.detail : QString::fromUtf8(step.description);
    row.processing = update.status == SplitStepStatus::running;
    // A failed step counts as completed too. An error without detail gives processing false,
    // completed true and the error "Failed".
    row.completed = update.status != SplitStepStatus::running;
    if (error)
        row.error = update.detail.value_or(QStringLiteral("Failed"));
    _steps[update.stepIndex] = std::move(row);
    changed();
}

void SplitterScreenState::_snack(const QString& text) {
    if (view_.snack)
        view_.snack(text);
}

// Leaves the model alone, so the outputs of a run that had issues are still there afterwards;
// _back() clears them.
void SplitterScreenState::_dismissDonePanel() {
    _running = false;
    _done = false;
    _steps.clear();
    _issues.clear();
    if (view_.backToHome)
        view_.backToHome();
    close(std::nullopt);
}

void SplitterScreenState::_back() {
    partners_.splitter.clear();
    close(std::nullopt);
}

void SplitterScreenState::toggleStepsExpanded() {
    _stepsExpanded = !_stepsExpanded;
    changed();
}

// Three passes for two outputs give 1. The lower bound covers the time before the first step, when
// _sessionCount may still be 0.
int SplitterScreenState::extraPasses() const {
    return std::max(0, _sessionCount - outputCount_);
}

QString SplitterScreenState::panelSubtitle() const {
    const int count = _sessionCount - extraPasses();
    const QString file = _outputFilename + QStringLiteral(".ptx");
    if (count <= 1)
        return file;
    // Extra passes are taken to come first and are shown as session 1. With two outputs and three
    // passes, indexes 0, 1 and 2 read as sessions 1, 1 and 2 of 2.
    const int index = std::max(0, _sessionIndex - extraPasses());
    return file + QStringLiteral(" \u2014 session ") + QString::number(index + 1) +
           QStringLiteral(" of ") + QString::number(count);
}

QString SplitterScreenState::successText() const {
    if (_issues.isEmpty())
        return QStringLiteral("Imported into ") + plural(_sessionCount - extraPasses(), "session");
    return QStringLiteral("Finished with ") + plural(int(_issues.size()), "issue");
}

QString SplitterScreenState::splitFailedText(const QStringList& errors) {
    QString text = QStringLiteral("Split failed: ") + errors.mid(0, 2).join(QStringLiteral(" · "));
    if (errors.size() >= 3)
        text += QStringLiteral(" \u2026");
    return text;
}

// Page callbacks may be empty, and calling an empty std::function throws.
void SplitterScreenState::changed() const {
    if (view_.changed)
        view_.changed();
}

// Leaves _steps and _done as they are; a caller that wants the rows gone clears them itself.
void SplitterScreenState::clearOverlay() {
    _running = false;
    checking_ = false;
    _statusText.reset();
    changed();
}

void SplitterScreenState::close(std::optional<bool> result) {
    // Set before the callback, so that phase() already answers closed inside it and a pending
    // coroutine stops at its next check.
    shown_ = false;
    if (view_.close)
        view_.close(result);
}

// Does not touch the overlay: callers clear it first.
void SplitterScreenState::failed(const QString& what) {
    partners_.print(QStringLiteral("[Splitter] split failed: ") + what);
    _snack(QStringLiteral("Split failed: ") + what);
}

} // namespace mirelo
