// From the splitter page to Pro Tools with a real fixture: the AAF analysed and classified by
// the application's workflow (the real weaver, AmbroLight and plug-in of the build tree), the
// single current-session output handed back by the page, and the import dialog's real run
// bringing the AAF into the session open in the Pro Tools stand-in.

#include "macos_standins.h"
#include "splitter_test_support.h"
#include "standin.h"
#include "standin_session.h"
#include "ui/app/app_context.h"
#include "ui/home/home_workflow.h"
#include "ui/import/import_runner.h"

#include "common/free_port.hpp"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

class SplitterImportHandover : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        ASSERT_TRUE(home.isValid() && support.isValid());
        const std::filesystem::path root = home.path().toStdString();
        standins_.emplace(root / "calls.jsonl", root / "protools.json");
        standin::Config config = test::standinReachedByRunFile(root, root / "protools.json");
        config.weaver = WEAVER_EXE; // the stand-in reads the AAFs it imports
        standin_ = std::make_unique<standin::Standin>(config);
        standin::test::Client client(standin_->port());
        const auto made =
            client.call(ptsl::CreateSession, standin::test::create_session_body("Work", root));
        ASSERT_FALSE(made.failed()) << made.error_text;

        AppPartners partners;
        partners.proTools = testing_support::standinProTools(standin_->port());
        partners.proToolsManager = [](PstlService& pstl) {
            return testing_support::quietManager(pstl);
        };
        partners.aafService = std::make_unique<AafServerService>(
            testing_support::realWeaverConfig(common::free_loopback_port(), lines));
        app = std::make_unique<AppContext>(support.path(), std::move(partners), record());
        ASSERT_TRUE(QCoro::waitFor(app->aafService().start())) << said();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return app->settings().importSettings().isLoaded(); }, 10000));
        window.resize(760, 760);
        window.show();
    }
    void TearDown() override {
        ImportingScreenDialog::hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (app) {
            QCoro::waitFor(app->proTools().resetConnection());
            app->aafService().stop();
        }
        app.reset();
        standin_.reset();
        standins_.reset();
    }
    PrintFn record() {
        return [this](const QString& line) { lines.append(line); };
    }
    std::string said() const { return lines.join('\n').toStdString(); }
    nlohmann::json state() { return standin_->control({{"action", "state"}}); }

    QTemporaryDir home;
    QTemporaryDir support;
    QStringList lines;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<AppContext> app;
    testing_support::DialogGround window;
    testing_support::InjectedFileDialogs dialogs;
    std::optional<testing_support::MacosStandinsOnPath> standins_;
};

TEST_F(SplitterImportHandover, AClassifiedFixtureIsImportedIntoTheOpenSession) {
    const QString aaf = QStringLiteral(AAF_FIXTURES_DIR "/LibAAF/test/aaf/PT_PCM_Internal.aaf");
    if (!QFileInfo(aaf).isFile())
        GTEST_SKIP() << "no AAF fixture at " << aaf.toStdString();
    HomeWorkflow workflow(*app, {}, record());
    workflow.setClassificationSettle(std::chrono::milliseconds(0));
    QCoro::waitFor(workflow.analyzeAAF(aaf));
    ASSERT_EQ(workflow.state().phase, "done") << said();
    ASSERT_FALSE(workflow.state().classificationFailed) << said();
    const Project* project = app->project().project.project();
    ASSERT_NE(project, nullptr);

    // The page as the home page opens it, from the classified project.
    auto result = PtxSplitterScreen::show(
        window,
        {clipCountsFromProject(project), true, deriveProjectName(QFileInfo(aaf).completeBaseName()),
         trackCountsFromProject(project)},
        splitterScreenPartners(*app), {dialogs, {}, {}, [] {}, [] {}});
    auto* screen = window.findChild<PtxSplitterScreen*>();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->state()->ready(); }, 30000));
    const PtxSplitterState& model = app->ptxSplitter().value();
    ASSERT_EQ(model.sessions.size(), 1);
    ASSERT_EQ(model.sessions[0].target(), SessionTarget::currentSession);
    ASSERT_TRUE(model.canExport());
    screen->primaryButton()->click();
    ASSERT_EQ(QCoro::waitFor(std::move(result)), std::optional<bool>(true)) << said();

    // The caller's part: the import dialog with the real run.
    ImportingScreenDialog::show(
        window,
        ImportDialogPartners{app->backend(), app->project().project, app->settings().sessionData(),
                             app->multiAafManifest(), importRunner(*app), [] {}, record()},
        importTemplateTracksForHandOver(model), {});
    ImportingScreenDialog* dialog = ImportingScreenDialog::shownDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(dialog->state()->steps().value()); }, 300000))
        << said();
    QStringList outcomes;
    for (const ImportProcessState& step : dialog->state()->steps().value())
        outcomes << step.title + ": " + badgeText(displayStateOf(step)) +
                        (step.error ? " \u2014 " + *step.error : QString());
    EXPECT_FALSE(finishedWithErrors(dialog->state()->steps().value()))
        << outcomes.join('\n').toStdString() << '\n'
        << said();
    // The AAF's tracks are in the stand-in's open session, with the clips of the fixture.
    const nlohmann::json now = state();
    std::size_t clips = 0;
    for (const auto& track : now["session"]["tracks"])
        clips += track["clips"].size();
    EXPECT_GT(clips, 0u) << now.dump();
    EXPECT_EQ(now["session"]["name"], "Work") << "imported into the open session";
}

} // namespace
} // namespace mirelo
#endif
