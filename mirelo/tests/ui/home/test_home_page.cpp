// The home page around the timeline: what a drop on the window starts, the starting page that
// comes back over an empty window, the bottom bar's steps, starting over, and the six hot keys
// as the keyboard delivers them. The AAF service is aimed at a port where nothing answers: the
// analyses started here stop at their first request.
#include "common/free_port.hpp"
#include "screenshots.h"
#include "services/playback/player_notifier.h"
#include "services/weaver/aaf_server_service.h"
#include "timeline_fixtures.h"
#include "ui/analysing/analyzing_dialog.h"
#include "ui/app/app_context.h"
#include "ui/app/theme.h"
#include "ui/common/indicators.h"
#include "ui/home/home_page.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"
#include "ui/session_data/session_data_page.h"
#include "ui/timeline/key_mapping.h"
#include "ui/timeline/visualizer.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

using testing_support::generatedProject;

class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        ASSERT_TRUE(support.isValid());
        AppPartners partners = testing_support::quietPartners();
        AafServiceConfig config;
        config.port = common::free_loopback_port();
        config.healthTimeout = std::chrono::milliseconds(200);
        config.infoTimeout = std::chrono::milliseconds(500);
        partners.aafService = std::make_unique<AafServerService>(config);
        context = std::make_unique<AppContext>(support.path(), std::move(partners), record());
        page = std::make_unique<HomePage>(*context, HomeWorkflowHooks{}, nullptr, record());
        page->resize(1100, 760);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->activateWindow();
        settle();
    }
    void TearDown() override {
        page.reset();
        context.reset();
    }

    PrintFn record() {
        return [this](const QString& line) { printed.append(line); };
    }
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A file that exists in the temporary folder.
    QString file(const QString& name) {
        const QString path = files.filePath(name);
        QFile made(path);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
        return path;
    }
    // A project shown as a workflow shows it: the starting page closed first.
    void load(Project project) {
        page->initialScreen().hide();
        context->project().project.update({std::move(project), std::nullopt}, MovementLog::clear);
        settle();
    }
    bool startingPageShown() const {
        return page->initialScreen().isShown() && page->initialScreen().page()->isVisible();
    }

    // As the desktop delivers a drag: it enters the window, then drops or leaves.
    void dragIn(const QStringList& paths) {
        data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        QDragEnterEvent enter(page->rect().center(), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(page->dropTarget(), &enter);
    }
    void drop() {
        QDropEvent event(QPointF(page->rect().center()), Qt::CopyAction, data.get(), Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(page->dropTarget(), &event);
        settle();
    }
    void dragOut() {
        QDragLeaveEvent leave;
        QApplication::sendEvent(page->dropTarget(), &leave);
        settle();
    }

    QTemporaryDir support;
    QTemporaryDir files;
    QStringList printed;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<HomePage> page;
    std::unique_ptr<QMimeData> data;
};

TEST_F(HomePageTest, StartsWithTheStartingPageAndItsHotKeysRegistered) {
    EXPECT_TRUE(startingPageShown());
    EXPECT_EQ(page->hotKeys().size(), 6u);
    EXPECT_TRUE(printed.contains("Hotkeys registered: Cmd+Z (Undo), Cmd+Shift+Z (Redo)"));
    EXPECT_EQ(page->visualizer(), nullptr);
    EXPECT_EQ(page->bottomBar(), nullptr);
}

TEST_F(HomePageTest, ADropAnalysesOneAafAndLeavesEverythingElseOut) {
    const QString upper = file("Reel 1.AAF");
    const QString second = file("Reel 2.aaf");
    const QString text = file("notes.aaf.txt");
    const QString picture = file("still.png");
    struct Case {
        const char* label;
        QStringList dropped;
        std::optional<QString> analysed; // none: nothing starts
        bool arranged = false;           // the arrangement opens first
    };
    const Case cases[] = {
        {"nothing usable", {text, picture}, std::nullopt},
        {"one AAF in capitals among others", {picture, upper, text}, upper},
        {"two AAFs: arranged first, and cancelled", {second, upper}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        printed.clear();
        dragIn(c.dropped);
        EXPECT_FALSE(startingPageShown()) << "a drag entering the window closes it";
        EXPECT_TRUE(page->isDragging());
        EXPECT_TRUE(page->dropOverlay()->isVisible());
        drop();
        EXPECT_FALSE(page->isDragging());
        EXPECT_FALSE(page->dropOverlay()->isVisible());
        const HomeWorkflowState& s = page->workflow()->state();
        if (c.arranged) {
            auto* screen = page->findChild<MultiAafArrangeScreen*>();
            ASSERT_NE(screen, nullptr);
            // Its reads of the unanswered service and of Pro Tools end before it is left.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !screen->isBusy() &&
                           !printed.filter(QStringLiteral("[Arrange] PT session start")).isEmpty();
                },
                20000));
            EXPECT_TRUE(screen->snackText().startsWith("Couldn't read 2 file(s): "));
            screen->cancel();
            settle();
        }
        if (!c.analysed) {
            EXPECT_FALSE(s.showAnalyzingDialog);
            EXPECT_TRUE(startingPageShown()) << "an empty window keeps its starting page";
            continue;
        }
        EXPECT_EQ(s.currentAafPath, *c.analysed);
        EXPECT_TRUE(page->analyzingLayer()->isVisible());
        EXPECT_FALSE(startingPageShown());
        // The unanswered service ends in the dialog's error; closing it brings the page back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bool(s.errorMessage); }, 10000));
        page->workflow()->closeDialog();
        settle();
        EXPECT_TRUE(startingPageShown());
    }
}

