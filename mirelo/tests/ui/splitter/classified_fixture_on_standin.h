// The world of the splitter page's tests with a real fixture: the Pro Tools stand-in in this
// process with a session "Work" open (reading AAFs with the real weaver), the macOS command
// stand-ins first on PATH logging to "<home>/calls.jsonl", and the application's context with the
// real AAF service. TearDown ends the AAF service and the stand-in it started.
#pragma once

#include "fixture_copies.h"
#include "import_run_support.h"
#include "macos_standins.h"
#include "splitter_test_support.h"
#include "standin.h"
#include "standin_session.h"
#include "ui/app/app_context.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    // The fixtures the tests run on: a split or an import writes its renamed copy beside them.
    FixtureCopies fixtures;
    QStringList lines;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<AppContext> app;
    testing_support::DialogGround window;
    testing_support::InjectedFileDialogs dialogs;
    std::optional<testing_support::MacosStandinsOnPath> standins_;
};

} // namespace mirelo::testing_support
#endif
