// Organising the open Pro Tools session in place, when the project was read from it: the
// recorded clip movements replayed (with the tracks put in the project's order), left and
// right mono tracks combined into stereo tracks, tracks matched to the template's, coloured
// by category and renamed with the naming style. Progress goes to the run's steps; each
// failed step is printed and recorded as a usage event.
#pragma once

#include "core/model/color.h"
#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/model/session_data.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/run_steps.h"
#include "core/support/print.h"
#include "services/backend/log_service.h"
#include "services/protools/pstl_service.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirelo {

class OrganizeRun {
public:
    static constexpr auto applyingMovements = "Applying movements";
    static constexpr auto combiningStereo = "Combining stereo";
    static constexpr auto matchingTemplate = "Matching template";
    static constexpr auto coloringTracks = "Coloring tracks";
    static constexpr auto applyingNames = "Applying names";

    // What the run works with; every one must outlive the run.
    struct Partners {
        PstlService& proTools;
        ProjectNotifier& project;
        const Notifier<ImportSettings>& importSettings;
        const Notifier<SessionData>& sessionData;
        // The template session chosen in the settings; none or empty: no template.
        const Notifier<std::optional<QString>>& templatePath;
        LogService& events;
    };
    struct Settings {
        PrintFn print = printToStdout;
        // The fixed waits (500 ms); empty: a timer.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
        // Brings the application to the front, not awaited; empty: nothing.
        std::function<void()> focusApp;
        // Whether template tracks are imported and matched, read when the run gets there.
        std::function<bool()> importTemplateTracks = [] { return true; };
        int healthRounds = 15;
    };

    // The steps are set up now; "Combining stereo" only when some category combines mono
    // tracks into stereo.
    OrganizeRun(Partners partners, Settings settings);

    static RunSteps initialSteps(bool anyMonoToStereo);
    RunStepsNotifier& steps() { return steps_; }

    // Runs once to its end; failures are shown on the steps, never raised.
    QCoro::Task<void> run();

    // ---- The lists the run builds over the project's tracks in order.
    // Base of a left and right pair -> the name of the stereo track that replaced it; a pair
    // not in it is known under its base.
    using MergedPairs = QMap<QString, QString>;
    // Track order after stereo combining: no video tracks; a left and right pair of a stereo
    // category under its merged name once; every other track under its name; no name twice.
    static std::vector<std::string> orderList(const Project& project,
                                              const std::set<Category>& stereo,
                                              const MergedPairs& merged = {});
    // Pro Tools track (or pair base) -> template track: the session data's routing for the
    // track when there is one (an empty one keeps the track out), else the default template
    // track of its clips' sub-categories.
    static std::vector<std::pair<std::string, std::string>>
    routingMap(const Project& project, const std::set<Category>& stereo,
               const TrackRoutings& routings, const CategorySettings& categories);
    // One colour of the palette and the tracks it is given, in their first order.
    struct ColorGroup {
        ProToolsColor color;
        std::vector<std::string> names;
        friend bool operator==(const ColorGroup&, const ColorGroup&) = default;
    };
    // Track (or pair's merged name) -> colour, in project order.
    static std::vector<std::pair<std::string, ProToolsColor>>
    colorMap(const Project& project, const std::set<Category>& stereo,
             const CategorySettings& categories, const MergedPairs& merged = {});
    static std::vector<ColorGroup>
    colorGroups(const std::vector<std::pair<std::string, ProToolsColor>>& colors);

    // Colours the tracks group by group with the palette. Pro Tools ignores the first colour
    // after its palette opened, so one track is coloured once before the groups; that warm-up
    // fails quietly, a group's failure is raised.
    static QCoro::Task<void>
    colorTracksInGroups(PstlService& proTools,
                        std::vector<std::pair<std::string, ProToolsColor>> colors,
                        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause);
    // Takes the movements the replay carried out off the project's log, the others stay for
    // another run; answers the error to show when some were not carried out.
    static std::optional<QString> settleReplay(ProjectNotifier& project,
                                               const QList<ClipMovement>& movements,
                                               const ClipMovementOutcome& outcome);

private:
    void print(const QString& line) const;
    QCoro::Task<void> pause(std::chrono::milliseconds wait) const;
    void focusApp() const;
    // Marks the step failed, prints it and records the usage event.
    void fail(const QString& title, const QString& error);
    // Skips every step after the movements that has not ended.
    void abortRemaining();
    void setProcessing(const QString& title) { steps_.setProcessing(steps_.indexOf(title)); }
    void setCompleted(const QString& title) { steps_.setCompleted(steps_.indexOf(title)); }

    // Coroutines: their arguments are copies, which outlive every await.
    QCoro::Task<bool> replayMovements(Project project);
    QCoro::Task<void> combineStereo(Project project, std::set<Category> stereo);
    QCoro::Task<void> matchTemplate(Project project, std::set<Category> stereo);
    QCoro::Task<void> colorTracks(Project project, std::set<Category> stereo);
    QCoro::Task<void> applyNames(Project project);

    Partners partners_;
    Settings settings_;
    RunStepsNotifier steps_;
};

} // namespace mirelo