TEST_F(HomePageTest, ADragLeavingAnEmptyWindowBringsBackAWorkingStartingPage) {
    dragIn({file("Reel 1.aaf")});
    EXPECT_FALSE(startingPageShown());
    testing_support::saveForReview(*page, QStringLiteral("home-drop-overlay"));
    dragOut();
    EXPECT_FALSE(page->dropOverlay()->isVisible());
    ASSERT_TRUE(startingPageShown());

    const QString aaf = file("Reel 2.aaf");
    page->initialScreen().page()->onFilesDropped({QUrl::fromLocalFile(aaf)});
    settle();
    EXPECT_EQ(page->workflow()->state().currentAafPath, aaf);
    EXPECT_FALSE(startingPageShown());
    // That analysis ends at the unanswered service before a project is shown below.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bool(page->workflow()->state().errorMessage); }, 10000));

    // With a project shown, a drag that leaves changes nothing.
    load(generatedProject(2, 1));
    dragIn({aaf});
    dragOut();
    EXPECT_FALSE(startingPageShown());
}

TEST_F(HomePageTest, TheBottomBarCountsTheStepsOfTheFlow) {
    load(generatedProject(3, 1));
    ASSERT_NE(page->visualizer(), nullptr);
    ASSERT_NE(page->stepBlocks(), nullptr);
    EXPECT_EQ(std::pair(page->stepBlocks()->filled(), page->stepBlocks()->count()),
              std::pair(1, 3));
    context->multiAafManifest().set(MultiAafManifest{});
    EXPECT_EQ(std::pair(page->stepBlocks()->filled(), page->stepBlocks()->count()),
              std::pair(2, 4));
    page->workflow()->closeDialog();
    settle();
    testing_support::saveForReview(*page, QStringLiteral("home-timeline-bottom-bar"));

    // "Next" lays the session data page over the window, handing over with its own "Next"; a
    // second opening finds the page already there.
    QTest::mouseClick(page->bottomBar()->findChild<QWidget*>("nextButton"), Qt::LeftButton);
    SessionDataPage* sessionData = SessionDataPage::shownOver(*page);
    ASSERT_NE(sessionData, nullptr);
    EXPECT_EQ(sessionData->forwardButton()->text(), "Next");
    // The project was not read by the AAF workflow: the page organises the open session.
    EXPECT_FALSE(sessionData->options().fromAaf);
    EXPECT_TRUE(sessionData->options().organize);
    QTest::mouseClick(page->bottomBar()->findChild<QWidget*>("nextButton"), Qt::LeftButton);
    EXPECT_EQ(page->findChildren<SessionDataPage*>().size(), 1);
    sessionData->close();
    settle();
}

