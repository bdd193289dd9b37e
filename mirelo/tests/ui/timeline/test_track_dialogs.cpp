// The track dialogs over the real project notifier and its undo stack, offscreen: renaming a
// track or a folded stereo row, creating a track where the selection says, and the batch rename
// with its live preview.
#include "core/operations/track_headers.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "io/session_description_parser.h"
#include "ui/app/theme.h"
#include "ui/common/buttons.h"
#include "ui/timeline/track_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QLineEdit>
#include <QTest>

// After the application's headers: the test helpers bring names into the global scope.
#include "project_invariants.h"
#include "real_project_edits.h"
#include "screenshots.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace mirelo {
namespace {

// The ids are chosen by hand so that the case tables can name tracks directly. The defaults, mono
// speech, are what the Dialog_L and Dialog_R pair needs to fold into one row.
Track audio(const char* id, const char* name, Category category = Category::speech,
            int channels = 1) {
    return Track(name, category, MediaType::audio, channels, {.id = TrackId(id)});
}

// The dialogs work on real notifiers held by the fixture, without an application context. Tests
// check the result through names() and the undo depth.
class TrackDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        ImportSettings stereoSpeech;
        // With this on for speech, Dialog_L and Dialog_R appear as the single row "Dialog". Hits
        // is mono too, but belongs to another category and has no partner, so it stays a lone
        // track.
        stereoSpeech.categorySettings.monoToStereo.set(Category::speech, true);
        settings.setValue(stereoSpeech);
        Project project(
            {.tracks = {
                 audio("dl", "Dialog_L"), audio("dr", "Dialog_R"),
                 audio("mx", "Music", Category::music, 2), audio("fx", "Hits", Category::sfx),
                 Track("Picture", Category::video, MediaType::video, 0, {.id = TrackId("v")})}});
        // Loading the project is not an undoable edit: the tests expect a depth of 0 until a
        // dialog changes something.
        notifier.update({std::move(project), std::nullopt}, MovementLog::clear);
        // The window's width decides the dialogs' width: 900 gives 360, and the narrow window of
        // 500 further down gives 280.
        window.resize(900, 700);
        window.show();
    }
    TrackDialogPartners partners() {
        return {.project = notifier,
                .view = view,
                .settings = settings,
                .print = [this](const QString& line) { printed.append(line); }};
    }
    // Lists the project's tracks in order and unfolded, so both halves of a stereo row show up
    // separately.
    QStringList names() const {
        QStringList result;
        for (const Track& track : notifier.project()->tracks())
            result.append(track.name());
        return result;
    }
    // The first id becomes the primary selection and the others are toggled on. The list must not
    // be empty, because front() needs an element, and must not repeat an id, because a second
    // toggle would take it out again.
    void select(const QStringList& ids) {
        view.setSelectedTrackId(TrackId(ids.front()));
        for (qsizetype i = 1; i < ids.size(); ++i)
            view.toggleTrackSelection(TrackId(ids[i]));
    }
    static void flush() {
        QCoreApplication::processEvents();
        // processEvents() leaves deferred deletions pending when no event loop is running, so they
        // are delivered explicitly. Otherwise closed dialogs waiting for deletion would survive
        // into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order of these members matters: notifier is constructed from settings, and window,
    // declared last, is destroyed first, taking any dialogs it still owns with it while the
    // notifiers exist.
    ValueNotifier<ImportSettings> settings{ImportSettings{}};
    ProjectNotifier notifier{settings, [](const QString&) {}};
    VisualizerNotifier view;
    QStringList printed;
    QWidget window;
};

