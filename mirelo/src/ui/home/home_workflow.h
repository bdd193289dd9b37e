// The home page's state and its three workflows. One AAF: read without audio and shown at
// once, checked beside everything else, extracted, given its waveforms, classified, sorted,
// with the classification's clip moves recorded, until "done". Several arranged AAFs: one
// dialog page per AAF filled in the background while all are analysed and merged into one
// project. The session open in Pro Tools: read, turned into a session description, parsed and
// classified. The analysing dialog is built from this state at every change.
#pragma once

#include "core/model/aaf_check_result.h"
#include "core/model/project.h"
#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/support/json_fields.h"
#include "core/support/print.h"
#include "ui/analysing/analyzing_dialog_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mirelo {

class AppContext;

// Steps that belong to screens and services built elsewhere; each is skipped while empty.
struct HomeWorkflowHooks {
    // Closes the starting page when it is shown.
    std::function<void()> hideStartingPage;
    // Gives the window its full layout once a project is shown.
    std::function<void()> applyFullWindow;
    // Clears the timeline's selection of the shown project.
    std::function<void()> clearTimelineSelection;
    // Stops the player when it plays.
    std::function<void()> stopPlayer;
    // Adds the AAF to the recent files: its file name, path, when and how many tracks.
    std::function<void(const QString& filename, const QString& filepath,
                       const QDateTime& lastOpenedAt, int trackCount)>
        addRecentAaf;
    // Shows the starting page again when no project is loaded (after a failed analysis's
    // dialog is closed).
    std::function<void()> showStartingPageIfNeeded;
    // Records a usage event by its name.
    std::function<void(const QString& eventName)> recordUsage;
    // Writes the check's PDF report; empty: no export offered.
    std::function<QCoro::Task<ExportOutcome>(qint64 analysisMs, AafCheckResult result,
                                             QString aafName)>
        exportReport;
};

// The workflow fields the analysing dialog is built from. "none" is an empty optional.
struct HomeWorkflowState {
    bool showAnalyzingDialog = false;
    QString phase;
    std::optional<QString> errorMessage;
    std::optional<Json> metadata;
    std::optional<AafCheckResult> checkResult;
    qint64 checkElapsedMs = 0;
    // The check of the AAF being analysed gave no answer.
    bool checkFailed = false;
    std::optional<QString> currentAafPath;
    bool isMultiAaf = false;
    std::optional<QList<AnalyzingPage>> multiAafPages;
    bool isFromAaf = false;
    bool classifying = false;
    QString progressText;
    int progressDone = 0;
    int progressTotal = 0;
    int loadGeneration = 0;
    std::optional<QString> classificationJson;
    std::optional<Project> originalProject;
    std::optional<Project> classifiedProject;
    // What the workflow found itself, listed with the check's issues.
    QList<CheckEntry> workflowIssues;
    // The last classification failed; the extracted project stays shown.
    bool classificationFailed = false;
};

// Texts the workflow publishes and shows.
namespace workflow_text {
inline constexpr auto analysisFailed = "AAF analysis failed";
inline constexpr auto cannotRead =
    "Couldn't read this AAF file. Try re-exporting it from Pro Tools.";
inline constexpr auto extractionFailed = "AAF extraction failed";
inline constexpr auto cannotExtract =
    "Couldn't extract audio from this AAF. Some media may be offline.";
inline constexpr auto loadingFailed = "Something went wrong while loading this session.";
inline constexpr auto analyzingFailed = "Something went wrong while analyzing this session.";
inline constexpr auto multiAnalysisFailed = "Multi-AAF analysis failed";
inline constexpr auto cannotAnalyzeAny =
    "Couldn't analyze any of the selected AAFs. Try re-exporting them from Pro Tools.";
inline constexpr auto multiAnalyzingFailed = "Something went wrong while analyzing these sessions.";
inline constexpr auto cannotReadProTools = "Couldn't read the current Pro Tools session.";
} // namespace workflow_text