TEST_F(HomePageTest, StartingOverClearsTheProjectTheManifestAndTheArrangement) {
    load(generatedProject(2, 1));
    context->project().project.setAafPath(QStringLiteral("/cuts/Reel 1.aaf"));
    context->multiAafManifest().set(MultiAafManifest{});
    context->multiAafArrange().addAafs({{AafMetadata{}, QStringLiteral("/cuts/a.aaf")}}, true);
    ASSERT_FALSE(startingPageShown());

    // "Previous" without a manifest starts over; with one it would return to the arrangement.
    context->multiAafManifest().clear();
    QTest::mouseClick(page->bottomBar()->findChild<QWidget*>("previousButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return startingPageShown(); }, 5000));
    EXPECT_TRUE(printed.contains("[DEBUG] onStartNew called"));
    EXPECT_EQ(context->project().project.project(), nullptr);
    EXPECT_TRUE(context->project().project.aafPath().isEmpty());
    EXPECT_FALSE(context->multiAafManifest().value());
    EXPECT_TRUE(context->multiAafArrange().value().entries.isEmpty());
    EXPECT_FALSE(context->multiAafArrange().value().snapToMinute);
    EXPECT_FALSE(page->workflow()->state().classificationJson);
    settle();
    EXPECT_EQ(page->visualizer(), nullptr);
}

TEST_F(HomePageTest, HotKeys) {
    Project project = generatedProject(2, 1);
    const TrackId first = project.tracks()[0].id();
    const TrackId second = project.tracks()[1].id();
    const ClipId clip = project.tracks()[0].clips()[0].clipId;
    load(project);
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ProjectNotifier& notifier = context->project().project;
    PlayerNotifier& player = context->player();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(page->focusElement(), key, commandModifier | modifiers);
        settle();
    };
    const auto clipTrack = [&] {
        for (const Track& track : notifier.project()->tracks())
            for (const PlacedClip& placed : track.clips())
                if (placed.clipId == clip)
                    return track.id();
        return TrackId();
    };

    // An empty history: nothing to undo or redo.
    press(Qt::Key_Z, Qt::NoModifier);
    press(Qt::Key_Z, Qt::ShiftModifier);
    EXPECT_FALSE(notifier.canUndo());
    EXPECT_EQ(clipTrack(), first);

    notifier.moveClipToTrack(clip, first, second);
    ASSERT_EQ(clipTrack(), second);
    struct Case {
        const char* label;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TrackId clipOn;
    };
    const Case history[] = {
        {"Ctrl+Z undoes the move", Qt::Key_Z, Qt::NoModifier, first},
        {"again with nothing left", Qt::Key_Z, Qt::NoModifier, first},
        {"Ctrl+Shift+Z redoes it", Qt::Key_Z, Qt::ShiftModifier, second},
        {"again with nothing left", Qt::Key_Z, Qt::ShiftModifier, second},
    };
    for (const Case& c : history) {
        SCOPED_TRACE(c.label);
        press(c.key, c.modifiers);
        EXPECT_EQ(clipTrack(), c.clipOn);
    }

    // Before a classification there is no other view to switch to.
    press(Qt::Key_G, Qt::ShiftModifier);
    EXPECT_FALSE(context->project().showingOriginal.value());
    EXPECT_EQ(clipTrack(), second);

    player.toggleSolo(first);
    player.toggleMuteFor(second, {second});
    ASSERT_FALSE(player.value().soloTrackIds.empty());
    press(Qt::Key_S, Qt::ShiftModifier);
    EXPECT_TRUE(player.value().soloTrackIds.empty());
    EXPECT_FALSE(player.value().mutedTrackIds.empty());
    press(Qt::Key_M, Qt::ShiftModifier);
    EXPECT_TRUE(player.value().mutedTrackIds.empty());

    press(Qt::Key_I, Qt::ShiftModifier);
    EXPECT_TRUE(printed.contains("[DEBUG] Hotkey triggered, registering onStartNew"));
    // The hot key's page: neither flag, and its forward button runs its own action.
    SessionDataPage* sessionData = SessionDataPage::shownOver(*page);
    ASSERT_NE(sessionData, nullptr);
    EXPECT_EQ(sessionData->forwardButton()->text(), "Import");
    EXPECT_FALSE(sessionData->options().fromAaf);
    EXPECT_FALSE(sessionData->options().organize);
    sessionData->close();
    settle();
    page->setFocus();

    // Without Ctrl the letters are the timeline's own keys, not these.
    QTest::keyClick(page->focusElement(), Qt::Key_Z);
    settle();
    EXPECT_EQ(clipTrack(), second);
}

} // namespace
} // namespace mirelo
