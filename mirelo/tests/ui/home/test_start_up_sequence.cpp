// The home page's start-up sequence with its checks handed in: the first-run page when due,
// then the starting page and the permission probes through the osascript stand-in of
// tools/macos (or with no osascript at all, as on Linux).
#include "common/free_port.hpp"
#include "macos_standins.h"
#include "scoped_env.h"
#include "services/weaver/aaf_server_service.h"
#include "timeline_fixtures.h"
#include "ui/app/app_context.h"
#include "ui/app/theme.h"
#include "ui/home/home_page.h"

#include <QApplication>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using testing_support::MacosStandinsOnPath;
using testing_support::ScopedEnv;

// Drives a real HomePage through its start-up sequence, with the address look-up, the browser and
// the pause between probes replaced by quick local ones. Each test first sets up the environment
// and, where it needs them, the probe answers and the first-run flag, then calls showPage and
// waits for the sequence to reach a state. The outcome is read from the printed lines, the look-up
// counter, the starting page and the current permission dialog. The context, the page and the
// checks print into the same list, so a test can wait for a line whichever of them wrote it.
class StartUpSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        ASSERT_TRUE(support.isValid());
        // The folder is set through a static call and so outlasts the fixture object. A fresh one
        // for each test leaves the first-run page due until the test itself marks it done, and
        // TearDown clears the setting again.
        OnboardingWebView::useSupportFolder(support.path());
        AppPartners partners = testing_support::quietPartners();
        AafServiceConfig config;
        config.port = common::free_loopback_port();
        config.healthTimeout = std::chrono::milliseconds(200);
        partners.aafService = std::make_unique<AafServerService>(config);
        context = std::make_unique<AppContext>(support.path(), std::move(partners), record());
    }
    void TearDown() override {
        // The dialog is a child of the page's window and the page was built on the context, so
        // they go in that order: dialog, page, context.
        PermissionsDialog::hide();
        page.reset();
        context.reset();
        QApplication::processEvents();
        OnboardingWebView::useSupportFolder(QString());
    }

    // The returned function holds the fixture's address, so whatever keeps it must be gone before
    // the fixture is.
    PrintFn record() {
        return [this](const QString& line) { printed.append(line); };
    }
    // Checks that make no outside call besides the probes: no update check, and a look-up
    // that counts its calls and answers `online`.
    StartUpChecks checks(bool online) {
        StartUpChecks c;
        c.print = record();
        c.onboarding.print = record();
        c.permissions.print = record();
        // With 10 ms between passes, answers changed in the middle of a test are picked up almost
        // at once.
        c.permissions.pause = [] { return QCoro::sleepFor(10ms); };
        // The factory answers with an error, so the first-run page takes its path for a missing
        // web view, and the error's text turns up in the printed line.
        c.onboarding.makeBrowser = [](QWidget&, EmbeddedBrowserCallbacks) {
            return Result<EmbeddedBrowser>(Error{QStringLiteral("none here")});
        };
        // One address stands for online and an empty list for offline. The body has no suspension
        // point, so the captures are read before the call returns.
        c.lookup = [this, online](QString) -> QCoro::Task<QStringList> {
            ++lookups;
            co_return online ? QStringList{QStringLiteral("192.0.2.1")} : QStringList{};
        };
        return c;
    }
    void showPage(StartUpChecks startUp) {
        HomePagePartners partners;
        partners.startUp = std::move(startUp);
        page = std::make_unique<HomePage>(*context, HomeWorkflowHooks{}, nullptr, record(),
                                          std::move(partners));
        page->resize(1100, 760);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    // The state flag alone does not prove that anything is on screen, so the widget's visibility
    // is checked too. The flag comes first, so the widget is asked only while the screen counts as
    // shown.
    bool startingPageShown() const {
        return page->initialScreen().isShown() && page->initialScreen().page()->isVisible();
    }
    void answerProbes(const char* accessibility, const char* automation) {
        QFile file(files.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto value = [](const char* answer) {
            return QString::fromLatin1(answer) == QLatin1String("granted")
                       ? QJsonValue(true)
                       : QJsonValue(QString::fromLatin1(answer));
        };
        file.write(
            QJsonDocument(
                QJsonObject{{QStringLiteral("permissions"),
                             QJsonObject{{QStringLiteral("accessibility"), value(accessibility)},
                                         {QStringLiteral("automation"), value(automation)}}}})
                .toJson());
    }
    std::filesystem::path file(const char* name) const {
        return std::filesystem::path(files.filePath(QString::fromLatin1(name)).toStdString());
    }

    QTemporaryDir support;
    QTemporaryDir files;
    QStringList printed;
    int lookups = 0;
    // Members are destroyed in reverse order, so the page goes before the context, and both go
    // before the list and folders they use, even without TearDown.
    std::unique_ptr<AppContext> context;
    std::unique_ptr<HomePage> page;
};

TEST_F(StartUpSequenceTest, WithoutOsascriptTheStartingPageStaysAndNoPermissionPageComes) {
    // PATH holds only the fixture's empty folder, so osascript is not found even on a machine that
    // has it.
    ScopedEnv path("PATH", files.path().toUtf8());
    showPage(checks(/*online=*/false));
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return printed.filter(QStringLiteral("Permission probe failed")).size() == 1; },
        10000));
    EXPECT_TRUE(startingPageShown());
    EXPECT_EQ(PermissionsDialog::current(), nullptr);
    // The first-run page was not marked done, so the look-up was asked once; its empty answer kept
    // that page away.
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(printed.contains(
        QStringLiteral("[Home] Permission probe failed: The command \"osascript\" was not found")))
        << printed.join(u'\n').toStdString();
}

