// The splitter page's widgets over the model: the rows' header and panel (filename field,
// pickers through injected file dialogs, destination, template line, categories), the counters,
// tabs, list and bottom bar, and the overlay of a run.

#include "splitter_test_support.h"
#include "ui/common/indicators.h"
#include "ui/import/import_steps_panel.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::passDone;
using testing_support::SplitterPageTest;

// Checks the splitter's path and count texts as plain functions, then drives the whole page with
// clicks and keys. In the page tests open() builds the screen over the shared world, and the
// checks compare the widgets with model(), the state the page edits. Scripted answers, such as the
// open session or the next dialog path, must be set before the step that reads them. A click is
// followed by pump() where its effect on the page has to be settled before the next read.
TEST(SplitterRowTexts, PickedLocationsSplitIntoFolderAndName) {
    struct Case {
        const char* path;
        const char* folder;
        std::optional<QString> name;
    };
    // The suffix goes whatever its case. A path directly under the root, or one without a slash,
    // has no folder to split off, so the whole path comes back as the folder. "/F/.Ptx" leaves
    // nothing before the suffix, which gives no name instead of an empty one.
    for (const Case& c : {
             Case{"/F/Ep1_DX.ptx", "/F", QStringLiteral("Ep1_DX")},
             Case{"/F/G/Reel 2.PTX", "/F/G", QStringLiteral("Reel 2")},
             Case{"/F/Mix", "/F", QStringLiteral("Mix")},
             Case{"/Top.ptx", "/Top.ptx", QStringLiteral("Top")},
             Case{"Loose.ptx", "Loose.ptx", QStringLiteral("Loose")},
             Case{"/F/.Ptx", "/F", std::nullopt},
         }) {
        const ChosenLocation chosen = splitChosenLocation(QString::fromUtf8(c.path));
        EXPECT_EQ(chosen.folder, QString::fromUtf8(c.folder)) << c.path;
        EXPECT_EQ(chosen.name, c.name) << c.path;
    }
}

// stripPtx also drops the folder, but it matches the suffix by exact case: "Score.ptx" loses it
// and "Show.PTX" keeps it, unlike splitChosenLocation, which accepts either.
TEST(SplitterRowTexts, TheTemplateNameKeepsASuffixOfAnotherCase) {
    EXPECT_EQ(stripPtx("/T/Post Template.ptxt"), "Post Template");
    EXPECT_EQ(stripPtx("/T/Score.ptx"), "Score");
    EXPECT_EQ(stripPtx("/T/Show.PTX"), "Show.PTX");
    EXPECT_EQ(stripPtx("Bare.ptxt"), "Bare");
}

TEST(SplitterRowTexts, ClipsAndTracksCountOnlyTheIncludedCategories) {
    struct Case {
        CategorySet include;
        const char* text;
    };
    PtxSplitterState state;
    state.clipCounts.set(Category::speech, 1);
    state.clipCounts.set(Category::music, 2);
    state.clipCounts.set(Category::sfx, 0);
    state.trackCounts.set(Category::music, 1);
    // Third case: speech 1 + music 2 gives 3 clips, and only music has a track count, so 1 trk.
    // Video has no count set and adds nothing. Only a count of exactly one reads "clip"; zero
    // takes the plural.
    for (const Case& c :
         {Case{{Category::speech}, "1 clip \u00B7 0 trk"},
          Case{{Category::music}, "2 clips \u00B7 1 trk"},
          Case{{Category::speech, Category::music, Category::video}, "3 clips \u00B7 1 trk"},
          Case{{}, "0 clips \u00B7 0 trk"}}) {
        const OutputSession output(QStringLiteral("X"), c.include, SessionTarget::newPtx);
        EXPECT_EQ(clipsTracksText(output, state), QString::fromUtf8(c.text));
    }
}