TEST_F(TrackDialogsTest, RenamingAFoldedRowKeepsBothSidesAndAnUnchangedNameIsNoEdit) {
    const struct {
        const char* label;
        QString row;
        QString shown; // what the header shows
        QString typed;
        // Chooses between Return in the field and a direct submitAndClose(), so that both ways of
        // submitting are covered.
        bool enter;
        QStringList names;
        // Undo steps expected: 0 where the name is unchanged or blank, and 1 for the folded row
        // although two tracks change.
        size_t steps;
    } cases[] = {
        {"untouched",
         "dl",
         "Dialog",
         "Dialog",
         false,
         {"Dialog_L", "Dialog_R", "Music", "Hits", "Picture"},
         0},
        {"empty",
         "dl",
         "Dialog",
         "   ",
         true,
         {"Dialog_L", "Dialog_R", "Music", "Hits", "Picture"},
         0},
        {"folded row",
         "dl",
         "Dialog",
         " Dx ",
         true,
         {"Dx_L", "Dx_R", "Music", "Hits", "Picture"},
         1},
        {"lone track",
         "fx",
         "Hits",
         "Impacts",
         false,
         {"Dialog_L", "Dialog_R", "Music", "Impacts", "Picture"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto* dialog = new RenameTrackDialog(c.shown, TrackId(c.row), partners(), window);
        dialog->open();
        EXPECT_EQ(dialog->width(), 360);
        EXPECT_EQ(dialog->field().placeholderText(), "Track name");
        // The typed text is trimmed before use: " Dx " becomes Dx, and each half keeps its own
        // side, giving Dx_L and Dx_R. Three blanks trim to nothing and count as no edit.
        dialog->field().setText(c.typed);
        if (c.enter)
            QTest::keyClick(&dialog->field(), Qt::Key_Return);
        else
            dialog->submitAndClose();
        flush();
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(notifier.undoDepth(), c.steps);
        // Brings the original names back, since every case's expected list starts from them.
        while (notifier.canUndo())
            notifier.undo();
    }
    QWidget narrow;
    narrow.resize(500, 400);
    RenameTrackDialog small("Hits", TrackId("fx"), partners(), narrow);
    EXPECT_EQ(small.width(), 280);
}

TEST_F(TrackDialogsTest, ANewTrackGoesUnderTheFirstSelectedTrack) {
    const struct {
        const char* label;
        QStringList selected;
        // Without a value the new track gets two channels; 1 makes it mono.
        std::optional<int> channels;
        // The index after insertion. Music is at 2, so the new track lands at 3. With Hits (3)
        // selected before Dialog_L (0) it lands at 4, because "first" follows the order of
        // selecting and not the order in the project.
        qsizetype position;
        int channelCount;
    } cases[] = {
        {"nothing selected: the end", {}, std::nullopt, 5, 2},
        {"under the selected track", {"mx"}, std::nullopt, 3, 2},
        {"under the first of several", {"fx", "dl"}, 1, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        view.clearProjectScopedSelection();
        if (!c.selected.isEmpty())
            select(c.selected);
        std::optional<Track> created;
        AddTrackDialog* dialog = showAddTrackDialog(window, partners(), c.channels,
                                                    [&](const Track& track) { created = track; });
        dialog->submitAndClose(); // empty: stays open
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(notifier.undoDepth(), 0u);
        // The text check below ties this index to "FX", which the created track must carry as
        // Category::sfx.
        dialog->categoryChoice().setCurrentIndex(2);
        EXPECT_EQ(dialog->categoryChoice().currentText(), "FX");
        QTest::keyClicks(&dialog->nameField(), "  Booms ");
        flush();
        testing_support::saveForReview(*dialog, QStringLiteral("timeline-create-track"));
        QTest::keyClick(&dialog->nameField(), Qt::Key_Return);
        flush();
        // Fatal, because created is dereferenced right after it.
        ASSERT_TRUE(created.has_value());
        // A reference into the current project, so every check on it comes before the undo().
        const Track& placed = notifier.project()->tracks().at(c.position);
        EXPECT_EQ(placed.id(), created->id());
        EXPECT_EQ(placed.name(), "Booms");
        EXPECT_EQ(placed.category(), Category::sfx);
        EXPECT_EQ(placed.channelCount(), c.channelCount);
        EXPECT_EQ(notifier.undoDepth(), 1u);
        // Returns to five tracks and a depth of 0, on which the next case's position and first
        // depth check depend.
        notifier.undo();
    }
}

TEST_F(TrackDialogsTest, TheBatchPreviewFollowsEveryChoice) {
    // The pressed row "dl" belongs to a selection of two audio rows, which is what makes the call
    // below open the batch dialog.
    view.setSelectedTrackId(TrackId("dl"));
    view.toggleTrackSelection(TrackId("mx"));
    QDialog* opened = openRenameDialogForTrack(window, "Dialog", TrackId("dl"), partners());
    EXPECT_TRUE(printed.contains("[Rename] selection=2 containsPressed=true"));
    auto* batch = qobject_cast<BatchRenameTracksDialog*>(opened);
    ASSERT_NE(batch, nullptr);
    EXPECT_FALSE(batch->canRename());
    EXPECT_EQ(batch->renameButton().variant(), TarvoButtonVariant::secondary);
    // Two entries, not three: the folded pair previews as one row under its shared name.
    EXPECT_EQ(batch->preview(), (QStringList{"Dialog", "Music"}));

    // The combo box's entries have to stand in the order of the enum's values, since the value is
    // used as the index.
    batch->method().setCurrentIndex(int(BatchRenameMode::format));
    // Finds a combo box by one of its entries. isVisibleTo() leaves out boxes hidden for the
    // current choices, so call it again after changing them. It returns null when nothing matches,
    // and the callers below use the result unchecked.
    const auto combo = [&](const char* label) {
        for (auto* box : batch->findChildren<QComboBox*>())
            if (box->isVisibleTo(batch) && box->findText(label) >= 0)
                return box;
        return static_cast<QComboBox*>(nullptr);
    };
    // The counter is padded to five digits and runs across the rows in order: 00001 for Dialog,
    // 00002 for Music.
    combo("Name and Counter")->setCurrentIndex(1);
    EXPECT_EQ(batch->preview(), (QStringList{"Dialog00001", "Music00002"}));
    flush();
    testing_support::saveForReview(*batch, QStringLiteral("timeline-batch-rename"));
    EXPECT_EQ(batch->renameButton().variant(), TarvoButtonVariant::primary);
    combo("Name and Index")->setCurrentIndex(0);
    // Puts the number in front, now unpadded and followed by a blank.
    combo("before name")->setCurrentIndex(1);
    EXPECT_EQ(batch->preview(), (QStringList{"1 Dialog", "2 Music"}));
    batch->fields()[1]->setText("x"); // start number that does not read: 1
    EXPECT_EQ(batch->preview(), (QStringList{"1 Dialog", "2 Music"}));
    batch->fields()[1]->setText("1");

    // After the switch, fields()[0] is the text to find and fields()[1] its replacement; in format
    // mode, index 1 was the start number.
    batch->method().setCurrentIndex(int(BatchRenameMode::replaceText));
    EXPECT_EQ(batch->preview(), (QStringList{"Dialog", "Music"}));
    // A name taken by a track outside the batch, in another case, previews with " 2".
    batch->fields()[0]->setText("Music");
    batch->fields()[1]->setText("hits");
    EXPECT_EQ(batch->preview(), (QStringList{"Dialog", "hits 2"}));
    // Each row's "i" becomes "I", so a change of letter case alone counts as a rename.
    batch->fields()[0]->setText("i");
    batch->fields()[1]->setText("I");
    EXPECT_EQ(batch->preview(), (QStringList{"DIalog", "MusIc"}));
    QTest::keyClick(batch->fields()[1], Qt::Key_Return);
    flush();
    // The folded row keeps its sides; one undo step for the whole batch.
    EXPECT_EQ(names(), (QStringList{"DIalog_L", "DIalog_R", "MusIc", "Hits", "Picture"}));
    EXPECT_EQ(notifier.undoDepth(), 1u);
    notifier.undo();
    EXPECT_EQ(names(), (QStringList{"Dialog_L", "Dialog_R", "Music", "Hits", "Picture"}));

    // Enter with nothing to change closes without an edit.
    auto* unchanged = qobject_cast<BatchRenameTracksDialog*>(
        openRenameDialogForTrack(window, "Dialog", TrackId("dl"), partners()));
    ASSERT_NE(unchanged, nullptr);
    QTest::keyClick(unchanged->fields()[0], Qt::Key_Return);
    flush();
    // The earlier batch was undone, so any step counted here would come from this Enter.
    EXPECT_EQ(notifier.undoDepth(), 0u);
}

TEST_F(TrackDialogsTest, TheChooserRenamesTheClickedRowUnlessSeveralAudioRowsAreSelected) {
    const struct {
        const char* label;
        QStringList selected;
        const char* clicked;
        // Batch needs two things: the clicked row is among the selected ones, and at least two
        // audio rows remain once pairs are folded and video is left out. {"fx", "v"} leaves one
        // row and {"dl", "dr"} folds into one, while {"dr", "fx"} makes two, the right half
        // standing for its pair.
        bool batch;
    } cases[] = {
        {"nothing selected", {}, "fx", false},
        {"one selected", {"fx"}, "fx", false},
        {"clicked outside the selection", {"mx", "fx"}, "dl", false},
        {"audio and video: one audio row", {"fx", "v"}, "fx", false},
        {"both halves of a pair: one row", {"dl", "dr"}, "dl", false},
        {"two audio rows", {"dr", "fx"}, "fx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        view.clearProjectScopedSelection();
        if (!c.selected.isEmpty())
            select(c.selected);
        QDialog* dialog = openRenameDialogForTrack(window, "x", TrackId(c.clicked), partners());
        EXPECT_EQ(qobject_cast<BatchRenameTracksDialog*>(dialog) != nullptr, c.batch);
        EXPECT_EQ(qobject_cast<RenameTrackDialog*>(dialog) != nullptr, !c.batch);
        // Closes without renaming, so all cases share the same project.
        dialog->reject();
        flush();
    }
}

#if defined(WEAVER_EXE)
// A real AAF's project: each rename, delete and category change made through the dialogs and
// the header's rules undoes back to the project as it was.
class TrackEditsOnARealProject : public testing_support::RealProjectEdits {};

TEST_F(TrackEditsOnARealProject, EachEditUndoesToTheProjectAsItWas) {
    // A copy from before any edit. Every edit is undone before the next, so its names and ids stay
    // valid throughout the loop.
    const QList<Track> tracks = notifier.project()->tracks();
    // The delete edit takes all[1], so two tracks are the minimum.
    ASSERT_GE(tracks.size(), 2);
    QList<TrackId> all;
    for (const Track& track : tracks)
        all.append(track.id());
    const TrackDialogPartners partners{.project = notifier, .view = view, .settings = settings};

    const struct {
        const char* label;
        std::function<void()> edit;
    } edits[] = {
        {"rename",
         [&] {
             // The dialog lives on the stack and is never opened; submitAndClose() applies the
             // edit all the same.
             RenameTrackDialog dialog(tracks[0].name(), tracks[0].id(), partners, window);
             dialog.field().setText(QStringLiteral("Renamed"));
             dialog.submitAndClose();
         }},
        {"batch rename",
         [&] {
             BatchRenameTracksDialog dialog(tracks, partners, window);
             dialog.method().setCurrentIndex(int(BatchRenameMode::format));
             dialog.fields()[0]->setText(QStringLiteral("Cue"));
             dialog.submitAndClose();
         }},
        {"delete", [&] { notifier.deleteTracks(headerMenuTargets(all[1], all, {}, tracks)); }},
        {"category",
         [&] {
             EXPECT_TRUE(
                 notifier.updateTracksCategory(categoryChangeIds(all, tracks), Category::music));
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.label);
        const QString before = testing_support::fingerprint(notifier);
        e.edit();
        // Without this check, an edit that did nothing would pass the comparison after the undo.
        EXPECT_NE(testing_support::fingerprint(notifier), before);
        // Exactly one step, so that the single undo() below takes back the whole edit, even when
        // it touched many tracks.
        ASSERT_EQ(notifier.undoDepth(), 1u);
        notifier.undo();
        EXPECT_EQ(testing_support::fingerprint(notifier), before);
        const QStringList broken = testing_support::checkNotifierInvariants(notifier);
        EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();
    }
}
#endif

} // namespace
} // namespace mirelo