TEST_F(StartUpSequenceTest, AMissingPermissionCoversTheStartingPageUntilItIsGranted) {
    ASSERT_TRUE(OnboardingWebView::markDone());
    MacosStandinsOnPath standins(file("calls.jsonl"), file("protools.json"));
    ScopedEnv config("MACOS_STANDIN_CONFIG",
                     files.filePath(QStringLiteral("config.json")).toUtf8());
    // Only automation is missing, which is enough to bring the permission page.
    answerProbes("granted", "execution error");
    showPage(checks(/*online=*/true));
    ASSERT_TRUE(QTest::qWaitFor([] { return PermissionsDialog::current() != nullptr; }, 10000));
    EXPECT_EQ(lookups, 0); // the flag file says the first-run page was done
    EXPECT_FALSE(page->initialScreen().isShown());
    PermissionsDialog* dialog = PermissionsDialog::current();
    EXPECT_EQ(dialog->parentWidget(), page->window());
    // The dialog exists before its first probe pass has ended, so what it knows about permissions
    // is read only after one pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->passes() >= 1; }, 10000));
    EXPECT_TRUE(dialog->accessibilityGranted());
    EXPECT_NE(dialog->automationButton(), nullptr);

    // Granted in the settings: the next pass sees it, and the starting page comes back.
    answerProbes("granted", "granted");
    ASSERT_TRUE(QTest::qWaitFor([] { return PermissionsDialog::current() == nullptr; }, 10000));
    // The dialog's end and the starting page's return are two separate events, so the second gets
    // a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([this] { return startingPageShown(); }, 5000));
}

TEST_F(StartUpSequenceTest, ADueFirstRunPageComesFirstAndOnlyOnce) {
    MacosStandinsOnPath standins(file("calls.jsonl"), file("protools.json"));
    ScopedEnv config("MACOS_STANDIN_CONFIG",
                     files.filePath(QStringLiteral("config.json")).toUtf8());
    answerProbes("granted", "granted");
    showPage(checks(/*online=*/true));
    // No web view here: the page says so, closes and is marked done; the sequence asks again,
    // finds the flag and goes on to the starting page.
    ASSERT_TRUE(QTest::qWaitFor([this] { return startingPageShown(); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(OnboardingWebView::flagFile()));
    // The sequence asks twice whether the first-run page is due, but the second time the flag file
    // answers without a look-up, so the count is 1 and not 2.
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(printed.contains(
        QStringLiteral("[Onboarding] WebView unavailable, skipping onboarding: none here")));
    // Both permissions granted: no permission page.
    QTest::qWait(200);
    // That a page does not come cannot be waited for as a condition, so the test allows 200 ms,
    // many times the 10 ms pause, before it looks.
    EXPECT_EQ(PermissionsDialog::current(), nullptr);
    EXPECT_TRUE(startingPageShown());
}

} // namespace
} // namespace mirelo
