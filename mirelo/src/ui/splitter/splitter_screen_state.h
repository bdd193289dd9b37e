// What the splitter screen does, apart from drawing it: the open-session probe that sets up the
// model, the primary button's checks and hand-over, one split run with its step rows and done
// panel, and leaving. It holds no widget, so its states are tested with injected Pro Tools
// answers and an injected split run; the page redraws from it after every change.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/session_data.h"
#include "core/model/session_description.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/splitter/ptx_splitter_notifier.h"
#include "core/splitter/split_steps.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/run_steps.h"
#include "core/support/print.h"
#include "services/protools/protools_manager.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

class PstlService;

// The screen's fixed inputs, computed by its caller from the project.
struct SplitterScreenInputs {
    CategoryCounts clipCounts;
    bool fromAaf = true; // false: the open Pro Tools session is being organised
    QString projectName;
    CategoryCounts trackCounts;
};

// The questions the screen asks Pro Tools.
struct SplitterProTools {
    // Starts Pro Tools if needed and waits, bounded, until it answers; whether it became ready.
    std::function<QCoro::Task<bool>(ProToolsManager::Progress)> ensureReady;
    std::function<QCoro::Task<bool>()> hasOpenSession;
    // The open session's description; its "session_path" is the source of an organise split.
    std::function<QCoro::Task<OrderedJson>()> currentSession;
};
// The questions asked of the application's Pro Tools service; both must outlive the screen.
SplitterProTools splitterProTools(ProToolsManager& manager, PstlService& pstl);

// What a caller hands its import or organise dialog after the result true: the one output's
// choice of template tracks, true when there are several.
bool importTemplateTracksForHandOver(const PtxSplitterState& state);

// The split function until the split run exists: prints that it is not built and answers that
// as its one error, so the outputs stay as set up.
SplitFunction splitRunNotBuilt(PrintFn print);

// What the screen works with; each must outlive the screen's work.
struct SplitterScreenPartners {
    PtxSplitterNotifier& splitter;
    ProjectNotifier& project;
    const Notifier<std::optional<MultiAafManifest>>& manifest;
    Notifier<std::optional<QString>>& templatePath;
    const Notifier<SessionData>& sessionData;
    const Notifier<ImportSettings>& importSettings;
    SplitterProTools proTools;
    SplitFunction split; // empty: splitRunNotBuilt
    PrintFn print = printToStdout;
};

// What the state asks of the page showing it; each may be left empty.
struct SplitterScreenView {
    std::function<void()> changed = {}; // redraw
    std::function<void(const QString&)> snack = {};
    // Closes the screen; true only for the hand-over of a single current-session output.
    std::function<void(std::optional<bool>)> close = {};
    std::function<void()> backToHome = {}; // closes every page above the home page
    std::function<void()> goToProTools = {};
};

enum class SplitterScreenPhase { loading, editing, checking, running, done, closed };

class SplitterScreenState {
public:
    static constexpr auto organizeRefusal =
        "When splitting the open session, outputs must be new or existing sessions. Use a single "
        "current-session output to organize in place.";
    static constexpr auto noOpenSession = "No session is open in Pro Tools \u2014 open one (or set "
                                          "the destination to \"New session\") and try again.";
    static constexpr auto notReady =
        "Pro Tools didn't become ready in time \u2014 open it manually and try again.";
    static constexpr auto unresolvedSessionPath = "Could not resolve the open session path \u2014 "
                                                  "save the session in Pro Tools and try again.";
    static constexpr auto checkingText = "Checking Pro Tools\u2026";
    static constexpr auto startingText = "Starting\u2026";
    static constexpr auto notBuiltText = "The split run is not built yet";

    SplitterScreenState(SplitterScreenInputs inputs, SplitterScreenPartners partners,
                        SplitterScreenView view = {});

    const SplitterScreenInputs& inputs() const { return inputs_; }
    const SplitterScreenPartners& partners() const { return partners_; }
    void setView(SplitterScreenView view) { view_ = std::move(view); }

    // While not shown, nothing after an await changes the screen or the model.
    bool shown() const { return shown_; }
    void setShown(bool shown) { shown_ = shown; }
    // The model holds counts: the page shows the outputs instead of its spinner.
    bool ready() const { return !partners_.splitter.value().clipCounts.empty(); }
    SplitterScreenPhase phase() const;

    // The probe after the first frame: whether a session is open (a failing question counts as
    // yes), then the model set up for this screen.
    QCoro::Task<> open();
    QCoro::Task<> _primary();
    QCoro::Task<> _runSplit(PtxSplitterState state);
    void _onEngineStep(const SplitStepUpdate& update);
    void _snack(const QString& text);
    void _dismissDonePanel();
    void _back();
    void toggleStepsExpanded();

    // The step panel's subtitle and its text for a run whose rows all succeeded. Both count
    // outputs: a fork run's master pass is not an output of its own.
    QString panelSubtitle() const;
    QString successText() const;
    // "Split failed: a · b …" for a run that reported no step.
    static QString splitFailedText(const QStringList& errors);

    bool _running = false;
    std::optional<QString> _statusText;
    RunSteps _steps;
    bool _stepsExpanded = true;
    QString _outputFilename;
    int _sessionIndex = 0;
    int _sessionCount = 0;
    bool _done = false;
    QStringList _issues;

private:
    void changed() const;
    void clearOverlay();
    void close(std::optional<bool> result);
    // A failure of a wait or of the run: logged and shown, the page back to editing.
    void failed(const QString& what);
    // Passes of the run beyond its outputs (the master of a fork run).
    int extraPasses() const;

    SplitterScreenInputs inputs_;
    SplitterScreenPartners partners_;
    SplitterScreenView view_;
    bool shown_ = true;
    bool checking_ = false;
    int outputCount_ = 0; // outputs handed to the run
};

} // namespace mirelo