TEST_F(SplitterPageTest, TheFilenameFieldDropsForbiddenCharactersAndCommitsTrimmed) {
    open();
    chooseMode(SplitMode::threeByCategory);
    ExpandedPanel& panel = expand(0);
    QLineEdit& field = *panel.filenameField();
    // Kept to show at the end that renaming an output does not change its id.
    const QString id = model().sessions[0].id();

    field.clear();
    QTest::keyClicks(&field, "a/b:c");
    EXPECT_EQ(field.text(), "abc");
    // setText emits textChanged but not textEdited, so a filter tied to typing alone would let
    // this text through.
    field.setText(QStringLiteral("x*y?\"<>|\\z"));
    EXPECT_EQ(field.text(), "xyz") << "pasted text is filtered too";
    EXPECT_EQ(model().sessions[0].filename(), "Reel1_DX") << "typing alone changes nothing";

    field.setText(QStringLiteral("  Mix "));
    panel._commitFilename(); // what losing the focus runs
    EXPECT_EQ(model().sessions[0].filename(), "Mix");

    // Return on an empty field must not store an empty name; the field goes back to what the model
    // holds.
    field.clear();
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), "Mix") << "an emptied field restores the stored name";
    EXPECT_EQ(model().sessions[0].filename(), "Mix");
    // The spaces are added to the restored "Mix", so this commit has to trim back to the same
    // name.
    QTest::keyClicks(&field, "   ");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.text(), "Mix");

    field.setText(QStringLiteral("Stem"));
    // Sending the event directly runs the focus-out handler at once, without needing the test
    // window to be active, so the model can be read on the next line.
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(&field, &focusOut);
    EXPECT_EQ(model().sessions[0].filename(), "Stem");
    EXPECT_EQ(rowAt(0).nameText(), "Stem.ptx");
    EXPECT_EQ(model().sessions[0].id(), id);
}

TEST_F(SplitterPageTest, AnExistingSessionIsPickedThroughTheOpenDialog) {
    open();
    chooseMode(SplitMode::threeByCategory);
    ExpandedPanel& panel = expand(0);

    // Cancelled: the destination stays.
    panel.targetSelector()->option(SessionTarget::openExisting)->click();
    pump();
    EXPECT_EQ(model().sessions[0].target(), SessionTarget::newPtx);
    EXPECT_EQ(dialogs.titles, QStringList{QString()});

    // The picked file sets both the target and the filename. The header shows the name with the
    // page's own lower-case ".ptx", while the location line keeps the file's ".PTX".
    dialogs.nextOpen = QStringLiteral("/Volumes/Work/Reel 1.PTX");
    // The panel is fetched again because pump() carries out deferred deletions, so a reference
    // taken before it may no longer be valid.
    rowAt(0).panel()->targetSelector()->option(SessionTarget::openExisting)->click();
    pump();
    EXPECT_EQ(model().sessions[0].target(), SessionTarget::openExisting);
    EXPECT_EQ(model().sessions[0].filename(), "Reel 1");
    EXPECT_EQ(rowAt(0).nameText(), "Reel 1.ptx");
    EXPECT_EQ(rowAt(0).destinationText(), "Existing session");
    EXPECT_EQ(rowAt(0).panel()->locationText(), "Into Reel 1.PTX \u00B7 Change\u2026");
    EXPECT_EQ(rowAt(0).panel()->filenameField()->isVisible(), false);
}

// A new output needs a folder before it can be written, so one missing folder is enough to disable
// the primary button.
TEST_F(SplitterPageTest, AChosenLocationGoesToEveryNewOutputWithoutAFolder) {
    open();
    chooseMode(SplitMode::threeByCategory);
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_TRUE(rowAt(i).showsMissingFolder());
    EXPECT_FALSE(screen->primaryButton()->isEnabled()) << "no output has a folder";
    ExpandedPanel& panel = expand(1);
    EXPECT_EQ(panel.locationText(), "No folder chosen. Choose location\u2026");

    dialogs.nextSave = QStringLiteral("/Mixes/F/Ep1_MX.ptx");
    panel._pickLocation();
    pump();
    EXPECT_EQ(dialogs.titles, QStringList{"Choose where to create the session"});
    // The two halves of the picked path go different ways: the name "Ep1_MX" to the output whose
    // panel asked, at index 1, and the folder "/Mixes/F" to all three outputs, as the loop checks.
    EXPECT_EQ(model().sessions[1].filename(), "Ep1_MX");
    for (const OutputSession& output : model().sessions)
        EXPECT_EQ(output.parentDir(), QStringLiteral("/Mixes/F"));
    for (qsizetype i = 0; i < 3; ++i)
        EXPECT_FALSE(rowAt(i).showsMissingFolder());
    EXPECT_EQ(rowAt(1).panel()->locationText(), "In /Mixes/F \u00B7 Change\u2026");
    EXPECT_TRUE(screen->primaryButton()->isEnabled());

    // A new output added later has no folder again and holds the button back.
    screen->addButton()->click();
    pump();
    EXPECT_TRUE(rowAt(3).showsMissingFolder());
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
}

