// The session data page over a window: its headings, source line, steps and buttons as each
// opener sets them up, "Previous", and its screenshots for review (ui-review/session-data-*.png,
// -xvfb on the virtual X display): import and organise modes, a selection in the match column
// and its bulk menu.
#include "common/build_paths.hpp"
#include "session_data_test_support.h"
#include "settings_ui_support.h"
#include "timeline_fixtures.h"
#include "ui/app/app_context.h"
#include "ui/common/indicators.h"
#include "ui/session_data/match_template.h"
#include "ui/session_data/session_data_content.h"
#include "ui/session_data/session_data_page.h"

#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::pump;

// Drives the session data page in a window, with an application context whose Pro Tools service
// points at a port where nothing answers. SetUp loads the settings, caches template tracks and
// sets an eight-track project before a page exists. open() then pushes a page with the options a
// test gives, and TearDown deletes it before the context it was given. One test compares texts,
// steps and mode for the page's openers and follows live changes; the other saves pictures of the
// page in several states. Both reuse one window and context, so a page is closed or deleted before
// the next is pushed.
class SessionDataPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        ASSERT_TRUE(support.isValid());
        AppPartners partners = testing_support::quietPartners();
        partners.proTools = testing_support::unreachableProTools();
        app = std::make_unique<AppContext>(support.path(), std::move(partners),
                                           [this](const QString& line) { printed << line; });
        SettingsProviders& settings = app->settings();
        // The settings files are read from the event loop, so this wait has to run it. The updates
        // below then start from loaded values.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return settings.importSettings().isLoaded() && settings.sessionData().isLoaded();
            },
            5000));
        ASSERT_TRUE(
            settings.importSettings().update(testing_support::matchSettings(), std::nullopt));
        // A cached template: the page asks Pro Tools nothing.
        ASSERT_TRUE(settings.templateTracks().setTracks(testing_support::SessionDataWorld().live));
        app->project().project.update(
            {testing_support::projectOf(
                 {{"Dia 1"},
                  {"Dia 2"},
                  {"Interview Boom", Category::speech},
                  {"Score", Category::music},
                  {"Amb_L", Category::sfx, {QStringLiteral("fx-ambience")}},
                  {"Amb_R", Category::sfx, {QStringLiteral("fx-ambience")}},
                  {"Steps", Category::sfx, {QStringLiteral("fx-foley")}},
                  {"Door Slams And Car Bys Near The Harbour", Category::others}}),
             std::nullopt},
            MovementLog::clear);
        window.resize(1100, 760);
        window.show();
    }
    // The QPointer is null once a page has closed itself, and deleting null does nothing, so this
    // also suits tests that end without a page.
    void TearDown() override {
        delete page.data();
        pump();
        app.reset();
    }
    SessionDataPage& open(SessionDataPageOptions options) {
        page = SessionDataPage::push(
            window, *app, std::move(options),
            {.openSettings = {},
             .fileDialogs = std::make_shared<testing_support::InjectedFileDialogs>(),
             .print = [this](const QString& line) { printed << line; }});
        QTest::qWait(1);
        pump();
        return *page;
    }
    // The suffix keeps pictures from the X display beside the others instead of over them:
    // "import" gives session-data-import, or session-data-import-xvfb on xcb.
    void save(QWidget& widget, const QString& name) {
        pump();
        const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
        testing_support::saveForReview(widget, QStringLiteral("session-data-") + name +
                                                   (onX ? QStringLiteral("-xvfb") : QString()));
    }

    // Declared before the context, as is the list below: members are destroyed in reverse order,
    // and the context keeps its files in this folder and prints into the list.
    QTemporaryDir support;
    QStringList printed;
    std::unique_ptr<AppContext> app;
    testing_support::DialogGround window;
    QPointer<SessionDataPage> page;
};

