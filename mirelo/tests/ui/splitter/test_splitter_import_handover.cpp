// From the splitter page to Pro Tools with a real fixture: the AAF analysed and classified by
// the application's workflow (the real weaver, AmbroLight and plug-in of the build tree), the
// single current-session output handed back by the page, and the import dialog's real run
// bringing the AAF into the session open in the Pro Tools stand-in.

#include "classified_fixture_on_standin.h"
#include "ui/import/import_runner.h"

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

class SplitterImportHandover : public testing_support::ClassifiedFixtureOnStandin {
protected:
    void TearDown() override {
        ImportingScreenDialog::hide();
        ClassifiedFixtureOnStandin::TearDown();
    }
};

TEST_F(SplitterImportHandover, AClassifiedFixtureIsImportedIntoTheOpenSession) {
    const QString aaf = classifiedCopy(QStringLiteral("LibAAF/test/aaf/PT_PCM_Internal.aaf"));
    if (aaf.isEmpty())
        return;

    // The page as the home page opens it, from the classified project.
    auto [result, screen] = showPage(*app->project().project.project(), aaf);
    ASSERT_NE(screen, nullptr);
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
    const RunSteps& steps = dialog->state()->steps().value();
    EXPECT_FALSE(finishedWithErrors(steps))
        << ::testing::PrintToString(testing_support::stepOutcomes(steps)) << '\n'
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
