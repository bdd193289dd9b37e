// The page's own forward action with a real fixture: the AAF analysed and classified by the
// application's workflow (the real weaver, AmbroLight and plug-in of the build tree), the real
// splitter screen over the Pro Tools stand-in handing back its one current-session output, and
// the import dialog opened with that output's template flag.
#include "common/build_paths.hpp"
#include "macos_standins.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"
#include "session_data_test_support.h"
#include "settings_ui_support.h"
#include "standin.h"
#include "standin_session.h"
#include "ui/app/app_context.h"
#include "ui/home/home_workflow.h"
#include "ui/session_data/match_template.h"
#include "ui/session_data/session_data_page.h"
#include "ui/splitter/ptx_splitter_screen.h"

#include "common/free_port.hpp"
#include "real_weaver.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

using testing_support::pump;

TEST(SessionDataForward, TheSplittersOneCurrentSessionOutputOpensTheImportDialog) {
    const QString aaf = QString::fromUtf8(AAF_FIXTURES_DIR) +
                        QStringLiteral("/LibAAF/test/aaf/PT_PCM_Internal.aaf");
    if (!QFileInfo(aaf).isFile())
        GTEST_SKIP() << "no AAF fixture at " << aaf.toStdString();
    applyDarkTheme(*qApp);
    QTemporaryDir home, support;
    ASSERT_TRUE(home.isValid() && support.isValid());
    QStringList lines;
    const PrintFn record = [&lines](const QString& line) { lines << line; };
    const auto said = [&] { return lines.join('\n').toStdString(); };
    const std::filesystem::path root = home.path().toStdString();
    testing_support::MacosStandinsOnPath standins(root / "calls.jsonl", root / "protools.json");
    standin::Standin standin(test::standinReachedByRunFile(root, root / "protools.json"));
    standin::test::Client client(standin.port());
    ASSERT_FALSE(client.call(ptsl::CreateSession, standin::test::create_session_body("Work", root))
                     .failed());

    AppPartners partners;
    partners.proTools = testing_support::standinProTools(standin.port());
    partners.proToolsManager = [](PstlService& pstl) {
        return testing_support::quietManager(pstl);
    };
    partners.aafService = std::make_unique<AafServerService>(
        testing_support::realWeaverConfig(common::free_loopback_port(), lines));
    AppContext app(support.path(), std::move(partners), record);
    // The service this test started ends with it, whatever the outcome.
    const std::shared_ptr<void> stopService(nullptr, [&app](void*) {
        ImportingScreenDialog::hide();
        pump();
        QCoro::waitFor(app.proTools().resetConnection());
        app.aafService().stop();
    });
    ASSERT_TRUE(QCoro::waitFor(app.aafService().start())) << said();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.settings().importSettings().isLoaded(); }, 10000));
    HomeWorkflow workflow(app, {}, record);
    workflow.setClassificationSettle(std::chrono::milliseconds(0));
    QCoro::waitFor(workflow.analyzeAAF(aaf));
    ASSERT_EQ(workflow.state().phase, "done") << said();
    ASSERT_NE(app.project().project.project(), nullptr);

    testing_support::DialogGround window;
    window.resize(1100, 760);
    window.show();
    int runs = 0;
    int startedNew = 0;
    QPointer<SessionDataPage> page = SessionDataPage::push(
        window, app, {[&startedNew] { ++startedNew; }},
        {.openSettings = {},
         .fileDialogs = std::make_shared<testing_support::InjectedFileDialogs>(),
         .importRun = ImportRunner([&runs](ImportDialogState&) -> QCoro::Task<void> {
             ++runs;
             co_return;
         }),
         .print = record});
    ASSERT_EQ(page->forwardButton()->text(), "Import");
    // The column's first read of the open session ends before the splitter asks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->matchTemplate()->showsLoading(); }, 30000));

    page->forwardButton()->click();
    QPointer<PtxSplitterScreen> screen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(screen = window.findChild<PtxSplitterScreen*>()).isNull(); }, 5000));
    // Editing: the open-session probe has ended, so the primary button acts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return screen->state()->phase() == SplitterScreenPhase::editing; }, 30000))
        << said();
    const PtxSplitterState& model = app.ptxSplitter().value();
    ASSERT_EQ(model.sessions.size(), 1);
    ASSERT_EQ(model.sessions[0].target(), SessionTarget::currentSession);
    app.ptxSplitter().setImportTemplateTracks(model.sessions[0].id(), false);
    screen->primaryButton()->click();

    ASSERT_TRUE(
        QTest::qWaitFor([] { return ImportingScreenDialog::shownDialog() != nullptr; }, 30000))
        << said();
    EXPECT_FALSE(ImportingScreenDialog::_importTemplateTracks) << "the output's own flag";
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 2000)) << "the page closed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
}

} // namespace
} // namespace mirelo
#endif