TEST_F(SessionDataPageTest, WhatEachOpenerSetsUp) {
    // withNext goes with the expected button text: an opener that passes its own next step gets
    // "Next", one that passes none gets "Import".
    struct Case {
        const char* label;
        bool fromAaf;
        bool organize;
        bool withNext;
        const char* source;
        const char* forward;
    };
    const Case cases[] = {
        {"the AAF workflow's Next", true, false, true, "From AAF \u00B7 Reel 1", "Next"},
        {"the open-session workflow's Next", false, true, true, "From PTX \u00B7 Reel 1", "Next"},
        {"the hot key", false, false, false, "From PTX \u00B7 Reel 1", "Import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int nexts = 0;
        SessionDataPageOptions options{[] {}};
        options.fromAaf = c.fromAaf;
        options.organize = c.organize;
        if (c.withNext)
            options.next = [&nexts] { ++nexts; };
        open(std::move(options));
        EXPECT_EQ(page->sourceLine(), QString::fromUtf8(c.source));
        EXPECT_EQ(page->forwardButton()->text(), QString::fromUtf8(c.forward));
        EXPECT_EQ(page->settingsButton()->isFromAAF(), c.fromAaf);
        EXPECT_EQ(page->content()->blockTitles().contains("Session Data"), !c.organize);
        EXPECT_EQ(page->matchTemplate()->model()->mode(),
                  c.organize ? MatchMode::organize : MatchMode::import);
        // Two of three steps while no manifest is set, whoever opened the page.
        EXPECT_EQ(std::pair(page->stepBlocks()->filled(), page->stepBlocks()->count()),
                  std::pair(2, 3));
        if (c.withNext) {
            // With an opener's callback set, the click runs it once and the page does not open the
            // splitter itself.
            page->forwardButton()->click();
            EXPECT_EQ(nexts, 1) << "Next only calls its opener";
            EXPECT_EQ(window.findChild<QWidget*>("ptxSplitterScreen"), nullptr);
        }
        // "Previous" closes the page and changes no option.
        const SessionData before = app->settings().sessionData().value();
        page->previousButton()->click();
        pump();
        EXPECT_TRUE(page.isNull());
        EXPECT_EQ(app->settings().sessionData().value(), before);
    }

    // A manifest: step 3 of 4; no project: the source line without a name.
    open({[] {}});
    // Set while the page is open: the steps go from 2 of 3 to 3 of 4 without a new page, and an
    // empty manifest is enough.
    app->multiAafManifest().set(MultiAafManifest{});
    EXPECT_EQ(std::pair(page->stepBlocks()->filled(), page->stepBlocks()->count()),
              std::pair(3, 4));
    // The open page follows this too: the source line loses its separator and "Reel 1", and the
    // match column has no tracks to list.
    app->project().project.clear();
    EXPECT_EQ(page->sourceLine(), "From PTX");
    EXPECT_TRUE(page->matchTemplate()->showsEmptyText());
}

TEST_F(SessionDataPageTest, Screens) {
    SessionDataPageOptions options{[] {}};
    options.fromAaf = true;
    open(std::move(options));
    // The template tracks cached in SetUp spare the column its read of Pro Tools; otherwise the
    // picture could show the loading state.
    ASSERT_FALSE(page->matchTemplate()->showsLoading());
    save(window, "import");

    MatchTemplate& column = *page->matchTemplate();
    // Rows are addressed by "t-" and the track's name. The click with shift extends the selection
    // that the plain click began, so the menu below has several tracks to act on.
    column.model()->click(QStringLiteral("t-Dia 2"), {});
    column.model()->click(QStringLiteral("t-Score"), {.shift = true});
    QMenu* menu =
        column.openBulkMenu(QStringLiteral("t-Score"),
                            column.row(QStringLiteral("t-Score"))->mapToGlobal(QPoint(120, 20)));
    pump();
    // The menu is a window of its own: drawn over the page's picture where it opened.
    QImage picture = window.grab().toImage();
    {
        // A menu's pos() is in screen coordinates and has to be mapped into the window. The inner
        // scope ends the painter before the picture is saved.
        QPainter painter(&picture);
        painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
    }
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    EXPECT_TRUE(picture.save(QString::fromUtf8(REVIEW_DIR) +
                             QStringLiteral("/session-data-bulk-menu") +
                             (onX ? QStringLiteral("-xvfb") : QString()) + QStringLiteral(".png")));
    for (QAction* action : menu->actions())
        if (action->text() == "MX")
            action->trigger();
    // Triggering an action from code does not close its menu, so it is closed here before the next
    // picture.
    menu->close();
    pump();
    save(window, "selection-routed");
    // open() overwrites the pointer, so the old page has to go first; TearDown would otherwise
    // delete just the newest one.
    delete page.data();
    pump();

    SessionDataPageOptions organize{[] {}};
    organize.organize = true;
    open(std::move(organize));
    save(window, "organize");

    // The smallest window.
    delete page.data();
    window.resize(630, 700);
    open({[] {}});
    save(window, "hot-key-small-window");
}

} // namespace
} // namespace mirelo