TEST_F(SplitterPageTest, ASecondCurrentSessionOutputIsRefusedForThreeSeconds) {
    open();
    // With a session open, the page starts with one output that targets it. The added output
    // starts as a new session, so choosing the current session for it makes a second claim.
    screen->addButton()->click();
    pump();
    ASSERT_EQ(model().sessions.size(), 2);
    ExpandedPanel& panel = expand(1);
    panel.targetSelector()->option(SessionTarget::currentSession)->click();
    pump();
    EXPECT_EQ(snack(), "Only one output can target the current Pro Tools session.");
    EXPECT_EQ(SnackBar::shownOver(window)->duration(), std::chrono::milliseconds(3000));
    // The refused choice leaves the model as it was, not just the message on screen.
    EXPECT_EQ(model().sessions[1].target(), SessionTarget::newPtx);

    // The output that already targets it may keep choosing it.
    expand(0).targetSelector()->option(SessionTarget::currentSession)->click();
    pump();
    EXPECT_EQ(model().sessions[0].target(), SessionTarget::currentSession);
}

TEST_F(SplitterPageTest, TheDestinationsOfferedFollowTheOpenSession) {
    struct Case {
        bool open;
        QStringList offered;
        QString note;
    };
    for (const Case& c : {Case{true,
                               {"Current session", "New session", "Existing session"},
                               "Clips import into the session currently open in Pro Tools."},
                          Case{false, {"New session", "Existing session"}, ""}}) {
        // Must be set before open(), which waits for the probe that reads it.
        proTools.openSession = c.open;
        open();
        QStringList offered;
        for (const auto* option : expand(0).targetSelector()->segments())
            offered << option->text();
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(rowAt(0).panel()->noteText(), c.note);
        // Each case needs a fresh page, since the offered destinations come from the probe at
        // opening. The QPointer becomes null here, so the delete in TearDown has nothing left to
        // do.
        delete screen.data();
    }
}

TEST_F(SplitterPageTest, TheTemplateLineNamesTheChosenTemplate) {
    open();
    ExpandedPanel& panel = expand(0);
    EXPECT_EQ(panel.templateText(), "No template selected. Set one in Import Settings.");
    // There is no pump between setting the path and reading the text, so the line has to follow
    // the notifier at once and within the same panel.
    world.templatePath.setValue(QStringLiteral("/T/Post Template.ptxt"));
    EXPECT_EQ(panel.templateText(), "Using Post Template \u00B7 change in Import Settings");
    world.templatePath.setValue(QStringLiteral("/T/Show.PTX"));
    EXPECT_EQ(panel.templateText(), "Using Show.PTX \u00B7 change in Import Settings");

    panel.templateToggle()->click();
    pump();
    EXPECT_FALSE(model().sessions[0].importTemplateTracks());
    EXPECT_EQ(rowAt(0).panel()->templateText(), "") << "the line goes with the toggle";
}

TEST_F(SplitterPageTest, CategoryRowsOfferOnlyCategoriesWithClips) {
    open();
    chooseMode(SplitMode::threeByCategory);
    ExpandedPanel& panel = expand(0);
    QStringList labels;
    // Each label carries its state: "+" for checked and "*" for highlighted, so one list
    // comparison covers the order, the ticks and the highlights.
    for (const auto* row : panel.categoryRows())
        labels << row->text() + (row->isChecked() ? "+" : "") + (row->isHighlighted() ? "*" : "");
    EXPECT_EQ(labels, (QStringList{"Dialogue+*", "Music", "SFX"}));
    EXPECT_EQ(rowAt(0).chipCodes(), QStringList{"DX"});

    // Unticking Dialogue, the only ticked category, leaves the output empty. The edit also means
    // the list no longer matches the preset, so the mode turns to custom.
    panel.categoryRows()[0]->click();
    pump();
    EXPECT_TRUE(model().sessions[0].includeCategories().empty());
    EXPECT_EQ(model().mode, SplitMode::custom);
    EXPECT_FALSE(screen->primaryButton()->isEnabled()) << "an output without categories";
}

TEST_F(SplitterPageTest, TheOneSessionRowShowsOnlyCategoriesWithClips) {
    open();
    ASSERT_EQ(screen->rows().size(), 1);
    OutputSessionRow& row = rowAt(0);
    EXPECT_EQ(row.nameText(), "Current Pro Tools session");
    EXPECT_EQ(row.destinationText(), "Current session");
    // The set's order; others has a track but no clips, video is not counted.
    EXPECT_EQ(row.chipCodes(), (QStringList{"FX", "MX", "DX"}));
    // The clips are the sum over the three chips above: effects 2 + music 1 + dialogue 2 = 5.
    EXPECT_EQ(row.clipsText(), "5 clips \u00B7 4 trk");
    // An output into the open session needs no folder, so the warning for new sessions must not
    // appear.
    EXPECT_FALSE(row.showsMissingFolder());
}

