// The update dialog as the home page's check shows it: a versions address served by the test,
// the dialog over the window with both versions and the notes, "Download" and the close button.
#include "ui/update/check_update_dialog.h"

#include "screenshots.h"
#include "ui/app/theme.h"
#include "ui/common/look.h"
#include "ui/home/start_up_checks.h"
#include "versions_server.h"

#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

using testing_support::VersionsServer;

// The window as the home page leaves it: the page ground.
class PageGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
    }
};

// Runs the update check with its contacts to the outside replaced: versions come from the test's
// server, and printed lines and opened links are collected in lists for the tests to compare.
class CheckUpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        window = std::make_unique<PageGround>();
        window->resize(1100, 760);
        window->show();
        // The dialog is laid over the window, so the window has to be on the screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The open dialog is reached through the static current(), so one left behind would make
        // the next test's show() be ignored.
        CheckUpdateDialog::hide();
        window.reset();
        QApplication::processEvents();
    }

    // The home page's check against the test's address, with `current` as the running version.
    void runCheck(const QString& current) {
        StartUpChecks checks;
        checks.print = [this](const QString& line) { printed << line; };
        checks.openDownload = [this](const QUrl& address) { opened << address; };
        // The version is copied into both lambdas, so neither depends on the caller's string while
        // the check is waiting.
        checks.checkUpdate = [this, current] {
            return checkUpdate(
                network, server.address(), [current] { return std::optional<QString>(current); },
                [this](const QString& line) { printed << line; });
        };
        // Blocks until the check has finished, so the lambdas never outlive the fixture they point
        // to.
        QCoro::waitFor(runUpdateCheck(QPointer<QWidget>(window.get()), std::move(checks)));
        QApplication::processEvents(); // the dialog comes after the next frame
    }
    // Needs an open dialog, because current() is null without one and is used here unchecked. The
    // tests assert it before they call this.
    QStringList labels() const {
        QStringList texts;
        for (const QLabel* label : CheckUpdateDialog::current()->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }

    VersionsServer server;
    // Declared after the server and so destroyed before it.
    QNetworkAccessManager network;
    std::unique_ptr<QWidget> window;
    QStringList printed;
    QList<QUrl> opened;
};

TEST_F(CheckUpdateDialogTest, ANewerReleaseShowsBothVersionsAndTheChangelog) {
    server.answer(200, R"({"version": {"version": "99.0.0",
        "release_notes": "Faster imports of long AAFs.\nRenamed tracks keep their colours.",
        "download_link": "https://www.tarvo.example/downloads/mirel-99.0.0.dmg"}})");
    runCheck(QStringLiteral("1.4.2"));
    CheckUpdateDialog* dialog = CheckUpdateDialog::current();
    ASSERT_NE(dialog, nullptr);
    // The dialog covers the whole window, while its panel keeps a width of its own.
    EXPECT_EQ(dialog->geometry(), window->rect());
    const QStringList texts = labels();
    for (const char* expected :
         {"Update Available", "Current Version", "1.4.2", "New Version", "99.0.0", "Changelog"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(expected))) << expected;
    EXPECT_TRUE(texts.contains(QString::fromLatin1(CheckUpdateDialog::messageText)));
    ASSERT_NE(dialog->notesBox(), nullptr);
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Faster imports of long AAFs.\nRenamed tracks keep their colours.")));
    EXPECT_EQ(dialog->panel()->width(), CheckUpdateDialog::panelWidth);

    // "Download" opens the link and leaves the dialog; only the cross closes it.
    dialog->downloadButton()->click();
    // The link went to the recording openDownload, so nothing is opened for real. A list of one
    // also shows that one click opens it once.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(
                          QStringLiteral("https://www.tarvo.example/downloads/mirel-99.0.0.dmg"))});
    EXPECT_EQ(CheckUpdateDialog::current(), dialog);
    dialog->closeButton()->click();
    // Closing has to clear current() at once, since no events are processed in between.
    EXPECT_EQ(CheckUpdateDialog::current(), nullptr);
}

