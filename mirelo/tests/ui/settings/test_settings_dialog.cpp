// The settings dialog over the application's real settings notifiers and files: the draft,
// Save and Cancel, the preset bar (presets, the " *" mark, the save dialog, settings files)
// the re-sorting of the shown project on Save, and the first-run page that its sidebar opens.
#include "recording_backend.h"
#include "settings_ui_support.h"
#include "test_support.h"

#include "core/support/json_fields.h"
#include "io/settings/settings_file.h"
#include "io/settings/settings_transfer.h"
#include "services/protools/pt_session_watch_notifier.h"
#include "ui/app/app_context.h"
#include "ui/app/window_profile.h"
#include "ui/onboarding/onboarding_web_view.h"
#include "ui/settings/export_categories_editor.h"
#include "ui/settings/import_page.h"
#include "ui/settings/preset_bar.h"
#include "ui/settings/settings_rows.h"

#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>

#include <QTest>
#include <map>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::ProjectBuilder;
using testing_support::SettingsScreenTest;

// Tests here follow one path: settings are stored, a dialog opens with its own draft of them, the
// draft is edited, and the dialog is closed by Save or one of the ways to cancel. Each result is
// then read back from the notifiers behind the dialog, which tells what was stored from what was
// only drafted. settle() comes before the stored values are used, because they are read from disk
// after a start, and flush() comes between closing a dialog and checking what it left behind.
// restart() repeats the start over the same files, so state carries over between the cases of one
// test.
class SettingsDialogTest : public SettingsScreenTest {
protected:
    // Ticks a checkbox of the import page as the user does.
    static void tick(SettingsDialog& dialog, const QString& label) {
        // The search below covers only the content of the current page, so the import page has to
        // be selected first. It stays selected afterwards.
        dialog.selectPage(SettingsPage::import);
        for (auto* row : dialog.pageContent()->findChildren<CheckboxRow*>()) {
            if (row->label() == label) {
                // A click toggles the box and does not set it to a fixed state. Ticking the same
                // row twice brings the draft's value back, which the settings file test uses.
                row->checkbox().click();
                return;
            }
        }
        // This failure is not fatal: the test goes on with an unedited draft, so later
        // expectations may fail as well.
        ADD_FAILURE() << "no row " << label.toStdString();
    }
    // Looked up through `settings` on each call, so tests do not hold on to a notifier across
    // restart().
    ImportSettingsNotifier& stored() { return settings->importSettings(); }
};

TEST_F(SettingsDialogTest, TheSidebarSelectsEachPageAndOnboardingOpensOverTheApplication) {
    settle();
    int onboardingOpened = 0;
    auto made = partners();
    // A counter takes the place of the real first-run page, so the test can check that the sidebar
    // asks for it exactly once.
    made.openOnboarding = [&] { ++onboardingOpened; };
    auto* dialog = showImportSettingsDialog(*window, std::move(made), true);
    QStringList labels;
    std::map<QString, QAbstractButton*> items;
    for (auto* button : dialog->panel().findChildren<QAbstractButton*>()) {
        // Buttons are matched by text, and only the first one with a given label is kept. `labels`
        // grows in the order in which the panel's buttons are found, so the comparison below
        // checks order as well as presence.
        for (const auto& entry : sidebarEntries())
            if (button->text() == entry.label && !items.count(entry.label)) {
                items[entry.label] = button;
                labels.append(entry.label);
            }
    }
    EXPECT_EQ(labels, (QStringList{"Categories and template", "Import AAF options", "Audio device",
                                   "Shortcuts", "Manual", "Onboarding", "Report issue",
                                   "Feature request"}));
    // An entry without a page must leave the current page alone. value_or(before) covers both
    // kinds: the entry's own page where there is one, otherwise the page shown before the click.
    for (const auto& entry : sidebarEntries()) {
        SCOPED_TRACE(entry.label.toStdString());
        const SettingsPage before = dialog->page();
        items[entry.label]->click();
        EXPECT_EQ(dialog->page(), entry.page.value_or(before));
    }
    EXPECT_EQ(onboardingOpened, 1);
    dialog->selectPage(SettingsPage::exportCategories);
    EXPECT_NE(qobject_cast<ExportCategoriesEditor*>(dialog->pageContent()), nullptr);
}

