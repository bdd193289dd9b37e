// The application's window: its profiles, the root view, and bringing it to the front.
#include "common/build_paths.hpp"
#include "scoped_env.h"
#include "screenshots.h"
#include "ui/app/app_root.h"
#include "ui/app/focus.h"
#include "ui/app/theme.h"
#include "ui/app/window_profile.h"
#include "ui/home/starting_page.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::saveForReview;
using testing_support::ScopedEnv;

// The window is shown and exposed first, so the sizes and the frame position below are read from a
// live window rather than from one still waiting to be placed.
TEST(WindowProfile, CompactThenFullLeavesTheFullSizeCentred) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    applyWindowSizing(window, WindowProfile::compact);
    EXPECT_EQ(window.size(), QSize(630, 780));
    EXPECT_EQ(window.minimumSize(), QSize(630, 700));

    // Any widget of the window will do.
    auto* inner = new QWidget(&window);
    // The child goes in, but every check below reads the outer window, so the sizing has to climb
    // from the widget it gets to its top-level window.
    applyWindowSizing(*inner, WindowProfile::full);
    EXPECT_EQ(window.size(), QSize(1450, 780));
    EXPECT_EQ(window.minimumSize(), QSize(1100, 700));
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    // Centres are whole pixels and round when a side is even, so a sum of up to 2 passes: one
    // pixel off in each direction, for instance.
    EXPECT_LE((window.frameGeometry().center() - screenCentre).manhattanLength(), 2);

    // Back to compact: the minimum goes first, so the window can shrink.
    applyWindowSizing(window, WindowProfile::compact);
    // The full profile left a minimum width of 1100. Qt holds a resize to the minimum, so with
    // that still set the window would stop at 1100 instead of reaching 630.
    EXPECT_EQ(window.size(), QSize(630, 780));
}

class AppRootTest : public ::testing::Test {
protected:
    void SetUp() override { applyDarkTheme(*qApp); }
};

TEST_F(AppRootTest, IsAFramelessTranslucentWindowTitledMirelThatHidesOnClose) {
    AppRoot root;
    EXPECT_EQ(root.windowTitle(), QStringLiteral("Mirel"));
    EXPECT_GE(root.minimumWidth(), 630);
    EXPECT_GE(root.minimumHeight(), 700);
    EXPECT_TRUE(root.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(root.testAttribute(Qt::WA_TranslucentBackground));

    // The page is made without a parent and the test never deletes it. The root is handed it here
    // and must still give back the same pointer after the close below.
    auto* home = new QWidget;
    root.setHome(home);
    root.resize(AppRoot::minimumWindowWidth, AppRoot::minimumWindowHeight);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    saveForReview(root, QStringLiteral("app-root-home"));

    // The root lives on the stack and is used again after this, so closing may hide it but must
    // not delete it.
    root.close();
    EXPECT_FALSE(root.isVisible());
    EXPECT_EQ(root.home(), home); // hidden, not torn down
    root.show();
    EXPECT_TRUE(root.isVisible());
}

TEST_F(AppRootTest, ADropTakesLocalAafFilesAlone) {
    // None of these files is created, so the choice rests on the address alone. The ending counts
    // in either case, the order is kept, "/media/aaf" has no ending at all, and the last address
    // ends in .aaf but is not a local file.
    const QList<QUrl> dropped = {
        QUrl::fromLocalFile("/media/Reel 1.aaf"), QUrl::fromLocalFile("/media/REEL2.AAF"),
        QUrl::fromLocalFile("/media/notes.txt"), QUrl::fromLocalFile("/media/aaf"),
        QUrl(QStringLiteral("https://example.com/remote.aaf"))};
    EXPECT_EQ(StartingPage::aafPaths(dropped), (QStringList{QStringLiteral("/media/Reel 1.aaf"),
                                                            QStringLiteral("/media/REEL2.AAF")}));
}

// focusApp and focusCustomApplication run osascript with their scripts as they are.
class Focus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QList<QJsonObject> calls() const {
        QList<QJsonObject> made;
        QFile file(folder.filePath("calls.jsonl"));
        // No file means that no call was recorded, which is an empty list and not a failure.
        if (!file.open(QIODevice::ReadOnly))
            return made;
        // Each line holds one call as a JSON object. The newline after the last one leaves an
        // empty piece in the split, which is skipped.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                made.append(QJsonDocument::fromJson(line).object());
        return made;
    }

    QTemporaryDir folder;
};

TEST_F(Focus, RunsTheScriptsThroughOsascript) {
    ScopedEnv path("PATH", QByteArray(MACOS_STANDINS_DIR) + ':' + qgetenv("PATH"));
    // This has to name the same file that calls() reads.
    ScopedEnv log("MACOS_STANDIN_LOG", folder.filePath("calls.jsonl").toUtf8());
    QWidget window;
    QCoro::waitFor(focusApp(&window));
    QCoro::waitFor(focusCustomApplication());

    const QList<QJsonObject> made = calls();
    ASSERT_EQ(made.size(), 2);
    const auto args = [](const QJsonObject& call) {
        QStringList list;
        for (const auto& value : call.value("args").toArray())
            list.append(value.toString());
        return list;
    };
    EXPECT_EQ(made[0].value("command").toString(), QStringLiteral("osascript"));
    // The script is compared character for character, with the space before each inner newline, so
    // tidying its text in the application breaks this test.
    EXPECT_EQ(args(made[0]),
              (QStringList{QStringLiteral("-e"),
                           QStringLiteral("tell application \"System Events\" \n"
                                          "activate application \"Mirel\" \nend tell\n")}));
    EXPECT_EQ(args(made[1]),
              (QStringList{QStringLiteral("-e"),
                           QStringLiteral("tell application \"System Events\" \n"
                                          "activate application \"Pro Tools\" \nend tell\n")}));
    EXPECT_FALSE(window.isVisible()); // osascript brought the application forward, not us
}

TEST_F(Focus, WithoutOsascriptTheWindowIsRaisedInstead) {
    // A PATH with nothing on it: no osascript anywhere.
    ScopedEnv path("PATH", folder.path().toUtf8());
    QWidget window;
    auto* inner = new QWidget(&window);
    EXPECT_FALSE(window.isVisible());
    // A child is passed again while the check is on its window: the fallback has to show the
    // top-level window, which was hidden until now.
    QCoro::waitFor(focusApp(inner));
    EXPECT_TRUE(window.isVisible());
    QCoro::waitFor(focusCustomApplication()); // nothing to run and nothing to do
    EXPECT_TRUE(calls().isEmpty());
}

} // namespace
} // namespace mirelo
