// What the splitter screen's tests share: the model and the notifiers the screen reads, a small
// classified project, Pro Tools answers set by the test, and a split run that plays back
// scripted step updates.
#pragma once

#include "core/splitter/category_utils.h"
#include "real_weaver.h"
#include "screenshots.h"
#include "settings_ui_support.h"
#include "test_support.h"
#include "ui/app/theme.h"
#include "ui/common/snack_bar.h"
#include "ui/splitter/ptx_splitter_screen.h"
#include "ui/splitter/split_mode_tabs.h"
#include "ui/splitter/splitter_screen_state.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <QCoroTask>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace mirelo::testing_support {

// The Pro Tools answers of one case; every question is counted.
struct ScriptedProTools {
    bool ready = true;
    bool openSession = true;
    bool readyThrows = false;
    bool probeThrows = false;
    OrderedJson currentSession = OrderedJson{{"session_path", "/Sessions/Open/Open.ptx"}};
    int readyCalls = 0;
    int probeCalls = 0;
    // Runs inside the readiness wait, after its progress text (to look at the screen then).
    std::function<void()> whileWaiting;

    SplitterProTools answers() {
        return {
            .ensureReady = [this](ProToolsManager::Progress progress) -> QCoro::Task<bool> {
                ++readyCalls;
                if (progress)
                    progress(ProToolsManager::launchingText);
                if (whileWaiting)
                    whileWaiting();
                if (readyThrows)
                    throw std::runtime_error("readiness wait broke");
                co_return ready;
            },
            .hasOpenSession = [this]() -> QCoro::Task<bool> {
                ++probeCalls;
                if (probeThrows)
                    throw std::runtime_error("probe broke");
                co_return openSession;
            },
            .currentSession = [this]() -> QCoro::Task<OrderedJson> { co_return currentSession; },
        };
    }
};

// A split run that sends `updates` and returns `errors` (or throws `throws`), keeping the
// inputs it was given.
struct ScriptedSplit {
    QList<SplitStepUpdate> updates;
    QStringList errors;
    std::optional<QString> throws;
    std::optional<SplitInputs> given;
    // Run at the start of the run, and after the update at `pauseAt` (to look at the screen).
    std::function<void()> atStart;
    qsizetype pauseAt = -1;
    std::function<void()> whileRunning;

    SplitFunction function() {
        return [this](SplitInputs inputs) -> QCoro::Task<QStringList> {
            if (atStart)
                atStart();
            inputs.onProgress(QStringLiteral("Working"));
            for (qsizetype i = 0; i < updates.size(); ++i) {
                inputs.onStep(updates[i]);
                if (i == pauseAt && whileRunning)
                    whileRunning();
            }
            given.emplace(std::move(inputs));
            if (throws)
                throw std::runtime_error(throws->toStdString());
            co_return errors;
        };
    }
};

// Every step of one pass done, for `filename` as pass `index` of `count`.
inline QList<SplitStepUpdate> passDone(int index, int count, const QString& filename) {
    QList<SplitStepUpdate> updates;
    for (int step = 0; step < int(splitSteps.size()); ++step) {
        updates.append({index, count, filename, step, SplitStepStatus::running, std::nullopt});
        updates.append({index, count, filename, step, SplitStepStatus::done, std::nullopt});
    }
    return updates;
}

// The notifiers the screen reads, with a loaded project: dialogue 2 clips, effects 2, music 1
// and an empty "others" track.
struct SplitterWorld {
    ValueNotifier<ImportSettings> importSettings{ImportSettings{}};
    ProjectNotifier project{importSettings, [](const QString&) {}};
    PtxSplitterNotifier splitter;
    ValueNotifier<std::optional<MultiAafManifest>> manifest{std::nullopt};
    ValueNotifier<std::optional<QString>> templatePath{std::nullopt};
    ValueNotifier<SessionData> sessionData{SessionData{}};
    QStringList printed;

    SplitterWorld() {
        SmallSession session;
        project.update(LoadResult<Project>{session.builder.build(), std::nullopt});
        project.setAafPath(QStringLiteral("/Projects/Reel1_v3.aaf"));
    }

    SplitterScreenInputs inputs(bool fromAaf = true) const {
        const Project* shown = project.project();
        return {clipCountsFromProject(shown), fromAaf, QStringLiteral("Reel1"),
                trackCountsFromProject(shown)};
    }
    SplitterScreenPartners partners(SplitterProTools proTools, SplitFunction split = {}) {
        return {splitter,
                project,
                manifest,
                templatePath,
                sessionData,
                importSettings,
                std::move(proTools),
                std::move(split),
                [this](const QString& line) { printed << line; }};
    }
};

// The splitter page over a window, with the world's notifiers, scripted Pro Tools answers,
// a scripted split run and file dialogs that answer injected paths.
class SplitterPageTest : public ::testing::Test {
protected:
    SplitterWorld world;
    ScriptedProTools proTools;
    ScriptedSplit split;
    InjectedFileDialogs dialogs;
    DialogGround window;
    QPointer<PtxSplitterScreen> screen;
    int settingsOpened = 0;
    int importSettingsOpened = 0;
    int backToHome = 0;

    void SetUp() override {
        applyDarkTheme(*qApp);
        window.resize(760, 760);
    }
    void TearDown() override {
        delete screen.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SplitterPagePartners pagePartners() {
        return {dialogs, [this](QWidget&, bool) { ++settingsOpened; },
                [this] { ++importSettingsOpened; }, [this] { ++backToHome; }, [] {}};
    }
    // The page, after its open-session probe unless `probe` is false.
    PtxSplitterScreen& open(bool fromAaf = true, bool probe = true) {
        screen = new PtxSplitterScreen(window, world.inputs(fromAaf),
                                       world.partners(proTools.answers(), split.function()),
                                       pagePartners());
        window.show();
        screen->QWidget::show();
        if (probe)
            QCoro::waitFor(screen->state()->open());
        pump();
        return *screen;
    }
    static void pump() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    const PtxSplitterState& model() const { return world.splitter.value(); }
    OutputSessionRow& rowAt(qsizetype index) {
        const auto rows = screen->rows();
        EXPECT_LT(index, rows.size());
        return *rows.value(index);
    }
    // Taps a row's header, which expands it or collapses it.
    void tap(OutputSessionRow& row) {
        QTest::mouseClick(row.header(), Qt::LeftButton, {}, QPoint(60, 20));
        pump();
    }
    ExpandedPanel& expand(qsizetype index) {
        if (!rowAt(index).panel())
            tap(rowAt(index));
        EXPECT_NE(rowAt(index).panel(), nullptr);
        return *rowAt(index).panel();
    }
    void chooseMode(SplitMode mode) {
        screen->modeTabs()->tab(mode)->click();
        pump();
    }
    // The text of the snack bar shown over the window, "" without one.
    QString snack() const {
        const SnackBar* shown = SnackBar::shownOver(window);
        return shown ? shown->text() : QString();
    }
};

} // namespace mirelo::testing_support