TEST_F(SplitterPageTest, OnlyOneRowIsExpandedAtATime) {
    open();
    chooseMode(SplitMode::threeByCategory);
    tap(rowAt(0));
    EXPECT_NE(rowAt(0).panel(), nullptr);
    // Opening row 2 has to close row 0 without a tap on it; the next tap on row 2 closes it and
    // leaves none open.
    tap(rowAt(2));
    EXPECT_EQ(rowAt(0).panel(), nullptr);
    EXPECT_NE(rowAt(2).panel(), nullptr);
    tap(rowAt(2));
    EXPECT_EQ(rowAt(2).panel(), nullptr);

    // Removing one of the three preset outputs is an edit too, so the mode becomes custom.
    rowAt(1).deleteButton()->click();
    pump();
    EXPECT_EQ(screen->rows().size(), 2);
    EXPECT_EQ(model().mode, SplitMode::custom);
}

TEST_F(SplitterPageTest, TheCountersFollowTheModel) {
    // One unknown clip that "By category" leaves out.
    testing_support::ProjectBuilder builder;
    builder.track("Dlg", Category::speech, {{builder.clip("D1"), 0}});
    builder.track("Odd", Category::unknown, {{builder.clip("U1"), 0}});
    // The project has to be replaced before open(), because the page takes its clip counts from
    // the project when it is built.
    world.project.update(LoadResult<Project>{builder.build(), std::nullopt});
    open();
    EXPECT_EQ(screen->counterText(), "1 session \u00B7 2 / 2 clips routed");
    chooseMode(SplitMode::threeByCategory);
    // Only speech has clips among the preset's categories, so the preset makes one session instead
    // of three. It routes 1 of the 2 clips, and the unknown one is counted as skipped.
    EXPECT_EQ(screen->counterText(), "1 session \u00B7 1 / 2 clips routed \u00B7 1 skipped");
    screen->addButton()->click();
    pump();
    // The added output raises the session count alone; the routed and skipped numbers stay.
    EXPECT_EQ(screen->counterText(), "2 sessions \u00B7 1 / 2 clips routed \u00B7 1 skipped");
}

TEST_F(SplitterPageTest, TheListSaysWhenItIsEmpty) {
    open();
    EXPECT_FALSE(screen->showsEmptyList());
    // The page opens with a single output, so deleting it empties the list, and with nothing to
    // export the button is disabled.
    rowAt(0).deleteButton()->click();
    pump();
    EXPECT_TRUE(screen->showsEmptyList());
    EXPECT_FALSE(screen->primaryButton()->isEnabled());
}

TEST_F(SplitterPageTest, TheBottomBarFollowsTheFlow) {
    struct Case {
        bool fromAaf;
        bool manifest;
        QString primary;
        int blocks;
    };
    for (const Case& c : {Case{true, false, "Import", 3}, Case{false, false, "Organize", 3},
                          Case{true, true, "Import", 4}}) {
        // An empty manifest is enough: its presence alone adds the fourth block, whatever it
        // holds.
        world.manifest.setValue(c.manifest ? std::optional<MultiAafManifest>(MultiAafManifest{})
                                           : std::nullopt);
        open(c.fromAaf);
        EXPECT_EQ(screen->primaryButton()->text(), c.primary);
        EXPECT_EQ(screen->stepBlocks()->count(), c.blocks);
        // Filled equals count in each case, so the bar is complete on this page with three blocks
        // or four.
        EXPECT_EQ(screen->stepBlocks()->filled(), c.blocks);
        delete screen.data();
    }
}

TEST_F(SplitterPageTest, ThePageShowsItsSpinnerUntilTheProbeEnds) {
    // With the probe left out nothing calls state()->open(), so the page stays in its loading
    // phase although open() still pumps events.
    open(true, false);
    EXPECT_TRUE(screen->showsLoading());
    // The tabs do not exist yet, rather than being hidden, so callers must check for null before
    // the probe has ended.
    EXPECT_EQ(screen->modeTabs(), nullptr);
    QCoro::waitFor(screen->state()->open());
    pump();
    EXPECT_FALSE(screen->showsLoading());
    EXPECT_NE(screen->modeTabs(), nullptr);
}

