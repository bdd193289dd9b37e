// The match column over the real settings notifiers: where its template tracks come from (the
// cache, a live read of the open session, the settings), routes cleared on showing and on
// refresh, routing that moves a track to another category and sorts the project again, and the
// column's rows, selection and menus as the mouse reaches them. One case reads the tracks of a
// session open in the Pro Tools stand-in.
#include "macos_standins.h"
#include "session_data_test_support.h"
#include "settings_ui_support.h"
#include "standin.h"
#include "standin_session.h"
#include "ui/common/buttons.h"
#include "ui/session_data/match_template.h"
#include "ui/timeline/key_mapping.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::pump;
using testing_support::SessionDataWorld;

// Disabled entries get an "(off) " prefix, so one comparison of the whole list checks texts, order
// and enabled state together. A disabled heading, for example, reads "(off) Assign 3 tracks to:".
QStringList menuTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isEnabled() ? QString() : QStringLiteral("(off) ")) + action->text();
    return texts;
}

// Matches the action's plain text exactly, without the prefix menuTexts adds, and gives null when
// nothing matches. The callers trigger the result unchecked, so ask only for an entry the menu is
// known to hold.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

class MatchTemplateModelTest : public ::testing::Test {
protected:
    // Gtest builds a new fixture for each test, so routes, cache and printed lines start afresh.
    // Tests write through the notifiers in here and read the model's effects back from them.
    SessionDataWorld world;
};

TEST_F(MatchTemplateModelTest, ImportModeClearsRoutesAndPrefersTheCache) {
    world.load({{"Dia 1"}});
    // A route and a cached list both have to be in place before the first showing; without them
    // the test could not tell clearing from an empty start, or the cache from a live read.
    ASSERT_TRUE(world.sessionData.setTrackRouting(QStringLiteral("Dia 1"), QStringLiteral("MX")));
    ASSERT_TRUE(world.templateTracks.setTracks({{QStringLiteral("CACHED"), QString()}}));
    auto model = world.model();
    // Loading is already true on construction, before the first showing has run, so a column drawn
    // early does not take the missing list for an empty one.
    EXPECT_TRUE(model->loading());
    // waitFor runs the event loop until the coroutine has finished, so the checks below see its
    // end state.
    QCoro::waitFor(model->firstShow());
    EXPECT_EQ(world.liveReads, 0) << "a cached list needs no Pro Tools";
    EXPECT_TRUE(world.sessionData.value().trackRoutings.empty()) << "showing clears every route";
    ASSERT_TRUE(model->templateTracks());
    EXPECT_EQ(model->templateTracks()->at(0).name, "CACHED");
    // The printed lines are a list of strings, so contains() compares whole lines: the count and
    // the names have to match to the letter.
    EXPECT_TRUE(world.printed.contains("[MatchTemplate] using CACHED template tracks (1): CACHED"));

    // Refresh: routes cleared again, the open session read and cached over the old list.
    ASSERT_TRUE(world.sessionData.setTrackRouting(QStringLiteral("Dia 1"), QStringLiteral("DIA")));
    QCoro::waitFor(model->refresh());
    EXPECT_EQ(world.liveReads, 1);
    EXPECT_TRUE(world.sessionData.value().trackRoutings.empty());
    EXPECT_EQ(model->templateTracks(), std::optional(world.live));
    EXPECT_EQ(world.templateTracks.value(), std::optional(world.live));
    EXPECT_TRUE(
        world.printed.contains("[MatchTemplate] Fetched 4 PT tracks: [DIA, MX, FX, FOLEY]"));

    // A failed read leaves the empty list and says why.
    world.liveFails = true;
    QCoro::waitFor(model->refresh());
    // An engaged optional with an empty list, not std::nullopt. The two differ for the rows: in
    // import mode an absent list lets a candidate name stand, while an empty one turns it into a
    // new track.
    EXPECT_EQ(model->templateTracks(), std::optional(std::vector<TemplateTrack>{}));
    EXPECT_TRUE(world.printed.contains(
        "[MatchTemplate] Failed to fetch tracks: Pro Tools is not ready: no session"));
    EXPECT_EQ(world.templateTracks.value(), std::optional(world.live)) << "the cache stays";
}

