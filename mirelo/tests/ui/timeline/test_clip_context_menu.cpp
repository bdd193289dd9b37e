// The clip context menu on the timeline screen with the real notifiers and a recorder in place
// of the file reveal, offscreen: its entries and their enabled states, the move submenu, "Create
// new" and "Open in Finder"; and menu moves on a real AAF's project that undo to the project as
// it was.
#include "project_sketch.h"
#include "sample_spans.h"
#include "timeline_screen_support.h"

#include "services/host/file_reveal.h"
#include "ui/timeline/clip_context_menu.h"
#include "ui/timeline/timeline_menu.h"
#include "ui/timeline/track_dialogs.h"
#include "ui/timeline/track_header_menu.h"
#include "ui/timeline/track_row.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "project_invariants.h"
#include "real_project_edits.h"
#include "screenshots.h"

namespace mirelo {
namespace {

using testing_support::second;
using testing_support::settle;

// Appends each path to a list it does not own. The list must outlive the recorder, which lets a
// test read the paths after the recorder itself has been handed to the application.
class RecordingReveal final : public FileReveal {
public:
    explicit RecordingReveal(QStringList& paths) : paths_(paths) {}
    void reveal(const QString& path) override { paths_.append(path); }

private:
    QStringList& paths_;
};

// Equality lets whole menus be compared as vectors in one expectation, and PrintTo is what
// GoogleTest calls to show an entry in a failure, so a wrong enabled state reads as "Undo
// (dimmed)".
struct Entry {
    QString text;
    bool enabled;
    friend bool operator==(const Entry&, const Entry&) = default;
    friend void PrintTo(const Entry& e, std::ostream* out) {
        *out << e.text.toStdString() << (e.enabled ? "" : " (dimmed)");
    }
};

// Leaves separators out, so an index counts real entries: in the clip menu 2 is "Undo" and 3 is
// "Redo". The text comes from entryText, which gives the label without the tab and shortcut that
// the action's own text carries.
std::vector<Entry> entries(const QMenu& menu) {
    std::vector<Entry> result;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            result.push_back({TimelineMenu::entryText(*action), action->isEnabled()});
    return result;
}

// Returns the first action with that label, matched as in entries(). A miss records a failure
// without ending the test and gives null, so a caller that chains on the result counts on the
// entry being there.
QAction* find(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (TimelineMenu::entryText(*action) == text)
            return action;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

// dx: "one" 10–70 s, "two" 100–160 s; fx: "three" 200–230 s; music (two channels): "four";
// spare: empty.
class ClipContextMenuTest : public testing_support::TimelineScreenTest {
protected:
    // The recorder writes into the fixture's own list, which stays readable after ownership of the
    // recorder has moved into the partners.
    AppPartners partners() override {
        AppPartners partners = testing_support::quietPartners();
        partners.fileReveal = std::make_unique<RecordingReveal>(revealed);
        return partners;
    }
    // The sketch hands out the track and clip ids while it is being filled, so the tests can keep
    // them. The project is built from it last, once all clips are in.
    void SetUp() override {
        TimelineScreenTest::SetUp();
        dx = sketch.track({.name = "dx"});
        fx = sketch.track({.name = "fx", .category = Category::sfx});
        music = sketch.track({.name = "music", .channels = 2, .category = Category::music});
        spare = sketch.track({.name = "spare", .category = Category::sfx});
        one = sketch.clip(dx, "one", 10 * second, 60 * second);
        two = sketch.clip(dx, "two", 100 * second, 60 * second);
        three = sketch.clip(fx, "three", 200 * second, 30 * second);
        four = sketch.clip(music, "four", 300 * second, 30 * second, 2);
        open();
        load(sketch.build());
    }
    // Looks the row up by id among the displayed items. An index may have no track row, hence the
    // null check. Since a reference must be returned, a failed search is recorded and falls back
    // to the first row.
    TrackRow& row(const TrackId& id) {
        for (qsizetype i = 0; i < view().displayItems().size(); ++i)
            if (TrackRow* candidate = rows().trackRow(i); candidate && candidate->trackId() == id)
                return *candidate;
        ADD_FAILURE();
        return *rows().trackRow(0);
    }
    // Clicks at the middle of the row's height, at the x where the sample is drawn. For example,
    // at 0.001 pixels per sample and a scroll offset of 50, sample 120000 lands at 120 - 50 = 70.
    // The sample has to be in the visible part of the row.
    TimelineMenu& rightClick(const TrackId& track, Samples sample) {
        TrackRow& on = row(track);
        const QPoint point(
            int(std::lround(double(sample) * on.inputs().pixelsPerSample - on.scrollOffset())),
            on.height() / 2);
        QTest::mouseClick(&on, Qt::RightButton, {}, point);
        settle();
        // ASSERT_NE expands to a plain return, which does not compile in a function returning a
        // reference, so it sits in a void lambda.
        [&] { ASSERT_NE(view().clipMenu().menu(), nullptr); }();
        return *view().clipMenu().menu();
    }
    // Triggering an action from code does not close its menu as a click would, so the menu is
    // closed here. Settling afterwards lets the edit reach the view before the next check.
    void choose(QMenu& menu, QAction* action) {
        action->trigger();
        menu.close();
        settle();
    }
    ProjectNotifier& project() { return context->project().project; }
    // Reads the notifier's current project at each call, so the result reflects the latest edit or
    // undo. Names come in the track's stored order, which the tests expect to be by start time.
    QStringList clipsOn(const TrackId& id) {
        QStringList names;
        for (const PlacedClip& placed : project().project()->getTrackById(id)->clips())
            names.append(project().project()->getClip(placed.clipId)->clipName());
        return names;
    }

    QStringList revealed;
    testing_support::ProjectSketch sketch;
    TrackId dx, fx, music, spare;
    ClipId one, two, three, four;
};

TEST_F(ClipContextMenuTest, EntriesAndTheirStatesFollowTheProjectsHistory) {
    TimelineMenu* menu = &rightClick(dx, 120 * second);
    // Loading the project must not count as an edit: both history entries start out dimmed.
    EXPECT_EQ(entries(*menu), (std::vector<Entry>{{"Clip info", true},
                                                  {"Open in Finder", true},
                                                  {"Undo", false},
                                                  {"Redo", false},
                                                  {"Move to track", true}}));
    EXPECT_TRUE(find(*menu, "Undo")->text().endsWith(u"\t⌘Z"));
    EXPECT_TRUE(find(*menu, "Redo")->text().endsWith(u"\t⇧⌘Z"));
    const QMenu* move = find(*menu, "Move to track")->menu();
    ASSERT_NE(move, nullptr);
    // "dx" is missing because the clip is already there, and "music" because its two channels do
    // not match the clip's one.
    EXPECT_EQ(entries(*move),
              (std::vector<Entry>{{"fx", true}, {"spare", true}, {"Create new", true}}));
    choose(*menu, find(*menu, "Open in Finder"));
    EXPECT_EQ(revealed, (QStringList{"/audio/two.wav"}));

    // A move: one step, the clip selected on its new track; then "Undo" is offered and undoes it.
    menu = &rightClick(dx, 120 * second);
    choose(*menu, find(*find(*menu, "Move to track")->menu(), "fx"));
    // "two" starts at 100 s and "three" at 200 s, so the moved clip has to be inserted ahead of
    // the one already there.
    EXPECT_EQ(clipsOn(fx), (QStringList{"two", "three"}));
    // A reference holds track, clip and start: the track has changed while the start is still 100
    // s.
    EXPECT_EQ(context->visualizer().value().selectedClipRefs(),
              (ClipRefSet{{fx, two, 100 * second}}));
    // 210 s falls inside "three", a clip that was not moved: the history entries belong to the
    // project, not to the clip clicked.
    menu = &rightClick(fx, 210 * second);
    EXPECT_EQ(entries(*menu)[2], (Entry{"Undo", true}));
    EXPECT_EQ(entries(*menu)[3], (Entry{"Redo", false}));
    choose(*menu, find(*menu, "Undo"));
    EXPECT_EQ(clipsOn(dx), (QStringList{"one", "two"}));
    menu = &rightClick(dx, 30 * second);
    EXPECT_EQ(entries(*menu)[3], (Entry{"Redo", true}));

    // "Clip info" selects the clip, which brings up its panel.
    choose(*menu, find(*menu, "Clip info"));
    EXPECT_EQ(context->visualizer().value().selectedClipRefs(),
              (ClipRefSet{{dx, one, 10 * second}}));
    EXPECT_EQ(context->visualizer().value().selectedTrackId(), dx);
}

TEST_F(ClipContextMenuTest, AGroupCountsItsClipsAndCreateNewTakesTheClipsChannels) {
    // Two clips of a time selection: the title counts them.
    context->visualizer().setSelection(0, 200 * second, dx);
    // The selection from 0 to 200 s covers both clips of "dx", and the click at 120 s lands on one
    // of them, so the menu acts on the pair.
    TimelineMenu* menu = &rightClick(dx, 120 * second);
    EXPECT_EQ(entries(*menu).back(), (Entry{"Move 2 clips to track", true}));
    choose(*menu, find(*find(*menu, "Move 2 clips to track")->menu(), "fx"));
    EXPECT_EQ(clipsOn(fx), (QStringList{"one", "two", "three"}));
    // Moving two clips must be a single step, so that the one undo below brings both back to "dx".
    EXPECT_EQ(project().undoDepth(), 1u);
    project().undo();

    // A two-channel clip fits only the empty track; "Create new" makes one with its two
    // channels and moves it there.
    context->visualizer().clearSelection();
    menu = &rightClick(music, 310 * second);
    const QMenu* move = find(*menu, "Move to track")->menu();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(entries(*move), (std::vector<Entry>{{"spare", true}, {"Create new", true}}));
    choose(*menu, find(*move, "Create new"));
    // The dialog is modal but does not block the menu action, so control comes back here and the
    // test can type into it.
    auto* dialog = qobject_cast<AddTrackDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(&dialog->nameField(), "Stems");
    QTest::keyClick(&dialog->nameField(), Qt::Key_Return);
    settle();
    // The new track's id is not known in advance, so it is found by the name typed into the
    // dialog.
    const Track* created = nullptr;
    for (const Track& track : project().project()->tracks())
        if (track.name() == "Stems")
            created = &track;
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->channelCount(), 2);
    EXPECT_EQ(clipsOn(created->id()), (QStringList{"four"}));
    EXPECT_TRUE(clipsOn(music).isEmpty());
}

TEST_F(ClipContextMenuTest, Screenshot) {
    TimelineMenu& menu = rightClick(dx, 120 * second);
    QMenu* move = find(menu, "Move to track")->menu();
    // The submenu is opened by hand beside its entry, overlapping the parent by 4 pixels: a menu
    // 200 wide puts it 196 to the right of the menu's left edge.
    move->popup(menu.pos() +
                QPoint(menu.width() - 4, menu.actionGeometry(find(menu, "Move to track")).top()));
    settle();
    testing_support::saveWithPopupsForReview(view(), {&menu, move},
                                             QStringLiteral("timeline-clip-menu"));
    move->close();
    menu.close();
}

#if defined(WEAVER_EXE)
// A real AAF's project: a move through the clip menu and a delete and category change through
// the header menu each undo back to the project as it was.
class MenuEditsOnARealProject : public testing_support::RealProjectEdits {};

TEST_F(MenuEditsOnARealProject, EachEditUndoesToTheProjectAsItWas) {
    QStringList paths;
    RecordingReveal reveal(paths);
    // An empty track takes any clip, however few tracks the fixture has.
    notifier.addTrackInPosition(Track(QStringLiteral("Spare"), Category::sfx, MediaType::audio, 1),
                                notifier.project()->tracks().size());
    // Taken after the spare track is added, so that adding it is not counted among the steps
    // checked below.
    const size_t steps = notifier.undoDepth();
    // A copy, so the clip and path looked up later come from the project as it was before the
    // edits.
    const Project project = *notifier.project();
    // The first clip that some other track can take.
    std::optional<track_row::ClipMenuContent> content;
    for (const Track& track : project.tracks())
        for (const PlacedClip& placed : track.clips())
            if (!content) {
                // A clip without targets is passed over. Once one is found, the check above skips
                // the rest, which keeps the first match.
                auto candidate = track_row::singleClipMenu(track.id(), placed, project);
                if (!candidate.targets.isEmpty())
                    content = std::move(candidate);
            }
    ASSERT_TRUE(content) << "no clip of the fixture can move";

    ClipContextMenu menu({notifier, view, settings, reveal, window});
    const QString before = testing_support::fingerprint(notifier);
    menu.open(*content, QPoint(10, 10));
    ASSERT_NE(menu.menu(), nullptr);
    find(*menu.menu(), "Open in Finder")->trigger();
    EXPECT_EQ(paths, (QStringList{project.getClip(content->first.placed.clipId)->path()}));
    find(*find(*menu.menu(), "Move to track")->menu(), content->targets.front().name())->trigger();
    menu.close();
    // Without this check, an edit that did nothing would pass the undo comparison below.
    EXPECT_NE(testing_support::fingerprint(notifier), before);
    ASSERT_EQ(notifier.undoDepth(), steps + 1);
    notifier.undo();
    EXPECT_EQ(testing_support::fingerprint(notifier), before);
    // The fingerprint shows that the content came back; this also checks the notifier's own rules
    // after the undo.
    const QStringList broken = testing_support::checkNotifierInvariants(notifier);
    EXPECT_TRUE(broken.isEmpty()) << broken.join('\n').toStdString();

    // The header menu of the first track: a category it does not have (sorted after), and
    // delete.
    MultiAafManifestNotifier manifest;
    const HeaderMenuPartners header{notifier, view, settings, manifest, window};
    // Copied once and used for both edits. That works because each edit is undone before the next,
    // which brings the same track back.
    const Track first = notifier.project()->tracks().front();
    // Any category but the present one will do: a music track becomes sfx, and every other track
    // becomes music.
    const Category other = first.category() == Category::music ? Category::sfx : Category::music;
    // The submenu is searched by the display name from the same settings the menu is given, not by
    // a fixed text.
    const QString otherName = settings.value().categorySettings.getDisplayName(other);
    const struct {
        const char* label;
        std::function<void(TimelineMenu&)> choose;
    } edits[] = {
        {"category",
         [&](TimelineMenu& opened) {
             find(*find(opened, "Change category")->menu(), otherName)->trigger();
         }},
        {"delete", [&](TimelineMenu& opened) { find(opened, "Delete")->trigger(); }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.label);
        const QString unchanged = testing_support::fingerprint(notifier);
        const size_t depth = notifier.undoDepth();
        // Built anew for each edit and owned here. Its actions are triggered without the menu
        // being shown.
        std::unique_ptr<TimelineMenu> headerMenu(buildTrackHeaderMenu(header, first));
        e.choose(*headerMenu);
        EXPECT_NE(testing_support::fingerprint(notifier), unchanged);
        // Exactly one step must have been added, or the single undo below would not be enough to
        // restore the project.
        ASSERT_EQ(notifier.undoDepth(), depth + 1);
        notifier.undo();
        EXPECT_EQ(testing_support::fingerprint(notifier), unchanged);
    }
}
#endif

} // namespace
} // namespace mirelo