TEST_F(SplitterPageTest, PreviousClearsTheModelAndClosesThePage) {
    open();
    // Left empty until the signal arrives, which tells a missing signal apart from a result of 0.
    std::optional<int> result;
    QObject::connect(screen, &PtxSplitterScreen::finished, [&](int r) { result = r; });
    QTest::mouseClick(screen->previousButton(), Qt::LeftButton);
    pump();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(model().clipCounts.empty());
    // Closing also deletes the page; the pump carried out that deletion and the QPointer turned
    // null.
    EXPECT_TRUE(screen.isNull());
}

// A caller awaiting the page hears its answer, the hand-over's or Previous's, even when pending
// deletions are flushed before that answer is delivered (as a test's wait or a nested loop does).
TEST_F(SplitterPageTest, TheAwaitingCallerHearsTheAnswerThroughAFlushOfDeletions) {
    for (const bool handOver : {true, false}) {
        SCOPED_TRACE(handOver ? "hand-over" : "previous");
        // The outer optional says whether the caller was answered at all, the inner one what the
        // answer was. Previous answers with an empty inner value, which a single optional could
        // not tell from silence.
        std::optional<std::optional<bool>> heard;
        // No split function is passed, because a lone current-session output is handed back to the
        // caller and not run by the page.
        QCoro::Task<> waiting =
            PtxSplitterScreen::show(window, world.inputs(), world.partners(proTools.answers()),
                                    pagePartners())
                .then([&heard](std::optional<bool> answer) { heard = answer; });
        // show() returns only the awaited task, so the page is looked up among the window's
        // children.
        screen = window.findChild<PtxSplitterScreen*>();
        ASSERT_NE(screen, nullptr);
        window.show();
        pump(); // the probe, which finds the open session: one current-session output
        ASSERT_EQ(screen->state()->phase(), SplitterScreenPhase::editing);
        QTest::mouseClick(handOver ? screen->primaryButton() : screen->previousButton(),
                          Qt::LeftButton);
        // The order matters: deletions are flushed before other events are processed, so an answer
        // that depended on the page still being alive would be lost here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        const std::optional<bool> answer = handOver ? std::optional(true) : std::nullopt;
        EXPECT_EQ(heard, std::optional<std::optional<bool>>(answer));
        pump();
        EXPECT_TRUE(screen.isNull());
    }
}

TEST_F(SplitterPageTest, ARunShowsItsStepsThenTheDonePanel) {
    open();
    chooseMode(SplitMode::threeByCategory);
    // One picked location gives all three outputs their folder, which enables the primary button
    // for the run.
    dialogs.nextSave = QStringLiteral("/Out/Reel1_DX.ptx");
    expand(0)._pickLocation();
    pump();
    // The split function reads these fields when the run starts, so they can still be filled in
    // after open(), but not after the click. Three passes match the three outputs of the preset.
    split.updates =
        passDone(0, 3, "Reel1_DX") + passDone(1, 3, "Reel1_MX") + passDone(2, 3, "Reel1_FX");
    QString seenWhileStarting;
    // atStart runs before the first progress text is sent, the only moment at which the overlay
    // still shows its initial status.
    split.atStart = [&] { seenWhileStarting = screen->overlayStatusText(); };
    screen->primaryButton()->click();
    // The run finishes through the event loop, so the test waits in steps of 5 ms, about half a
    // second at most, and stops early once the run is done.
    for (int i = 0; i < 100 && !(screen->state()->_done); ++i)
        QTest::qWait(5);
    pump();
    EXPECT_EQ(seenWhileStarting, "Starting\u2026");
    ASSERT_NE(screen->stepsPanel(), nullptr);
    QStringList texts;
    for (const auto* label : screen->stepsPanel()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Imported into 3 sessions")) << texts.join('|').toStdString();
    QStringList actions;
    for (const auto* button : screen->stepsPanel()->findChildren<TarvoTextButton*>())
        actions << button->text();
    EXPECT_EQ(actions, (QStringList{"Start new", "Go to Pro Tools"}));

    std::optional<int> result;
    QObject::connect(screen, &PtxSplitterScreen::finished, [&](int r) { result = r; });
    // The first button is "Start new", as the list above confirms. It both closes the page with 0
    // and calls the back-to-home hook once.
    screen->stepsPanel()->findChildren<TarvoTextButton*>().front()->click();
    pump();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(backToHome, 1);
}

} // namespace
} // namespace mirelo