class HomeWorkflow : public QObject {
    Q_OBJECT
public:
    // How long the classifying state stays after the classified project is shown, so that the
    // finished bar can be seen.
    static constexpr std::chrono::milliseconds classificationSettle{1000};

    HomeWorkflow(AppContext& context, HomeWorkflowHooks hooks = {}, PrintFn print = printToStdout,
                 QObject* parent = nullptr);

    const HomeWorkflowState& state() const { return state_; }
    HomeWorkflowHooks& hooks() { return hooks_; }
    void setClassificationSettle(std::chrono::milliseconds settle) { settle_ = settle; }

    // The whole road of one AAF; returns at "done" or at its error. Start it without awaiting
    // (fireAndForget); a second one may start while it runs, and then only the newer one
    // writes the state and publishes its project.
    QCoro::Task<> analyzeAAF(QString path);
    // Several arranged AAFs analysed, classified and merged into one project; returns at
    // "done" or at its error. As with one AAF, only the newest workflow writes the state.
    QCoro::Task<> analyzeMultiAaf(MultiAafArrangeSpec arrangement);
    // The session open in Pro Tools as a classified project; returns at "done" or at its error.
    QCoro::Task<> loadFromProToolsSession();
    // Classifies the current session description; awaited by the workflows.
    QCoro::Task<> runClassification();

    // The analysing dialog's inputs for the current state.
    AnalyzingDialogInputs dialogInputs();
    // Hides the dialog (its close action); after an error, the starting page comes back when
    // no project is loaded.
    void closeDialog();
    // Shows the dialog again at "done" (the timeline's source action).
    void reopenDialog();
    // Forgets the session description kept for classification (starting over).
    void clearClassificationJson();
    // Where each multi-AAF run makes its working folder; empty: the user's cache folder.
    void setMultiAafCacheRoot(QString root) { multiAafCacheRoot_ = std::move(root); }
    // Removes the working folder of the multi-AAF run whose project was shown, once it is not
    // (starting over).
    void releaseMultiAafRun();

Q_SIGNALS:
    // Every state change, after it is made.
    void changed();

private:
    QCoro::Task<> runAafCheck(QString path, Json info, int generation);
    // The project's waveforms; the timeline redraws it as they arrive while this workflow is
    // the current one and does not classify (with `untilClassified`, only until a classified
    // project exists).
    QCoro::Task<> fetchWaveformsOf(const Project& project, int generation, bool untilClassified);
    // One info and one check request per entry, all at once; gives the generation they write
    // under.
    int loadMultiAafPages(const MultiAafArrangeSpec& arrangement);
    QCoro::Task<> loadMultiAafPage(qsizetype index, QString path, int generation);
    // Has the AAF service convert every MXF source of the description to WAV, one after the
    // other.
    QCoro::Task<Json> resolveMxfPaths(Json description, int generation);
    // Fields every workflow resets when it starts.
    static void resetForNewWorkflow(HomeWorkflowState& s);
    QCoro::Task<> runClassificationOf(int generation);
    void trackClassificationMovements(const Project& before, const Project& classified);
    // Applies `edit` to the state and tells the listeners.
    void setState(const std::function<void(HomeWorkflowState&)>& edit);
    bool current(int generation) const { return generation == state_.loadGeneration; }
    void publishError(const QString& error);
    // Publishes the error and shows the sentence in the dialog.
    void fail(const QString& error, const char* sentence);
    bool closeAllowed() const;

    AppContext& context_;
    HomeWorkflowHooks hooks_;
    PrintFn print_;
    HomeWorkflowState state_;
    std::chrono::milliseconds settle_ = classificationSettle;
    QString multiAafCacheRoot_;
    // The working folder of the multi-AAF run whose project is shown.
    QString multiAafRunFolder_;
};

} // namespace mirelo