// Organise mode makes no live read and leaves stored routes alone, so the route set before the
// showing has to survive it.
TEST_F(MatchTemplateModelTest, OrganizeModeTakesTheSettingsAndClearsNothing) {
    world.load({{"Dia 1"}});
    ASSERT_TRUE(world.sessionData.setTrackRouting(QStringLiteral("Dia 1"), QStringLiteral("MX")));
    auto model = world.model(MatchMode::organize);
    QCoro::waitFor(model->firstShow());
    EXPECT_EQ(world.liveReads, 0);
    EXPECT_EQ(world.routeOf(QStringLiteral("Dia 1")), QStringLiteral("MX"));
    EXPECT_FALSE(model->loading());
    QStringList names;
    // Kept in a local for the loop below. Before C++23 a range-for over the dereferenced result of
    // the call would not keep a temporary optional alive.
    const auto offered = model->templateTracks();
    for (const TemplateTrack& track : *offered)
        names << track.name + u'=' + track.color;
    EXPECT_EQ(names, (QStringList{"DIA=", "MX=", "FX=", "FOLEY="}))
        << "the settings' template tracks, without colours";

    // Nothing cached and nothing named: only new tracks, unless a route is stored.
    world.importSettings.setValue({});
    // The list follows the settings at once, with no refresh in between.
    EXPECT_TRUE(model->templateTracks()->empty());
    const auto rows = model->rows();
    ASSERT_EQ(rows.size(), 1u);
    // The list is empty, yet MX stands: organise mode does not check a stored route against the
    // list.
    EXPECT_EQ(model->destinationOf(rows[0]), QStringLiteral("MX"));
    // Passing std::nullopt removes the route altogether, which is not the same as storing the
    // empty text. The same row object is asked again below, so the destination is worked out at
    // the call and not kept in the row.
    ASSERT_TRUE(world.sessionData.setTrackRouting(QStringLiteral("Dia 1"), std::nullopt));
    EXPECT_EQ(model->destinationOf(rows[0]), std::nullopt);
}

TEST_F(MatchTemplateModelTest, RoutingMovesATrackToTheChosenCategoryAndSortsAgain) {
    world.load({{"Dia 1"},
                {"Dia 2"},
                {"Score", Category::music},
                {"Amb_L", Category::sfx},
                {"Amb_R", Category::sfx}});
    auto model = world.model();
    // The first showing has to finish before anything is assigned, because it clears the routes in
    // import mode.
    QCoro::waitFor(model->firstShow());
    // Depths are compared with this one, so steps left by loading the project do not matter.
    const size_t undoBefore = world.project.undoDepth();

    // MX is the template track of music, so this one call stores the route, changes the category
    // and sorts. Dia 1 lands ahead of Score, the track that was already in music.
    model->assign(QStringLiteral("Dia 1"), QStringLiteral("MX"));
    EXPECT_EQ(world.routeOf(QStringLiteral("Dia 1")), QStringLiteral("MX"));
    EXPECT_EQ(world.categoryOf(QStringLiteral("Dia 1")), Category::music);
    EXPECT_EQ(world.project.undoDepth(), undoBefore + 1) << "one undo step";
    EXPECT_EQ(world.trackNames(), (QStringList{"Dia 2", "Dia 1", "Score", "Amb_L", "Amb_R"}))
        << "sorted: speech, then music";

    // "New Track": the empty route, no category change.
    model->assign(QStringLiteral("Dia 2"), std::nullopt);
    // Tells a stored empty text from no route: an empty optional never equals a QString, while Qt
    // counts null and empty strings as equal.
    EXPECT_EQ(world.routeOf(QStringLiteral("Dia 2")), QString());
    EXPECT_EQ(world.categoryOf(QStringLiteral("Dia 2")), Category::speech);
    // A folded pair is routed under its stem, which no track is named: no category change.
    model->assign(QStringLiteral("Amb"), QStringLiteral("DIA"));
    EXPECT_EQ(world.routeOf(QStringLiteral("Amb")), QStringLiteral("DIA"));
    EXPECT_EQ(world.categoryOf(QStringLiteral("Amb_L")), Category::sfx);
    // Still one step more than at the start: storing a route alone adds nothing to the project's
    // undo history.
    EXPECT_EQ(world.project.undoDepth(), undoBefore + 1);

    // Undo puts the category and the order back.
    world.project.undo();
    EXPECT_EQ(world.categoryOf(QStringLiteral("Dia 1")), Category::speech);
}

