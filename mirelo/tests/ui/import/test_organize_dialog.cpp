// The organise dialog over a window: it starts the run at once; with Pro Tools not answering
// the run ends failed and the card says so (ui-review/organize-dialog-*.png).

#include "end_buttons.h"
#include "recording_backend.h"
#include "screenshots.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/import/import_steps_panel.h"
#include "ui/import/organize_screen_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::saveForReview;

// Each test gets real notifiers, a recording backend and a Pro Tools service that cannot connect,
// handed to the dialog through partners(). The callbacks only count or record, so a test reads
// what the dialog asked for from focused, goneToProTools and printed.
class OrganizeDialog : public ::testing::Test {
protected:
    ValueNotifier<ImportSettings> importSettings{ImportSettings{}};
    QStringList printed;
    // Members are initialised in the order they are declared, so importSettings has to stand above
    // this one, which is built from it.
    ProjectNotifier project{importSettings, [](const QString&) {}};
    ValueNotifier<SessionData> sessionData{SessionData{}};
    ValueNotifier<std::optional<QString>> templatePath{std::nullopt};
    testing_support::RecordingBackend backend;
    std::unique_ptr<PstlService> proTools;
    int focused = 0, goneToProTools = 0;
    testing_support::DialogGround window;

    void SetUp() override {
        applyDarkTheme(*qApp);
        window.resize(630, 700);
        // Pro Tools on a port where nothing answers.
        PstlService::Settings s;
        // Called for options rather than holding them. Whatever number of seconds the client wants
        // to wait, it gets 200 ms, so the attempts against the dead port fail quickly.
        s.clientOptions = [] {
            PtslClientOptions o;
            o.port = 1;
            o.waitFor = [](std::chrono::seconds) { return std::chrono::milliseconds(200); };
            o.log = [](std::string_view) {};
            return o;
        };
        // Returns at once, so the pause between rounds costs the test no time.
        s.roundWait = []() -> QCoro::Task<void> { co_return; };
        s.log = [](std::string_view) {};
        proTools = std::make_unique<PstlService>(std::move(s));
        // One speech track is enough for the run to have a project to work on; the second test
        // clears it again.
        ProjectFields fields;
        fields.tracks.append(Track("Dialog", Category::speech, MediaType::audio, 1));
        project.update(LoadResult<Project>{Project(std::move(fields)), std::nullopt});
    }
    void TearDown() override {
        OrganizeScreenDialog::hide();
        // Objects given to deleteLater are destroyed here, while the fixture's members still
        // exist; those go only after TearDown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Dereferences proTools, so it can be called only once SetUp has built the service.
    OrganizeDialogPartners partners() {
        return OrganizeDialogPartners{*proTools,
                                      project,
                                      importSettings,
                                      sessionData,
                                      templatePath,
                                      backend,
                                      [this] { ++focused; },
                                      [this] { ++goneToProTools; },
                                      [this](const QString& line) { printed << line; },
                                      {},
                                      1};
    }
};

TEST_F(OrganizeDialog, ARunThatCannotReachProToolsShowsAsFailedWithItsActions) {
    int startedNew = 0;
    OrganizeScreenDialog::show(window, partners(), true, [&] { ++startedNew; });
    OrganizeScreenDialog* dialog = OrganizeScreenDialog::shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(printed.contains("[DEBUG] OrganizeScreenDialog.show called, _onStartNew=SET"));
    // Waits at most about five seconds (500 times 10 ms) and stops early once every step has
    // ended. qWait keeps the event loop turning, which the run needs to get on; the assertion
    // below tells a timeout from a finished run.
    for (int i = 0; i < 500 && !allDone(dialog->run().steps().value()); ++i)
        QTest::qWait(10);
    ASSERT_TRUE(allDone(dialog->run().steps().value()));
    EXPECT_EQ(focused, 1);

    ImportStepsPanel& panel = dialog->panel();
    EXPECT_EQ(panel.findChild<QLabel*>("panelTitle")->text(), "Organizing Pro Tools session");
    EXPECT_EQ(panel.findChild<QWidget*>("groupPill")->accessibleName(), "Completed with errors");
    EXPECT_EQ(panel.findChild<QLabel*>("footerText")->text(), "Finished with errors");
    window.show();
    saveForReview(window, "organize-dialog-failed");

    const auto [startNew, goToProTools] = testing_support::endButtons(*dialog);
    ASSERT_TRUE(startNew && goToProTools);
    // Going to Pro Tools leaves the dialog open, starting new closes it. The order of the clicks
    // matters: after the second one the dialog and its buttons must not be used again.
    QTest::mouseClick(goToProTools, Qt::LeftButton);
    EXPECT_EQ(goneToProTools, 1);
    EXPECT_EQ(OrganizeScreenDialog::shownDialog(), dialog);
    QTest::mouseClick(startNew, Qt::LeftButton);
    EXPECT_EQ(OrganizeScreenDialog::shownDialog(), nullptr);
    EXPECT_EQ(startedNew, 1);
    EXPECT_TRUE(printed.contains("[DEBUG] Start new pressed, _onStartNew=SET"));
}

TEST_F(OrganizeDialog, WithoutAProjectTheStepsStayQueuedAndOnlyCloseIsOffered) {
    // Cleared before show(), because showing the dialog starts the run.
    project.clear();
    OrganizeScreenDialog::show(window, partners(), false, {});
    OrganizeScreenDialog* dialog = OrganizeScreenDialog::shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(printed.contains("[DEBUG] OrganizeScreenDialog.show called, _onStartNew=NULL"));
    // Gives the event loop time to enter the run, which gives up on the missing project before any
    // step ends.
    QTest::qWait(20);
    EXPECT_TRUE(printed.contains("[Organize] project is null, aborting"));
    EXPECT_EQ(endedCount(dialog->run().steps().value()), 0);
    EXPECT_TRUE(dialog->findChildren<TarvoTextButton*>().isEmpty());
    window.show();
    saveForReview(window, "organize-dialog-no-project");
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("closeButton"), Qt::LeftButton);
    EXPECT_EQ(OrganizeScreenDialog::shownDialog(), nullptr);
}

} // namespace
} // namespace mirelo
