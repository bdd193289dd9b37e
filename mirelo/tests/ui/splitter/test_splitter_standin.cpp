// The splitter page against the Pro Tools stand-in in this process, with the macOS command
// stand-ins first on PATH (pgrep and open reach the stand-in through its run file): the
// hand-over of a single current-session output, which must reach Pro Tools with nothing but
// questions, and the outputs "By category" proposes.

#include "macos_standins.h"
#include "recording_backend.h"
#include "splitter_test_support.h"
#include "standin.h"
#include "standin_session.h"
#include "ui/import/importing_screen_dialog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

class SplitterStandinTest : public testing_support::SplitterPageTest {
protected:
    void SetUp() override {
        SplitterPageTest::SetUp();
        ASSERT_TRUE(home.isValid());
        const std::filesystem::path root = home.path().toStdString();
        standins_.emplace(root / "calls.jsonl", root / "protools.json");
        standin_ = std::make_unique<standin::Standin>(
            test::standinReachedByRunFile(root, root / "protools.json"));
        pstl_ = testing_support::standinProTools(standin_->port());
        manager_ = testing_support::quietManager(*pstl_);
    }
    void TearDown() override {
        SplitterPageTest::TearDown();
        ImportingScreenDialog::hide();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoro::waitFor(pstl_->resetConnection());
        standin_.reset();
        standins_.reset();
    }

    void openSessionInProTools() {
        standin::test::Client client(standin_->port());
        const auto made =
            client.call(ptsl::CreateSession,
                        standin::test::create_session_body("Work", home.path().toStdString()));
        ASSERT_FALSE(made.failed()) << made.error_text;
    }
    // The page shown as a caller shows it, asking the stand-in; the awaited result.
    QCoro::Task<std::optional<bool>> show(bool fromAaf = true) {
        auto result = PtxSplitterScreen::show(window, world.inputs(fromAaf),
                                              world.partners(splitterProTools(*manager_, *pstl_)),
                                              pagePartners());
        screen = window.findChild<PtxSplitterScreen*>();
        EXPECT_NE(screen, nullptr);
        window.show();
        waitFor([&] { return screen->state()->ready(); });
        pump();
        return result;
    }
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1500 && !done(); ++i)
            QTest::qWait(10);
        return done();
    }
    // The PTSL commands the stand-in received since the log was last cleared.
    QStringList commands() {
        QStringList names;
        // Held: a range over a member of a temporary would read it after its end.
        const nlohmann::json log = standin_->control({{"action", "request_log"}});
        for (const auto& request : log["requests"])
            names << QString::fromStdString(request["command"].get<std::string>());
        return names;
    }

    QTemporaryDir home;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<PstlService> pstl_;
    std::unique_ptr<ProToolsManager> manager_;
    std::optional<testing_support::MacosStandinsOnPath> standins_;
};

TEST_F(SplitterStandinTest, ASingleCurrentSessionOutputIsHandedToTheImportDialog) {
    openSessionInProTools();
    auto result = show();
    ASSERT_EQ(model().sessions.size(), 1);
    EXPECT_EQ(model().sessions[0].target(), SessionTarget::currentSession);
    expand(0).templateToggle()->click(); // the caller must pass this choice on
    pump();
    standin_->control({{"action", "clear_request_log"}});

    screen->primaryButton()->click();
    EXPECT_EQ(QCoro::waitFor(std::move(result)), std::optional<bool>(true));
    EXPECT_TRUE(screen.isNull());
    const QStringList sent = commands();
    EXPECT_FALSE(sent.contains("CreateSession")) << sent.join(' ').toStdString();
    EXPECT_FALSE(sent.contains("Import")) << sent.join(' ').toStdString();
    EXPECT_EQ(model().sessions.size(), 1) << "the caller reads the outputs after true";

    // The caller's part: the import dialog over the same window, with the output's choice.
    testing_support::RecordingBackend backend;
    std::optional<bool> templateTracksSeen;
    ImportingScreenDialog::show(
        window,
        ImportDialogPartners{backend, world.project, world.sessionData, world.manifest,
                             [&](ImportDialogState&) -> QCoro::Task<void> {
                                 templateTracksSeen = ImportingScreenDialog::_importTemplateTracks;
                                 co_return;
                             },
                             [] {}, [](const QString&) {}},
        importTemplateTracksForHandOver(model()), {});
    ASSERT_TRUE(waitFor([&] { return templateTracksSeen.has_value(); }));
    EXPECT_EQ(templateTracksSeen, false);
}

TEST_F(SplitterStandinTest, WithoutAnOpenSessionTheOutputIsANewSession) {
    auto result = show();
    ASSERT_EQ(model().sessions.size(), 1);
    EXPECT_FALSE(model().openSessionAvailable);
    EXPECT_EQ(model().sessions[0].target(), SessionTarget::newPtx);
    EXPECT_EQ(expand(0).targetSelector()->option(SessionTarget::currentSession), nullptr);
    EXPECT_FALSE(screen->primaryButton()->isEnabled()) << "no folder yet";
    screen->previousButton()->click();
    EXPECT_EQ(QCoro::waitFor(std::move(result)), std::nullopt);
}

TEST_F(SplitterStandinTest, ByCategoryWithSpeechAndMusicProposesTwoSessions) {
    testing_support::ProjectBuilder builder;
    builder.track("Dlg", Category::speech, {{builder.clip("D1"), 0}, {builder.clip("D2"), 2000}});
    builder.track("Score", Category::music, {{builder.clip("M1"), 0}}, 2);
    world.project.update(LoadResult<Project>{builder.build(), std::nullopt});
    openSessionInProTools();
    auto result = show();
    chooseMode(SplitMode::threeByCategory);
    QStringList names;
    for (const OutputSessionRow* row : screen->rows())
        names << row->nameText() + " | " + row->destinationText();
    EXPECT_EQ(names, (QStringList{"Reel1_DX.ptx | New session", "Reel1_MX.ptx | New session"}));

    // Until the split run exists, pressing Import says so and creates nothing.
    dialogs.nextSave = QStringLiteral("/Out/Reel1_DX.ptx");
    expand(0)._pickLocation();
    pump();
    standin_->control({{"action", "clear_request_log"}});
    ASSERT_TRUE(screen->primaryButton()->isEnabled());
    screen->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), "Split failed: The split run is not built yet");
    EXPECT_FALSE(commands().contains("CreateSession"));
    EXPECT_EQ(model().sessions.size(), 2);
    screen->previousButton()->click();
    EXPECT_EQ(QCoro::waitFor(std::move(result)), std::nullopt);
}

} // namespace
} // namespace mirelo
