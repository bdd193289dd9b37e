// The permissions page: the loop that probes until both permissions are granted, its rows and
// its "Continue", with scripted probes and the pause between passes injected.
#include "ui/permissions/permissions_dialog.h"

#include "screenshots.h"
#include "services/process/permission_probes.h"
#include "ui/app/theme.h"

#include <QApplication>
#include <QCoroTimer>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// Answers from a list, one per pass; the last one repeats.
PermissionProbes::Probe scripted(std::vector<bool> answers, int& calls) {
    // The list must not be empty, since its last index is size() - 1. The counter is held by
    // reference and must outlive the probe.
    return [answers = std::move(answers), &calls]() -> QCoro::Task<Result<bool>> {
        // The counter is read and then raised. With {false, false, true}, calls one to three take
        // indexes 0, 1 and 2, and a fourth takes min(3, 2) = 2, the last answer again.
        const std::size_t index = std::min<std::size_t>(calls++, answers.size() - 1);
        co_await QCoro::sleepFor(0ms); // as a command does, the answer comes later
        co_return answers[index];
    };
}

class PermissionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        window.resize(1100, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // A test may end with its page still shown and its loop waiting in a long pause. Hiding it
    // here, while the window still exists, keeps it from reaching into the next test.
    void TearDown() override {
        PermissionsDialog::hide();
        QCoreApplication::processEvents();
    }

    QWidget window;
};

TEST_F(PermissionsDialogTest, ProbesEverySecondUntilBothAreGrantedThenHandsOver) {
    int accessibilityCalls = 0;
    int automationCalls = 0;
    PermissionsDialogPartners partners;
    partners.probes.accessibility = scripted({true}, accessibilityCalls);
    partners.probes.automation = scripted({false, false, true}, automationCalls);
    std::vector<QUrl> opened;
    partners.opener = [&](const QUrl& address) { opened.push_back(address); };
    // Between passes the page waits; what the user sees then is checked here.
    int pauses = 0;
    // The pause doubles as a checkpoint: the loop is suspended in it, so the dialog shows the
    // results of the pass that just ended. In this script that is Accessibility granted and
    // Automation missing both times.
    partners.pause = [&]() -> QCoro::Task<> {
        ++pauses;
        PermissionsDialog* dialog = PermissionsDialog::current();
        // An ASSERT cannot be used in this lambda, because it expands to a plain `return`, which a
        // coroutine does not allow. Hence the EXPECT followed by an `if`.
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(dialog->accessibilityGranted());
            EXPECT_FALSE(dialog->automationGranted());
            // A granted row has no button, so callers must expect null from this accessor.
            EXPECT_EQ(dialog->accessibilityButton(), nullptr);
            EXPECT_NE(dialog->automationButton(), nullptr);
            EXPECT_FALSE(dialog->continueButton()->isEnabled());
            EXPECT_EQ(dialog->continueButton()->variant(), TarvoButtonVariant::secondary);
            // "Continue" while a permission is missing leaves the page as it is.
            dialog->continueButton()->click();
            EXPECT_EQ(PermissionsDialog::current(), dialog);
        }
        co_await QCoro::sleepFor(0ms);
    };
    int continued = 0;
    PermissionsDialog::show(
        window, [&] { ++continued; }, std::move(partners));
    PermissionsDialog* dialog = PermissionsDialog::current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->geometry(), window.rect());
    // A second show while one is shown is ignored.
    PermissionsDialog::show(window, [&] { continued += 100; });
    EXPECT_EQ(PermissionsDialog::current(), dialog);

    ASSERT_TRUE(QTest::qWaitFor([&] { return PermissionsDialog::current() != dialog; }, 5000) ||
                PermissionsDialog::current() == nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued > 0; }, 5000));
    // The ignored second show would have added 100, so a value of 1 proves both that it was
    // dropped and that the first callback ran once.
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(PermissionsDialog::current(), nullptr);
    EXPECT_EQ(automationCalls, 3);
    // Accessibility is probed again in each pass even though it was granted in the first, so both
    // counters reach three. Pauses lie only between passes, which makes two.
    EXPECT_EQ(accessibilityCalls, 3);
    EXPECT_EQ(pauses, 2);
    // The settings are opened only by a row's button; probing alone must not send the user there.
    EXPECT_TRUE(opened.empty());
}