// Rows are clicked by key, "t-" and the track's id, while routes are stored under the track's
// name. Both forms appear below and cannot be exchanged.
TEST_F(MatchTemplateModelTest, AChoiceOnASelectedRowGoesToTheWholeSelection) {
    world.load({{"R1"}, {"R2"}, {"R3"}, {"R4"}, {"R5"}, {"R6"}});
    auto model = world.model();
    QCoro::waitFor(model->firstShow());
    model->click(QStringLiteral("t-R2"), {});
    // The plain click on R2 set the anchor, so Shift takes R2 to R4. R3, which the choice is made
    // on next, was never clicked itself.
    model->click(QStringLiteral("t-R4"), {.shift = true});
    model->chooseOnRow(QStringLiteral("t-R3"), QStringLiteral("FX"));
    for (const char* name : {"R2", "R3", "R4"})
        EXPECT_EQ(world.routeOf(QString::fromUtf8(name)), QStringLiteral("FX")) << name;
    // The three moved to effects, whose template track that is; the project was sorted again.
    // Each move sorts again: the later a track moved, the earlier it stands among effects.
    EXPECT_EQ(world.trackNames(), (QStringList{"R1", "R5", "R6", "R4", "R3", "R2"}));
    model->chooseOnRow(QStringLiteral("t-R6"), QStringLiteral("DIA"));
    EXPECT_EQ(world.routeOf(QStringLiteral("R6")), QStringLiteral("DIA"));
    EXPECT_EQ(world.routeOf(QStringLiteral("R5")), std::nullopt);
    EXPECT_EQ(model->selection().keys(), (QStringList{"t-R2", "t-R3", "t-R4"}))
        << "an unselected row's choice leaves the selection as it was";

    // Keys of rows that have gone are passed over.
    model->click(QStringLiteral("gone"), {.command = true});
    // std::nullopt is the choice "New Track". It replaces the FX stored above with the empty text
    // rather than removing the routes.
    model->chooseForSelection(std::nullopt);
    for (const char* name : {"R2", "R3", "R4"})
        EXPECT_EQ(world.routeOf(QString::fromUtf8(name)), QString()) << name;
}

// The live read against the Pro Tools stand-in, with the macOS command stand-ins on PATH.
TEST(MatchTemplateStandin, TheOpenSessionsTracksAreReadAndCached) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::filesystem::path root = home.path().toStdString();
    testing_support::MacosStandinsOnPath standins(root / "calls.jsonl", root / "protools.json");
    standin::Standin standin(test::standinReachedByRunFile(root, root / "protools.json"));
    standin::test::Client client(standin.port());
    // The session is set up through a client of its own, apart from the connection the model reads
    // over, so the model can learn of the tracks only by asking.
    ASSERT_FALSE(
        client.call(ptsl::CreateSession, standin::test::create_session_body("Template", root))
            .failed());
    for (const char* name : {"DIA", "MX"})
        ASSERT_FALSE(client
                         .call(ptsl::CreateNewTracks, {{"number_of_tracks", 1},
                                                       {"track_name", name},
                                                       {"track_format", "TF_Mono"},
                                                       {"track_type", "TT_Audio"}})
                         .failed());
    auto pstl = testing_support::standinProTools(standin.port());

    SessionDataWorld world;
    world.load({{"Dia 1"}});
    MatchTemplatePartners partners = world.partners();
    // Only the live reader is swapped for the real one; cache, settings and project stay those of
    // the world. The reader is made from *pstl, which is declared before the model and so is
    // destroyed after it.
    partners.readLive = liveTemplateTracks(*pstl);
    auto model = std::make_shared<MatchTemplateModel>(partners, MatchMode::import);
    // Nothing was put in the cache here, so the first showing has to go on to the open session.
    QCoro::waitFor(model->firstShow());
    ASSERT_TRUE(model->templateTracks()) << world.printed.join('\n').toStdString();
    QStringList names;
    const auto offered = model->templateTracks();
    for (const TemplateTrack& track : *offered)
        names << track.name;
    EXPECT_EQ(names, (QStringList{"DIA", "MX"})) << world.printed.join('\n').toStdString();
    EXPECT_TRUE(world.printed.contains("[MatchTemplate] cache empty \u2192 LIVE session read"));

    // Reads the file itself and not the notifier, which shows that the list reached the disk and
    // not just memory.
    QFile cache(world.support.filePath(TemplateTracksNotifier::fileName));
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QJsonArray cached = QJsonDocument::fromJson(cache.readAll()).array();
    ASSERT_EQ(cached.size(), 2);
    EXPECT_EQ(cached[0].toObject()["name"].toString(), "DIA");
    QCoro::waitFor(pstl->resetConnection());
}