TEST_F(CheckUpdateDialogTest, NothingIsShownForTheCurrentReleaseOrAFailedCheck) {
    server.answer(200, R"({"version": {"version": "1.4.2", "download_link": "https://x"}})");
    runCheck(QStringLiteral("1.4.2"));
    EXPECT_EQ(CheckUpdateDialog::current(), nullptr);
    // The body names a newer version, but with status 503 the check has failed and the body must
    // not count.
    server.answer(503, R"({"version": {"version": "99.0.0", "download_link": "https://x"}})");
    runCheck(QStringLiteral("1.4.2"));
    EXPECT_EQ(CheckUpdateDialog::current(), nullptr);
    // One line for two checks: the failed one adds none.
    EXPECT_EQ(printed,
              QStringList{QStringLiteral("Current version: 1.4.2, Latest version: 1.4.2")});
}

TEST_F(CheckUpdateDialogTest, OnlyAWebDownloadLinkIsOpened) {
    // The newer version still brings up the dialog. What is refused is the link, because its
    // scheme is file.
    server.answer(200, R"({"version": {"version": "2.0", "download_link": "file:///etc/passwd"}})");
    runCheck(QStringLiteral("1.0"));
    CheckUpdateDialog* dialog = CheckUpdateDialog::current();
    ASSERT_NE(dialog, nullptr);
    // Without notes there is no changelog at all.
    EXPECT_EQ(dialog->notesBox(), nullptr);
    EXPECT_FALSE(labels().contains(QStringLiteral("Changelog")));
    dialog->downloadButton()->click();
    EXPECT_TRUE(opened.isEmpty());
    // The refusal goes to the same print function as the check's own lines, so it is the last
    // entry.
    EXPECT_EQ(printed.last(),
              QStringLiteral("[Update] Not opening a download link that is not http or https: "
                             "file:///etc/passwd"));
}

TEST_F(CheckUpdateDialogTest, ASecondShowWhileOneIsShownIsIgnored) {
    // Both calls come before any events run, so the first request has to win even if its dialog is
    // not on the screen yet.
    CheckUpdateDialog::show(
        *window, QStringLiteral("1.0"), QStringLiteral("2.0"), [] {}, std::nullopt);
    CheckUpdateDialog::show(
        *window, QStringLiteral("1.0"), QStringLiteral("3.0"), [] {}, std::nullopt);
    QApplication::processEvents();
    ASSERT_NE(CheckUpdateDialog::current(), nullptr);
    EXPECT_TRUE(labels().contains(QStringLiteral("2.0")));
    EXPECT_FALSE(labels().contains(QStringLiteral("3.0")));
    CheckUpdateDialog* first = CheckUpdateDialog::current();
    // The same with the first dialog already shown. Comparing pointers also catches a dialog that
    // was replaced by a new one.
    CheckUpdateDialog::show(
        *window, QStringLiteral("1.0"), QStringLiteral("4.0"), [] {}, std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(CheckUpdateDialog::current(), first);
}

// The dialog with long notes that scroll, and on a narrow window.
TEST_F(CheckUpdateDialogTest, Screens) {
    // Pictures taken on the xcb platform get a suffix, so they do not share names with those of
    // other platforms.
    const QString suffix = QGuiApplication::platformName() == QLatin1String("xcb")
                               ? QStringLiteral("-xvfb")
                               : QString();
    // Twelve lines, enough to try the limit on the height of the notes. The newline after the last
    // one is trimmed off when the notes are passed on.
    QString notes;
    for (int i = 1; i <= 12; ++i)
        notes +=
            QStringLiteral("• Change number %1 of this release, described in one line.\n").arg(i);
    CheckUpdateDialog::show(
        *window, QStringLiteral("1.4.2"), QStringLiteral("99.0.0"), [] {}, notes.trimmed());
    QApplication::processEvents();
    ASSERT_NE(CheckUpdateDialog::current(), nullptr);
    // Measured on the widget that holds the notes, since the notes themselves may be taller than
    // the part that shows.
    EXPECT_LE(CheckUpdateDialog::current()->notesBox()->parentWidget()->height(),
              CheckUpdateDialog::notesMaxHeight);
    testing_support::saveForReview(*window, QStringLiteral("update-available") + suffix);
    // The panel has to leave windowMargin free on both sides, so on this window its width may be
    // at most 420 px less two margins.
    window->resize(420, 700);
    // Lets the dialog follow the new window size before its panel is measured.
    QApplication::processEvents();
    EXPECT_LE(CheckUpdateDialog::current()->panel()->width(),
              420 - 2 * CheckUpdateDialog::windowMargin);
    testing_support::saveForReview(*window, QStringLiteral("update-available-narrow") + suffix);
}

} // namespace
} // namespace mirelo