TEST_F(PermissionsDialogTest, OpenPermissionsLeadsToTheMatchingSettingsPane) {
    int a = 0;
    int b = 0;
    PermissionsDialogPartners partners;
    partners.probes.accessibility = scripted({false}, a);
    partners.probes.automation = scripted({false}, b);
    std::vector<QUrl> opened;
    partners.opener = [&](const QUrl& address) { opened.push_back(address); };
    // The long pause holds the page after its first pass, so no later probe changes the rows while
    // the buttons are clicked.
    partners.pause = [] { return QCoro::sleepFor(1h); };
    PermissionsDialog::show(
        window, [] {}, std::move(partners));
    PermissionsDialog* dialog = PermissionsDialog::current();
    // The first pass has to finish before the buttons are used, as its results decide which rows
    // have one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->passes() == 1; }, 5000));
    dialog->accessibilityButton()->click();
    dialog->automationButton()->click();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(QString::fromLatin1(accessibilitySettingsAddress)),
                                         QUrl(QString::fromLatin1(automationSettingsAddress))}));
}

TEST_F(PermissionsDialogTest, AProbeThatCannotRunKeepsThePageAndIsPrintedOnce) {
    PermissionsDialogPartners partners;
    int passesBeforeGrant = 0;
    partners.probes.accessibility = [&]() -> QCoro::Task<Result<bool>> {
        co_await QCoro::sleepFor(0ms);
        // Passes one and two return an error and the third grants. An error counts as not granted,
        // so the loop goes on without ending the page.
        if (++passesBeforeGrant <= 2)
            co_return Error{QStringLiteral("The command \"osascript\" was not found")};
        co_return true;
    };
    int b = 0;
    partners.probes.automation = scripted({true}, b);
    partners.pause = [] { return QCoro::sleepFor(0ms); };
    QStringList printed;
    partners.print = [&](const QString& line) { printed << line; };
    bool continued = false;
    PermissionsDialog::show(
        window, [&] { continued = true; }, std::move(partners));
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued; }, 5000));
    // Two passes failed with the same message, yet one line is expected; otherwise a lasting
    // failure would fill the log with each pass.
    EXPECT_EQ(printed, QStringList{QStringLiteral(
                           "[Permissions] Probe failed: The command \"osascript\" was not found")});
}

// The page with Automation missing, then as the pass that grants both leaves it.
TEST_F(PermissionsDialogTest, Screens) {
    // Pictures taken under the xcb platform get their own names, so they do not overwrite those
    // from another platform.
    const QString suffix = QGuiApplication::platformName() == QLatin1String("xcb")
                               ? QStringLiteral("-xvfb")
                               : QString();
    int a = 0;
    int b = 0;
    PermissionsDialogPartners partners;
    partners.probes.accessibility = scripted({true}, a);
    partners.probes.automation = scripted({false, true}, b);
    bool resume = false;
    // The loop is held here until the test sets `resume`, so the picture of the missing permission
    // cannot be overtaken by the pass that grants it.
    partners.pause = [&]() -> QCoro::Task<> {
        while (!resume)
            co_await QCoro::sleepFor(10ms);
    };
    // A QPointer turns null when the dialog is deleted, which lets the callback check that it
    // still exists. It is assigned after show returns, in time because the first pass cannot grant
    // Automation.
    QPointer<PermissionsDialog> dialog;
    bool continued = false;
    PermissionsDialog::show(
        window,
        [&] {
            // Gone from the window but not yet deleted: it still shows the last pass.
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->accessibilityGranted() && dialog->automationGranted());
            EXPECT_TRUE(dialog->continueButton()->isEnabled());
            EXPECT_EQ(dialog->continueButton()->variant(), TarvoButtonVariant::primary);
            // The dialog has left the window by now, so it is given the window's size again for
            // the picture.
            dialog->setGeometry(window.rect());
            testing_support::saveForReview(*dialog, QStringLiteral("permissions-granted") + suffix);
            continued = true;
        },
        std::move(partners));
    dialog = PermissionsDialog::current();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->passes() == 1; }, 5000));
    // Lets pending layout and paint events run, so the picture shows the rows as the first pass
    // left them.
    QApplication::processEvents();
    testing_support::saveForReview(window, QStringLiteral("permissions-missing") + suffix);
    resume = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return continued; }, 5000));
}

} // namespace
} // namespace mirelo