TEST_F(SettingsDialogTest, SaveStoresTheDraftForTheNextStartAndCancelOrAClickOutsideDropIt) {
    struct Case {
        const char* label;
        std::function<void(SettingsDialog&)> close;
        bool kept;
    };
    // Each way of closing gets its own pass. The mouse click goes to the dialog widget itself at
    // its corner (4, 4), which lies outside the panel, and Escape is sent as a key press to the
    // dialog.
    const std::vector<Case> cases = {
        {"Save", [](SettingsDialog& d) { d.submitAndClose(); }, true},
        {"Cancel", [](SettingsDialog& d) { d.cancel(); }, false},
        {"click outside",
         [](SettingsDialog& d) { QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(4, 4)); }, false},
        {"Escape", [](SettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        restart();
        settle();
        // Read anew in each pass because the Save case changes the stored value. It starts at true
        // and Save leaves false, so the Cancel case starts from false, drafts true and must end at
        // false.
        const bool before = stored().value().showVideoTracks;
        // The QPointer turns null when the dialog is destroyed, which is how the test sees that
        // closing removes it and does not merely hide it.
        QPointer<SettingsDialog> dialog = open();
        tick(*dialog, QStringLiteral("Show videos in visualizer"));
        EXPECT_EQ(dialog->draft().showVideoTracks, !before);
        EXPECT_EQ(stored().value().showVideoTracks, before) << "only Save stores";
        c.close(*dialog);
        flush();
        EXPECT_TRUE(dialog.isNull()) << "the dialog is gone";
        const bool expected = c.kept ? !before : before;
        EXPECT_EQ(stored().value().showVideoTracks, expected);
        // The value checked before this could still come from memory. After the restart it has to
        // come from the settings file.
        restart();
        settle();
        EXPECT_EQ(stored().value().showVideoTracks, expected) << "after a restart";
    }
}

TEST_F(SettingsDialogTest, OpensWithEveryCategoryCollapsedAndSaveStoresTheExpansionAsLeft) {
    settle();
    ImportSettings expanded = stored().value();
    // Speech is stored as expanded on purpose. The draft must still open with nothing expanded, so
    // a Save without further changes would store it as collapsed.
    expanded.categorySettings.macroExpanded.set(Category::speech, true);
    ASSERT_TRUE(stored().update(expanded, std::nullopt));

    auto* dialog = open();
    EXPECT_TRUE(dialog->draft().categorySettings.macroExpanded.empty());
    // changeDraft() takes a whole ImportSettings, so the edit is made on a copy of the current
    // draft to keep its other fields.
    ImportSettings next = dialog->draft();
    next.categorySettings.macroExpanded.set(Category::music, true);
    dialog->changeDraft(next);
    dialog->submitAndClose();
    flush();
    const auto& saved = stored().value().categorySettings;
    EXPECT_TRUE(saved.isMacroExpanded(Category::music));
    // Save replaces the stored expansion with the draft's and does not merge the two: speech was
    // expanded on disk, was not expanded in the draft, and ends up collapsed.
    EXPECT_FALSE(saved.isMacroExpanded(Category::speech));
}

TEST_F(SettingsDialogTest, AnUneditedDraftFollowsSettingsThatFinishLoadingAfterOpening) {
    // The two passes differ only in whether the user edits the draft before the file has been
    // read.
    for (const bool editedFirst : {false, true}) {
        SCOPED_TRACE(editedFirst ? "edited first" : "unedited");
        settle();
        ImportSettings onDisk = ImportSettings{};
        // The built-in value is true, so false in the draft can only have come from the file.
        onDisk.chainToNextMinute = false;
        ASSERT_TRUE(stored().update(onDisk, QStringLiteral("Stored preset")));
        restart(); // the file is read on the next turn, after the dialog has opened
        auto* dialog = open();
        EXPECT_TRUE(dialog->draft().chainToNextMinute) << "the built-in value until the read";
        if (editedFirst)
            tick(*dialog, QStringLiteral("Create a backup copy of the original AAF"));
        settle();
        // Unedited, the draft takes false from the file. Edited first, it keeps the built-in true,
        // although the edit touched only the backup option: one edit stops the whole draft from
        // following.
        EXPECT_EQ(dialog->draft().chainToNextMinute, editedFirst);
        // The preset name follows the same rule as the settings, so an edited draft does not take
        // on the name of a preset it was not loaded from.
        EXPECT_EQ(dialog->activePresetName().has_value(), !editedFirst);
        EXPECT_EQ(dialog->presetBar().buttonText(),
                  editedFirst ? QStringLiteral("Presets") : QStringLiteral("Stored preset"));
        dialog->cancel();
        flush();
    }
}

TEST_F(SettingsDialogTest, ApplyingAPresetMarksLaterEditsAndStoresItsNameAtOnce) {
    settle();
    ImportSettings loud;
    // Differs from the built-in true, so the draft shows whether the preset was applied.
    loud.showVideoTracks = false;
    ASSERT_TRUE(settings->settingsPresets().savePreset(QStringLiteral("Loud"), loud, std::nullopt));

    auto* dialog = open();
    EXPECT_EQ(dialog->presetBar().buttonText(), QStringLiteral("Presets"));
    // Applying has two effects at different times: the preset's name goes to the store
    // immediately, while its settings only enter the draft.
    dialog->presetBar().applyPreset(settings->settingsPresets().value().front());
    EXPECT_FALSE(dialog->draft().showVideoTracks);
    EXPECT_EQ(dialog->presetBar().buttonText(), QStringLiteral("Loud"));
    EXPECT_EQ(stored().activePresetName(), QStringLiteral("Loud")) << "stored at once";
    EXPECT_TRUE(stored().value().showVideoTracks) << "the settings wait for Save";

    // Turns the minute option from true to false, away from the preset, which adds the mark to the
    // name on the button.
    tick(*dialog, QStringLiteral("Start each AAF at the next minute"));
    EXPECT_EQ(dialog->presetBar().buttonText(), QStringLiteral("Loud *"));
    dialog->submitAndClose();
    flush();
    EXPECT_FALSE(stored().value().showVideoTracks);
    EXPECT_FALSE(stored().value().chainToNextMinute);

    // The stored settings still differ from the preset in the minute option, yet no mark is shown.
    // It stands for edits since the last apply or save, not for a comparison with the preset.
    dialog = open();
    EXPECT_EQ(dialog->presetBar().buttonText(), QStringLiteral("Loud")) << "Save cleared the mark";
    // The preset brings the minute option back to true in the draft. Cancel drops that, so the
    // stored value stays false, but the name that was stored on applying remains.
    dialog->presetBar().applyPreset(settings->settingsPresets().value().front());
    dialog->cancel();
    flush();
    EXPECT_FALSE(stored().value().chainToNextMinute) << "Cancel kept the stored settings";
    EXPECT_EQ(stored().activePresetName(), QStringLiteral("Loud"));
}

// A preset from the presets file and a settings file carry no sub-category settings: applying
// either keeps the draft's, all the way into the stored settings.
TEST_F(SettingsDialogTest, AppliedSettingsWithoutSubCategorySettingsKeepTheDraftsThroughSave) {
    struct Case {
        const char* label;
        std::function<void(SettingsDialog&)> apply;
    };
    // The first case asserts that the preset really lacks the sub-category fields. Without that,
    // the test could pass with a preset that simply carried them.
    const std::vector<Case> cases = {
        {"preset read from its file",
         [this](SettingsDialog& d) {
             const auto& presets = settings->settingsPresets().value();
             ASSERT_EQ(presets.size(), 1u);
             ASSERT_EQ(presets.front().subCategoryFields, SubCategoryFields::absent);
             d.presetBar().applyPreset(presets.front());
         }},
        {"settings file",
         [this](SettingsDialog& d) {
             fileDialogs.nextOpen = home.filePath(QStringLiteral("shared.mirel"));
             d.presetBar().importFromFile();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        restart();
        settle();
        ImportSettings mine;
        // These values differ from the defaults, so they would be lost if applying replaced the
        // draft's sub-category settings along with the rest.
        mine.categorySettings.subEnabled.set(QStringLiteral("fx-ambience"), false);
        mine.categorySettings.subCustomNames.set(QStringLiteral("dx-dialogue"),
                                                 QStringLiteral("Lines"));
        ASSERT_TRUE(stored().update(mine, std::nullopt));
        ImportSettings shared;
        // The one visible change in the shared settings. It shows later that the preset or file
        // was applied at all, and not ignored.
        shared.createBackup = true;
        ASSERT_TRUE(
            settings->settingsPresets().savePreset(QStringLiteral("Shared"), shared, std::nullopt));
        ASSERT_TRUE(writeSettingsFile(home.filePath(QStringLiteral("shared.mirel")),
                                      compactJson(settingsFileJson(shared, {}))));
        // The restart makes the preset come from its file and not from the copy just saved in
        // memory, and the dialog then opens on the stored sub-category settings.
        restart();
        settle();

        auto* dialog = open();
        c.apply(*dialog);
        EXPECT_TRUE(dialog->draft().createBackup);
        dialog->submitAndClose();
        flush();
        const auto& saved = stored().value();
        EXPECT_TRUE(saved.createBackup);
        EXPECT_EQ(saved.categorySettings.subEnabled, mine.categorySettings.subEnabled);
        EXPECT_EQ(saved.categorySettings.subCustomNames, mine.categorySettings.subCustomNames);
        // Presets outlive a restart, so this one is removed to let the next case save the same
        // name into an empty list.
        ASSERT_TRUE(settings->settingsPresets().deletePreset(QStringLiteral("Shared")));
    }
}

TEST_F(SettingsDialogTest, SavingAPresetTrimsTheNameKeepsFortyCharactersAndIgnoresBlanks) {
    struct Case {
        const char* label;
        QString typed;
        std::optional<QString> saved;
    };
    // An empty `saved` means that the name is refused. The second case types 45 letters and
    // expects the first 40 to be kept.
    const std::vector<Case> cases = {
        {"trimmed", QStringLiteral("  Night mix  "), QStringLiteral("Night mix")},
        {"forty at most", QString(45, u'n'), QString(40, u'n')},
        {"only spaces", QStringLiteral("    "), std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    settle();
    // Gives the preset one export category to carry, which is checked after saving.
    ASSERT_TRUE(settings->exportSetup().setAllCategories({ExportCategory::create("Dialog")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto* dialog = open();
        // Leaves the draft modified and different from the stored settings. A refused name must
        // keep it modified, while a saved preset must hold this draft and clear the mark.
        tick(*dialog, QStringLiteral("Show videos in visualizer"));
        // Taken in each pass because the presets of earlier cases remain: the two refused names
        // start with two presets already saved.
        const auto presetsBefore = settings->settingsPresets().value().size();
        const auto activeBefore = dialog->activePresetName();
        QPointer<SavePresetDialog> save = dialog->presetBar().showSaveDialog();
        QTest::keyClicks(&save->nameField(), c.typed);
        QTest::keyClick(&save->nameField(), Qt::Key_Return);
        flush();
        if (!c.saved) {
            ASSERT_FALSE(save.isNull());
            EXPECT_TRUE(save->isVisible()) << "the save dialog stays open";
            EXPECT_EQ(settings->settingsPresets().value().size(), presetsBefore);
            EXPECT_EQ(dialog->activePresetName(), activeBefore);
            EXPECT_TRUE(dialog->isModified());
            // The refused save dialog is still open, so it is closed before the settings dialog
            // below it is cancelled.
            save->reject();
        } else {
            EXPECT_TRUE(save.isNull() || !save->isVisible());
            const auto& presets = settings->settingsPresets().value();
            ASSERT_FALSE(presets.empty());
            // New presets are added at the end, so the last one is the one just saved.
            const SettingsPreset& made = presets.back();
            EXPECT_EQ(made.name, *c.saved);
            EXPECT_EQ(made.settings, dialog->draft());
            ASSERT_TRUE(made.exportCategories);
            EXPECT_EQ(made.exportCategories->size(), 1u);
            EXPECT_EQ(dialog->activePresetName(), c.saved);
            EXPECT_EQ(dialog->presetBar().buttonText(), *c.saved) << "no mark after saving";
        }
        dialog->cancel();
        flush();
    }
}

TEST_F(SettingsDialogTest, DeletingThePresetInUseClearsItsNameAndLeavesTheDraft) {
    settle();
    ImportSettings a;
    a.createBackup = true;
    ASSERT_TRUE(settings->settingsPresets().savePreset(QStringLiteral("A"), a, std::nullopt));
    ASSERT_TRUE(settings->settingsPresets().savePreset(QStringLiteral("B"), {}, std::nullopt));
    auto* dialog = open();
    dialog->presetBar().applyPreset(settings->settingsPresets().value().front());
    tick(*dialog, QStringLiteral("Show videos in visualizer"));
    // Holds the preset's settings plus one edit. Deleting the preset must not undo either.
    const ImportSettings draft = dialog->draft();

    // Deleting a preset that is not in use changes neither the active name nor the mark.
    dialog->presetBar().deletePreset(QStringLiteral("B"));
    EXPECT_EQ(dialog->activePresetName(), QStringLiteral("A"));
    EXPECT_EQ(dialog->presetBar().buttonText(), QStringLiteral("A *"));

    // Deleting the preset in use clears the name in the dialog and in the store at once, without
    // waiting for Save.
    dialog->presetBar().deletePreset(QStringLiteral("A"));
    EXPECT_TRUE(settings->settingsPresets().value().empty());
    EXPECT_EQ(dialog->activePresetName(), std::nullopt);
    EXPECT_EQ(stored().activePresetName(), std::nullopt);
    EXPECT_EQ(dialog->draft(), draft);
    EXPECT_EQ(dialog->presetBar().buttonText(), QStringLiteral("Presets"));
}

TEST_F(SettingsDialogTest, ExportsTheDraftToASettingsFileAndImportsOneThroughTheInjectedPaths) {
    settle();
    ASSERT_TRUE(settings->exportSetup().setAllCategories({ExportCategory::create("Dialog")}));
    auto* dialog = open();
    tick(*dialog, QStringLiteral("Start each AAF at the next minute"));
    const ImportSettings exported = dialog->draft();
    // The ending is added unless the chosen name already has it in lower case, so "y.MIREL"
    // becomes "y.MIREL.mirel".
    const struct {
        QString chosen;
        QString written;
    } exports[] = {{QStringLiteral("x"), QStringLiteral("x.mirel")},
                   {QStringLiteral("y.MIREL"), QStringLiteral("y.MIREL.mirel")}};
    for (const auto& e : exports) {
        fileDialogs.nextSave = home.filePath(e.chosen);
        dialog->presetBar().exportToFile();
        EXPECT_TRUE(QFile::exists(home.filePath(e.written))) << e.written.toStdString();
    }
    EXPECT_EQ(fileDialogs.titles.front(), QStringLiteral("Export settings"));

    // Elsewhere things change; importing the file brings the settings and categories back.
    ASSERT_TRUE(settings->exportSetup().setAllCategories({}));
    // The second click sets the minute option back to true, so the exported false can only return
    // through the import.
    tick(*dialog, QStringLiteral("Start each AAF at the next minute"));
    // Applying a preset gives the dialog an active name, which the import then has to clear.
    ASSERT_TRUE(settings->settingsPresets().savePreset(QStringLiteral("P"), {}, std::nullopt));
    dialog->presetBar().applyPreset(settings->settingsPresets().value().front());
    fileDialogs.nextOpen = home.filePath(QStringLiteral("x.mirel"));
    dialog->presetBar().importFromFile();
    EXPECT_EQ(dialog->draft().chainToNextMinute, exported.chainToNextMinute);
    EXPECT_EQ(dialog->activePresetName(), std::nullopt) << "a file applies without a name";
    ASSERT_EQ(settings->exportSetup().value().categories.size(), 1u);
    EXPECT_EQ(settings->exportSetup().value().categories.front().name, QStringLiteral("Dialog"));

    // A cancelled pick and an unreadable file change nothing.
    const ImportSettings before = dialog->draft();
    // No path is set before this call, which stands for a pick that the user cancels.
    dialog->presetBar().importFromFile();
    write(QStringLiteral("broken.mirel"), "{\"colorStyle\": 7}");
    fileDialogs.nextOpen = path(QStringLiteral("broken.mirel"));
    dialog->presetBar().importFromFile();
    EXPECT_EQ(dialog->draft(), before);
}

TEST_F(SettingsDialogTest, SaveReSortsTheShownProjectWithoutAnUndoStepKeepingPreservedBlocks) {
    struct Case {
        const char* label;
        std::optional<MultiAafImportMode> mode;
        QStringList order;
    };
    // Tracks are built as A speech, A music, B speech, B music. With music first, a single or
    // consolidated project is sorted as a whole, while a preserved one is sorted inside A's block
    // and then inside B's.
    const std::vector<Case> cases = {
        {"single AAF", std::nullopt, {"A music", "B music", "A speech", "B speech"}},
        {"consolidated",
         MultiAafImportMode::consolidated,
         {"A music", "B music", "A speech", "B speech"}},
        {"preserved",
         MultiAafImportMode::preserved,
         {"A music", "A speech", "B music", "B speech"}},
    };
    settle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProjectBuilder builder;
        MultiAafManifest made;
        made.entries = {MultiAafManifestEntry{}, MultiAafManifestEntry{}};
        for (const auto& [name, category, entry] : {std::tuple{"A speech", Category::speech, 0},
                                                    {"A music", Category::music, 0},
                                                    {"B speech", Category::speech, 1},
                                                    {"B music", Category::music, 1}}) {
            auto clip = builder.clip(QString::fromLatin1(name) + " clip");
            builder.track(QString::fromLatin1(name), category, {{clip, 0}});
            // Links the clip to its source file's entry, 0 for A and 1 for B, which tells the
            // preserved case where each block begins and ends.
            made.entries[entry].trackOfClip.insert(clip->id(), QString::fromLatin1(name));
        }
        projects->project.update(LoadResult<Project>{builder.build(), std::nullopt});
        if (c.mode) {
            made.importMode = *c.mode;
            manifest.set(made);
        } else {
            // A manifest marks a project made from several files, so the single-file case must run
            // without one.
            manifest.clear();
        }
        // Taken after the project is loaded, so the comparison covers only what Save does.
        const size_t undoSteps = projects->project.undoDepth();

        auto* dialog = open();
        // The first case stores this order, so in the later ones the dialog already opens with it.
        // Save must still sort the newly loaded tracks.
        ImportSettings musicFirst = dialog->draft();
        musicFirst.categorySettings.order = {Category::music, Category::speech, Category::sfx,
                                             Category::unknown, Category::others};
        dialog->changeDraft(musicFirst);
        dialog->submitAndClose();
        flush();
        QStringList names;
        for (const auto& track : projects->project.project()->tracks())
            names.append(track.name());
        EXPECT_EQ(names, c.order);
        EXPECT_EQ(projects->project.undoDepth(), undoSteps) << "no undo step";
    }
}

TEST_F(SettingsDialogTest, SaveWithoutAProjectStoresTheSettingsAndCloses) {
    settle();
    QPointer<SettingsDialog> dialog = open();
    tick(*dialog, QStringLiteral("Show videos in visualizer"));
    dialog->submitAndClose();
    flush();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_FALSE(stored().value().showVideoTracks);
    EXPECT_EQ(projects->project.project(), nullptr);
}

// A poll clock that never ticks: the session watch of the context stays still.
class StillClock final : public PollClock {
public:
    // The callback is dropped and so never runs, which means no poll can be triggered through this
    // clock.
    void start(Tick) override {}
};

// The application's context over the support folder, with Pro Tools out of reach and its
// session watch still.
AppPartners stillApplicationPartners() {
    AppPartners made;
    made.proTools = testing_support::unreachableProTools();
    // A factory and not a finished object, because the watch needs the service that is handed to
    // it.
    made.sessionWatch = [](PstlService& service) {
        PtSessionWatchNotifier::Options options;
        options.clock = std::make_unique<StillClock>();
        options.log = [](std::string_view) {};
        // The options own the clock through a unique_ptr, so they can only be moved into the
        // watch.
        return std::make_unique<PtSessionWatchNotifier>(service, std::move(options));
    };
    return made;
}

// The flows' settings button opens the dialog over the application's context.
TEST_F(SettingsDialogTest, TheSettingsButtonOpensTheDialogOverTheApplicationContext) {
    // This context has its own settings over the support folder, so the result is read from
    // context.settings() and not from stored().
    AppContext context(support, stillApplicationPartners(), recorder());
    settle();
    for (const bool isFromAAF : {true, false}) {
        SettingsBarButton button(isFromAAF, settingsDialogOpener(context), window.get());
        window->show();
        button.click();
        // Searches the whole window, so the dialog of the first pass must be gone by now. The
        // flush() at the end of each pass comes before this search.
        auto* dialog = window->findChild<SettingsDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->isFromAAF(), isFromAAF);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->page(), SettingsPage::visualize);
        // The window is 1200 by 800 here: 90 % of 1200 is 1080 and 80 % of 800 is 640.
        EXPECT_EQ(dialog->panel().size(), QSize(1080, 640)) << "90 % by 80 % of the window";
        ImportSettings next = dialog->draft();
        // Each pass stores a value unlike the one before it: the built-in true becomes false in
        // the first pass and true again in the second.
        next.chainToNextMinute = !isFromAAF;
        dialog->changeDraft(next);
        dialog->submitAndClose();
        flush();
        EXPECT_EQ(context.settings().importSettings().value().chainToNextMinute, !isFromAAF);
    }
}

// "Onboarding" in the sidebar opens the application's first-run page over the whole window, the
// dialog included; skipped, it is marked done and leaves the window at the size it gave it.
TEST_F(SettingsDialogTest, TheOnboardingEntryOpensTheFirstRunPageOverTheWindow) {
    AppPartners made = stillApplicationPartners();
    auto backend = std::make_unique<testing_support::RecordingBackend>();
    // The page's address comes from a backend table row named "onboarding", so the row is filled
    // in before the backend is handed to the context.
    backend->tableRows = QList<Json>{
        {{"name", "onboarding"}, {"content", {{"url", "https://welcome.tarvo.example/start"}}}}};
    made.backend = std::move(backend);
    AppContext context(support, std::move(made), recorder());
    settle();
    OnboardingWebView::useSupportFolder(support);
    // The support folder is set through a static function and would outlast this test. The guard
    // resets it even when a failed ASSERT leaves early.
    const auto forget = qScopeGuard([] { OnboardingWebView::useSupportFolder(QString()); });
    SettingsBarButton button(true, settingsDialogOpener(context), window.get());
    window->show();
    button.click();
    auto* dialog = window->findChild<SettingsDialog*>();
    ASSERT_NE(dialog, nullptr);
    QAbstractButton* entry = nullptr;
    for (auto* item : dialog->panel().findChildren<QAbstractButton*>())
        if (item->text() == QLatin1String("Onboarding"))
            entry = item;
    ASSERT_NE(entry, nullptr);
    entry->click();

    // The page is looked up under the window, where it is a sibling of the dialog and can cover it
    // completely.
    QPointer<OnboardingWebView> page = window->findChild<OnboardingWebView*>();
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), window->rect());
    // Qt stacks sibling widgets in the order of their parent's child list, so a later index means
    // that the page is drawn on top.
    EXPECT_GT(window->children().indexOf(page), window->children().indexOf(dialog))
        << "the page lies over the dialog";
    EXPECT_EQ(window->size(), windowSizing(WindowProfile::full).size);
    testing_support::saveForReview(*window, QStringLiteral("settings-onboarding-over-dialog"));

    OnboardingWebView::dismiss(); // the page's skip link
    // The page does not have to vanish within the dismiss call, so the test runs the event loop
    // for up to five seconds until it is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isNull(); }, 5000));
    EXPECT_EQ(window->size(), windowSizing(WindowProfile::full).size);
    // The flag file is the lasting record that the first-run page is done.
    EXPECT_TRUE(QFile::exists(OnboardingWebView::flagFile()));
    EXPECT_EQ(dialog->page(), SettingsPage::visualize) << "the entry selects no page";
    EXPECT_TRUE(dialog->isVisible());
    testing_support::saveForReview(*window, QStringLiteral("settings-onboarding-skipped"));
}

} // namespace
} // namespace mirelo