class MatchTemplateColumn : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        world.load({{"Dia 1"},
                    {"Dia 2"},
                    {"Dia 3"},
                    {"Score", Category::music},
                    {"Amb_L", Category::sfx},
                    {"Amb_R", Category::sfx}});
        window.resize(520, 560);
    }
    MatchTemplate& open(MatchMode mode = MatchMode::import) {
        // The window is the parent and owns the column. The QPointer does not own it, and turns
        // null if the window deletes it.
        column = new MatchTemplate(world.partners(), mode, &window);
        column->resize(500, 540);
        window.show();
        column->show();
        QTest::qWait(1); // the first showing runs as its own task
        pump();
        return *column;
    }
    void click(const QString& key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Clicks near the left edge instead of the centre. The point must stay off the destination
        // control, where a left click opens a menu and selects nothing.
        QTest::mouseClick(column->row(key), Qt::LeftButton, modifiers, QPoint(6, 10));
        pump();
    }
    // Gives the keys in the order of the rows on screen, not in the order of the clicks, which is
    // what RowSelection::keys() would give.
    QStringList selectedKeys() const {
        QStringList keys;
        for (MappingRow* row : column->rows())
            if (row->isSelected())
                keys << row->track().key;
        return keys;
    }

    // The order of these members matters, as they are destroyed in reverse: the window deletes the
    // column while the notifiers the column was given still exist.
    SessionDataWorld world;
    testing_support::DialogGround window;
    QPointer<MatchTemplate> column;
};

TEST_F(MatchTemplateColumn, RowsSelectionAndMenus) {
    open();
    ASSERT_FALSE(column->showsLoading());
    ASSERT_EQ(column->rows().size(), 5u) << "the Amb pair is one row";
    EXPECT_EQ(column->row("t-Dia 1")->destination()->label(), "DIA");
    // A folded pair is found under the key of its left track; "t-Amb_R" has no row here.
    EXPECT_EQ(column->row("t-Amb_L")->destination()->label(), "FX");
    EXPECT_FALSE(column->showsEmptyText());

    click("t-Dia 1");
    click("t-Score", Qt::ShiftModifier);
    EXPECT_EQ(selectedKeys(), (QStringList{"t-Dia 1", "t-Dia 2", "t-Dia 3", "t-Score"}));
    click("t-Dia 2", commandModifier);
    EXPECT_EQ(selectedKeys(), (QStringList{"t-Dia 1", "t-Dia 3", "t-Score"}));

    // The row menu of a selected row: "New Track", then the list with its colours.
    QMenu* menu = column->openRowMenu("t-Dia 3");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuTexts(*menu), (QStringList{"New Track", "DIA", "MX", "FX", "FOLEY"}));
    actionNamed(*menu, "FOLEY")->trigger();
    menu->close();
    pump();
    for (const char* key : {"Dia 1", "Dia 3", "Score"})
        EXPECT_EQ(world.routeOf(QString::fromUtf8(key)), QStringLiteral("FOLEY")) << key;
    // The row is looked up by key again after the pump, as a change may draw the rows anew and
    // leave an older pointer dangling.
    EXPECT_EQ(column->row("t-Dia 3")->destination()->label(), "FOLEY");

    // A right click on a row of the selection keeps it; on another row it selects that one.
    menu = column->openBulkMenu("t-Score", QCursor::pos());
    EXPECT_EQ(menuTexts(*menu).first(), "(off) Assign 3 tracks to:");
    menu->close();
    // Amb_L is outside the selection of three, so it replaces it, and the heading falls from 3
    // tracks to 1.
    menu = column->openBulkMenu("t-Amb_L", QCursor::pos());
    EXPECT_EQ(menuTexts(*menu),
              (QStringList{"(off) Assign 1 track to:", "New Track", "DIA", "MX", "FX", "FOLEY"}));
    actionNamed(*menu, "New Track")->trigger();
    menu->close();
    pump();
    // The row's key names the left track, but its route is stored under the stem both sides share.
    EXPECT_EQ(world.routeOf(QStringLiteral("Amb")), QString());
    EXPECT_EQ(column->row("t-Amb_L")->destination()->label(), "New Track");
    EXPECT_FALSE(column->row("t-Amb_L")->destination()->hasDestination());
}

