// The world of the splitter page's tests with a real fixture: the Pro Tools stand-in in this
// process with a session "Work" open (reading AAFs with the real weaver), the macOS command
// stand-ins first on PATH logging to "<home>/calls.jsonl", and the application's context with the
// real AAF service; a fixture copied and classified by the application's workflow, and the page
// opened over its project as the home page opens it. TearDown ends the AAF service and the
// stand-in it started.
#pragma once

#include "common/build_paths.hpp"
#include "fixture_copies.h"
#include "import_run_support.h"
#include "macos_standins.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"
#include "splitter_test_support.h"
#include "standin.h"
#include "standin_session.h"
#include "ui/app/app_context.h"
#include "ui/home/home_workflow.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#if defined(WEAVER_EXE)
namespace mirelo::testing_support {

class ClassifiedFixtureOnStandin : public ::testing::Test {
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
        partners.aafService = startAafServiceForCopies(lines);
        ASSERT_TRUE(partners.aafService);
        app = std::make_unique<AppContext>(support.path(), std::move(partners), record());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return app->settings().importSettings().isLoaded(); }, 10000));
        window.resize(760, 760);
        window.show();
    }
    void TearDown() override {
        workflow.reset();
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

    // The fixture at `relativePath` copied and analysed by the application's workflow, which
    // must end done and classified; the copy's path. Empty when the fixture is absent (the test
    // is skipped) or the analysis did not classify it (a failure is recorded).
    QString classifiedCopy(const QString& relativePath) {
        const QString aaf = fixtures.copy(relativePath);
        if (aaf.isEmpty())
            return aaf;
        workflow = std::make_unique<HomeWorkflow>(*app, HomeWorkflowHooks{}, record());
        workflow->setClassificationSettle(std::chrono::milliseconds(0));
        QCoro::waitFor(workflow->analyzeAAF(aaf));
        const HomeWorkflowState& analysed = workflow->state();
        const bool classified = analysed.phase == QLatin1String("done") &&
                                !analysed.classificationFailed && app->project().project.project();
        EXPECT_TRUE(classified) << "phase " << analysed.phase.toStdString()
                                << (analysed.classificationFailed ? ", classification failed" : "")
                                << '\n'
                                << said();
        return classified ? aaf : QString();
    }

    // The page shown over `project` as the home page shows it for the AAF `aaf`: its awaited
    // result, and the page once its open-session probe has ended (null when it did not show or
    // get ready: a failure is recorded).
    struct ShownPage {
        QCoro::Task<std::optional<bool>> result;
        PtxSplitterScreen* screen = nullptr;
    };
    ShownPage showPage(const Project& project, const QString& aaf) {
        ShownPage shown{
            PtxSplitterScreen::show(window,
                                    {clipCountsFromProject(&project), true,
                                     deriveProjectName(QFileInfo(aaf).completeBaseName()),
                                     trackCountsFromProject(&project)},
                                    splitterScreenPartners(*app), {dialogs, {}, {}, [] {}, [] {}})};
        auto* screen = window.findChild<PtxSplitterScreen*>();
        EXPECT_NE(screen, nullptr);
        if (screen && QTest::qWaitFor([&] { return screen->state()->ready(); }, 30000))
            shown.screen = screen;
        else if (screen)
            ADD_FAILURE() << "the page never got ready\n" << said();
        return shown;
    }

    QTemporaryDir home;
    QTemporaryDir support;
    // The fixtures the tests run on: a split or an import writes its renamed copy beside them.
    FixtureCopies fixtures;
    QStringList lines;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<AppContext> app;
    // The workflow of the last classified copy, kept while the test runs.
    std::unique_ptr<HomeWorkflow> workflow;
    testing_support::DialogGround window;
    testing_support::InjectedFileDialogs dialogs;
    std::optional<testing_support::MacosStandinsOnPath> standins_;
};

} // namespace mirelo::testing_support
#endif