TEST_F(MatchTemplateColumn, TheDestinationControlOpensTheRowsMenuAndLeavesRightClicksToTheRow) {
    open();
    // Pumps first so that a menu opened by the click has appeared, then looks for a visible one,
    // since a closed menu may still be among the column's children.
    const auto shownMenu = [&]() -> QMenu* {
        pump();
        for (QMenu* menu : column->findChildren<QMenu*>())
            if (menu->isVisible())
                return menu;
        return nullptr;
    };
    DestinationDropdown* control = column->row("t-Score")->destination();
    QTest::mouseClick(control, Qt::LeftButton);
    QMenu* menu = shownMenu();
    ASSERT_NE(menu, nullptr) << "a click opens the row's menu";
    EXPECT_EQ(menuTexts(*menu).first(), "New Track");
    EXPECT_TRUE(selectedKeys().isEmpty()) << "the row is not selected by it";
    menu->close();

    QTest::mouseClick(control, Qt::RightButton);
    menu = shownMenu();
    ASSERT_NE(menu, nullptr) << "a right click opens the bulk menu";
    EXPECT_EQ(menuTexts(*menu).first(), "(off) Assign 1 track to:");
    EXPECT_EQ(selectedKeys(), QStringList{"t-Score"});
    menu->close();
}

TEST_F(MatchTemplateColumn, RowsShowTrackNamesInTheNamingStyleTheTimelineUses) {
    world.load({{"UI / beeps / tones"}});
    open();
    // Finds the row anew at each call. A missing row gives an empty name, so the check fails with
    // a message instead of crashing on null.
    const auto shownName = [&] {
        const MappingRow* row = column->row("t-UI / beeps / tones");
        return row ? row->track().name : QString();
    };
    EXPECT_EQ(shownName(), QStringLiteral("Ui / Beeps / Tones"));
    // Copies the whole settings and changes one field, so the other settings keep their values.
    ImportSettings settings = world.importSettings.value();
    settings.namingStyle = NamingStyle::uppercase;
    world.importSettings.setValue(settings);
    pump();
    EXPECT_EQ(shownName(), QStringLiteral("UI / BEEPS / TONES"))
        << "a change of the style draws the rows again";
}

TEST_F(MatchTemplateColumn, WhatTheHeaderOffers) {
    // Loading: a spinner instead of the refresh button; the menus say so.
    world.live.clear();
    // The live read succeeds and finds nothing. That ends the loading just as a full list would,
    // and the menus then hold "New Track" and a disabled line.
    world.liveFails = false;
    open();
    EXPECT_FALSE(column->showsLoading());
    // isHidden() asks for the widget's own hidden flag, so the answer does not depend on whether
    // its parents are on screen.
    EXPECT_FALSE(column->refreshButton()->isHidden());
    QMenu* menu = column->openRowMenu("t-Dia 1");
    EXPECT_EQ(menuTexts(*menu), (QStringList{"New Track", "(off) No tracks found"}));
    menu->close();

    // A template made from a template file: the list is not the open session's.
    world.templatePath.setValue(QStringLiteral("/support/tarvo_templates/Post/Post.ptx"));
    pump();
    // Both paths below name a Post.ptx; the button goes for the one under tarvo_templates and
    // comes back for the other, so the folder decides and not the mere presence of a template.
    EXPECT_TRUE(column->refreshButton()->isHidden());
    world.templatePath.setValue(QStringLiteral("/Templates/Post.ptx"));
    pump();
    EXPECT_FALSE(column->refreshButton()->isHidden());

    // The refresh button reads again.
    const int reads = world.liveReads;
    column->refreshButton()->click();
    pump();
    // Compared with the count before the click, as opening the column with an empty cache has
    // already read once.
    EXPECT_EQ(world.liveReads, reads + 1);

    world.project.clear();
    pump();
    EXPECT_TRUE(column->rows().empty());
    EXPECT_TRUE(column->showsEmptyText());
}

// The same column in the other mode: the list comes from the settings, so there is nothing to wait
// for and nothing to read again.
TEST_F(MatchTemplateColumn, OrganizeModeShowsNeitherSpinnerNorRefresh) {
    open(MatchMode::organize);
    EXPECT_TRUE(column->refreshButton()->isHidden());
    EXPECT_FALSE(column->showsLoading());
    EXPECT_EQ(world.liveReads, 0);
}

} // namespace
} // namespace mirelo
