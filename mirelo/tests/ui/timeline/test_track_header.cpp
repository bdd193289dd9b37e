// The track header column of the timeline screen with the real notifiers, offscreen: the parts
// of a header and its strip colour, selection by clicks with Shift and Command, the solo and mute
// buttons, the header menu's texts and what its entries change, and screenshots of the column
// and of the menu.
#include "timeline_screen_support.h"

#include "services/playback/player_notifier.h"
#include "ui/timeline/key_mapping.h"
#include "ui/timeline/timeline_menu.h"
#include "ui/timeline/track_dialogs.h"
#include "ui/timeline/track_header_look.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>

#include "project_invariants.h"
#include "screenshots.h"

namespace mirelo {
namespace {

using testing_support::settle;
namespace header = track_header;

// Gives the entries in menu order without separators. The texts come from entryText() because a
// raw action text can end in a tab and a check mark, which would make a checked category differ
// from its plain name.
QStringList entryTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator())
            texts.append(TimelineMenu::entryText(*action));
    return texts;
}

// An entry chosen: its action, then the menu closes as a click on it closes it.
void choose(QMenu& menu, QAction* action) {
    // The action must not be null, and entry() returns null when it finds no match. Settling at
    // the end lets queued work finish before a test reads the project.
    action->trigger();
    menu.close();
    settle();
}

// Matches the whole text, so "Rename" does not find "Rename 3 Tracks…". A miss is recorded with
// ADD_FAILURE, since the ASSERT macros only work in functions returning void.
QAction* entry(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (TimelineMenu::entryText(*action) == text)
            return action;
    ADD_FAILURE() << "no entry " << text.toStdString();
    return nullptr;
}

TEST(TrackHeaderLook, PartsSitWhereTheHeaderPutsThem) {
    // The row starts at y = 8, not 0, so a part that ignored the rectangle's top would fail.
    const header::Parts audio = header::layout(QRectF(0, 8, 215, 68), false);
    EXPECT_EQ(audio.strip, QRectF(0, 8, 5, 68));
    EXPECT_EQ(audio.body, QRectF(5, 8, 210, 68));
    // Centred in the height: 8 + (68 - 20) / 2 = 32. The two buttons share this y.
    EXPECT_EQ(audio.indicator, QRectF(11, 32, 20, 20));
    // Runs from 6 after the indicator (31 + 6 = 37) to 6 before the solo button (166 - 6 = 160),
    // hence 123 wide.
    EXPECT_EQ(audio.nameBox, QRectF(37, 24, 123, 36)); // 68 - 32 high
    EXPECT_EQ(audio.solo, QRectF(166, 32, 20, 20));
    EXPECT_EQ(audio.mute, QRectF(189, 32, 20, 20));
    // A video header has no indicator and no buttons; its name box takes their room. A low row
    // keeps a name box 20 high.
    const header::Parts video = header::layout(QRectF(0, 0, 215, 34), true);
    EXPECT_TRUE(video.indicator.isEmpty());
    EXPECT_TRUE(video.solo.isEmpty());
    // 34 - 32 would leave only 2, so the minimum of 20 applies, centred at (34 - 20) / 2 = 7. The
    // left edge stays at 37 even without an indicator; the right edge, 37 + 172 = 209, is where
    // the mute button of an audio header ends.
    EXPECT_EQ(video.nameBox, QRectF(37, 7, 172, 20));

    // Points where parts meet or overlap matter most: x = 150 is inside the name box (37 to 160),
    // yet the chevron wins. At (200, 70) the point is below the mute button, which ends at y = 52,
    // but still on the body, which reaches 76.
    const struct {
        QPointF at;
        header::Spot spot;
    } spots[] = {{{2, 40}, header::Spot::none},       {{8, 40}, header::Spot::body},
                 {{20, 40}, header::Spot::indicator}, {{60, 40}, header::Spot::nameBox},
                 {{150, 40}, header::Spot::chevron},  {{170, 40}, header::Spot::solo},
                 {{200, 40}, header::Spot::mute},     {{200, 70}, header::Spot::body}};
    for (const auto& s : spots)
        EXPECT_EQ(header::spotAt(audio, s.at), s.spot) << s.at.x() << "," << s.at.y();
}

// Dialog_L and Dialog_R fold into one row (speech is a stereo category here); a 5.1 stem with
// a long name, a mono track and a video track.
class TrackHeaderTest : public testing_support::TimelineScreenTest {
protected:
    // Folding is switched on for speech before the screen opens and the project loads, so the rows
    // are built with the pair already joined. A failed ASSERT in here keeps the test body from
    // running.
    void SetUp() override {
        TimelineScreenTest::SetUp();
        ImportSettings settings = context->settings().importSettings().value();
        settings.categorySettings.monoToStereo.set(Category::speech, true);
        ASSERT_TRUE(context->settings().importSettings().update(settings, std::nullopt).ok());
        ProjectFields fields;
        fields.name = QStringLiteral("Headers");
        // Tracks get fixed ids so that tests can name them. Only the halves of a pair pass a
        // channel; the others leave it unset.
        const auto add = [&](const char* id, const char* name, Category category, int channels,
                             MediaType type = MediaType::audio,
                             std::optional<QString> channel = std::nullopt) {
            fields.tracks.append(Track(name, category, type, channels,
                                       {.id = TrackId(QString::fromUtf8(id)), .channel = channel}));
        };
        // The shared base name with _L and _R, plus the opposite channels, makes these two one
        // row, shown as "Dialog".
        add("dl", "Dialog_L", Category::speech, 1, MediaType::audio, "left");
        add("dr", "Dialog_R", Category::speech, 1, MediaType::audio, "right");
        add("mx", "Music", Category::music, 2);
        add("st", "Surround Stem Long", Category::sfx, 6);
        add("fx", "Hits", Category::sfx, 1);
        add("v", "Picture", Category::video, 0, MediaType::video);
        fields.durationSamples = 48000 * 60;
        open();
        load(Project(std::move(fields)));
        // Six tracks, five rows: dl and dr share one. The tests below rely on this fold.
        ASSERT_EQ(view().displayTracks().size(), 5);
    }
    // A point in rows() coordinates on the row of a track, at a height that hits the vertically
    // centred indicator and buttons. Items that are not tracks are skipped. Use "dl" for the
    // folded row. An unknown id fails the test and gives (0, 0).
    QPoint at(const char* id, double x) {
        for (qsizetype i = 0; i < view().displayItems().size(); ++i) {
            const auto* row = std::get_if<AafTrackItem>(&view().displayItems().at(i));
            if (row && row->track.id() == TrackId(QString::fromUtf8(id)))
                return QPoint(int(x), int(rows().itemTop(i) + timeline::rowGap +
                                          rows().itemHeight(i) / 2 - 4));
        }
        ADD_FAILURE() << id;
        return {};
    }
    // The default x = 80 lies in the name box of audio and video headers alike, clear of the
    // indicator (up to 31) and the buttons (from 166).
    void click(const char* id, Qt::KeyboardModifiers keys = {}, double x = 80) {
        QTest::mouseClick(&rows(), Qt::LeftButton, keys, at(id, x));
        settle();
    }
    // The order counts in comparisons: a range clicked from Hits back up to Music is expected as
    // mx, st, fx, the project's order and not that of the clicks.
    QStringList selected() {
        QStringList ids;
        for (const TrackId& id : context->visualizer().value().selectedTrackIds())
            ids.append(id.text());
        return ids;
    }
    // Sets the selection through the notifier, so a test's starting state does not depend on click
    // handling. The first id replaces the old selection and the others are toggled in, so the list
    // must not be empty, and an id given twice would drop out again.
    void select(const QStringList& ids) {
        context->visualizer().setSelectedTrackId(TrackId(ids.front()));
        for (qsizetype i = 1; i < ids.size(); ++i)
            context->visualizer().toggleTrackSelection(TrackId(ids[i]));
        settle();
    }
    TimelineMenu& rightClick(const char* id) {
        QTest::mouseClick(&rows(), Qt::RightButton, {}, at(id, 80));
        settle();
        // ASSERT_NE returns without a value, which this function cannot do, so it sits in a lambda
        // of its own.
        [&] { ASSERT_NE(view().headerMenu(), nullptr); }();
        return *view().headerMenu();
    }
    // Names of the project's tracks, not of the rows, so both halves of a folded pair appear.
    QStringList order() {
        QStringList names;
        for (const Track& track : context->project().project.project()->tracks())
            names.append(track.name());
        return names;
    }
    ProjectNotifier& project() { return context->project().project; }
};

TEST_F(TrackHeaderTest, ClicksSelectWithShiftOverEveryTrackAndCommandToggles) {
    click("fx");
    EXPECT_EQ(selected(), (QStringList{"fx"}));
    // The range runs upwards from the earlier plain click on fx and takes in st between the two.
    click("mx", Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QStringList{"mx", "st", "fx"}));
    click("st", commandModifier);
    EXPECT_EQ(selected(), (QStringList{"mx", "fx"}));
    // The range runs over the project's tracks: the hidden right half of the folded row too.
    click("dl");
    click("fx", Qt::ShiftModifier);
    EXPECT_EQ(selected(), (QStringList{"dl", "dr", "mx", "st", "fx"}));
    // Qt's Meta is not Command.
    click("mx", Qt::MetaModifier);
    // Meta counts as a plain click here: mx replaces all five selected tracks instead of being
    // toggled out of them.
    EXPECT_EQ(selected(), (QStringList{"mx"}));
}

TEST_F(TrackHeaderTest, SoloAndMuteActOnTheSelectionThatHoldsTheTrack) {
    // Only the x centres are used, 176 for solo and 199 for mute; the height comes from at().
    const header::Parts parts = header::layout(QRectF(0, 0, 215, 68), false);
    select({"mx", "fx"});
    click("fx", {}, parts.solo.center().x());
    const Player& player = context->player().value();
    EXPECT_TRUE(player.soloTrackIds.contains(TrackId("mx")));
    EXPECT_TRUE(player.soloTrackIds.contains(TrackId("fx")));
    // A track outside the selection mutes alone; the buttons leave the selection as it was.
    click("st", {}, parts.mute.center().x());
    // Comparing the whole set also shows that mx and fx, though selected, were not muted.
    EXPECT_EQ(context->player().value().mutedTrackIds, (std::set<TrackId>{TrackId("st")}));
    EXPECT_EQ(selected(), (QStringList{"mx", "fx"}));
}

TEST_F(TrackHeaderTest, TheMenuCountsStereoGroupsOfTheSelection) {
    const CategorySettings& categories =
        context->settings().importSettings().value().categorySettings;
    // Expected in this order, with the names read from the settings rather than written out.
    const QStringList categoryEntries{categories.getDisplayName(Category::speech),
                                      categories.getDisplayName(Category::music),
                                      categories.getDisplayName(Category::sfx)};
    const struct {
        const char* label;
        QStringList selection;
        const char* clicked;
        QStringList entries;
        QStringList selectedAfter;
    } cases[] = {
        {"one track", {"fx"}, "fx", {"Rename", "Delete", "Change category"}, {"fx"}},
        {"three tracks",
         {"mx", "st", "fx"},
         "st",
         {"Rename 3 Tracks\u2026", "Delete 3 Tracks", "Change category"},
         {"mx", "st", "fx"}},
        {"both halves of a pair count once",
         {"dl", "dr", "mx"},
         "mx",
         {"Rename 2 Tracks\u2026", "Delete 2 Tracks", "Change category"},
         {"dl", "dr", "mx"}},
        {"a track outside the selection is selected alone",
         {"mx", "st"},
         "fx",
         {"Rename", "Delete", "Change category"},
         {"fx"}},
        {"video: no category", {"v"}, "v", {"Rename", "Delete"}, {"v"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces what the previous case left selected, so the cases do not depend on each other.
        select(c.selection);
        TimelineMenu& menu = rightClick(c.clicked);
        EXPECT_EQ(entryTexts(menu), c.entries);
        EXPECT_EQ(selected(), c.selectedAfter);
        // Three entries mean that "Change category" is there. The video case has two, and looking
        // the entry up would record a failure.
        if (c.entries.size() == 3) {
            const QMenu* submenu = entry(menu, "Change category")->menu();
            ASSERT_NE(submenu, nullptr);
            EXPECT_EQ(entryTexts(*submenu), categoryEntries);
            // The track's own category is checked at its end.
            const Category own = project()
                                     .project()
                                     ->getTrackById(TrackId(QString::fromUtf8(c.clicked)))
                                     ->category();
            // Compares two truth values for each entry, so a missing mark on the track's own
            // category fails just as a mark on another one does.
            for (const QAction* action : submenu->actions())
                EXPECT_EQ(action->text().endsWith(u"\t✓"),
                          TimelineMenu::entryText(*action) == categories.getDisplayName(own));
        }
        menu.close();
        settle();
    }
}

TEST_F(TrackHeaderTest, ACategoryChangeIsOneStepAndSortsAndTheSameCategoryChangesNothing) {
    const QStringList before = order();
    // The user's own order, which a category already held must not undo.
    const QString unchanged = testing_support::fingerprint(project());
    // A pointer, because a second right click below assigns it again. The stem is already sfx, so
    // choosing sfx must do nothing.
    TimelineMenu* menu = &rightClick("st");
    const CategorySettings& categories =
        context->settings().importSettings().value().categorySettings;
    choose(*menu, entry(*entry(*menu, "Change category")->menu(),
                        categories.getDisplayName(Category::sfx)));
    // The depth shows that no undo step was added; the fingerprint would also catch a change made
    // without one.
    EXPECT_EQ(project().undoDepth(), 0u);
    EXPECT_EQ(testing_support::fingerprint(project()), unchanged);

    // Hits becomes speech: one step, and the sort puts it among the speech tracks.
    menu = &rightClick("fx");
    choose(*menu, entry(*entry(*menu, "Change category")->menu(),
                        categories.getDisplayName(Category::speech)));
    // Category and sorting must share one step, or the single undo below would not bring back
    // both.
    EXPECT_EQ(project().undoDepth(), 1u);
    const QStringList after = order();
    // Hits stood after Music before. Only this relation is checked, not its place among the speech
    // tracks.
    EXPECT_LT(after.indexOf("Hits"), after.indexOf("Music"));
    EXPECT_EQ(project().project()->getTrackById(TrackId("fx"))->category(), Category::speech);
    project().undo();
    EXPECT_EQ(order(), before);
    EXPECT_EQ(testing_support::fingerprint(project()), unchanged);
}

TEST_F(TrackHeaderTest, DeleteTakesBothHalvesOfAFoldedRowAndRenameKeepsTheirSides) {
    const QString before = testing_support::fingerprint(project());
    TimelineMenu& menu = rightClick("dl");
    choose(menu, entry(menu, "Delete"));
    EXPECT_EQ(order(), (QStringList{"Music", "Surround Stem Long", "Hits", "Picture"}));
    project().undo();
    // The row must be back on screen before at("dl") looks it up.
    settle();
    EXPECT_EQ(testing_support::fingerprint(project()), before);

    // A double click on the name opens the rename of the row, named as it is shown.
    const QPoint name = at("dl", 60);
    // Follows Qt's order for a double click: press, release, then a double-click event in place of
    // the second press, then release.
    QTest::mouseClick(&rows(), Qt::LeftButton, {}, name);
    QMouseEvent second(QEvent::MouseButtonDblClick, name, rows().mapToGlobal(name), Qt::LeftButton,
                       Qt::LeftButton, {});
    // Delivered synchronously, so a dialog run with exec() would block here and the lines that
    // fill it in would not be reached.
    QApplication::sendEvent(&rows(), &second);
    QTest::mouseRelease(&rows(), Qt::LeftButton, {}, name);
    settle();
    auto* dialog = qobject_cast<RenameTrackDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field().text(), "Dialog");
    dialog->field().setText("Dx");
    QTest::keyClick(&dialog->field(), Qt::Key_Return);
    settle();
    // The typed "Dx" gets each half's suffix back, and one undo below reverts both names.
    EXPECT_EQ(order().mid(0, 2), (QStringList{"Dx_L", "Dx_R"}));
    project().undo();
    EXPECT_EQ(testing_support::fingerprint(project()), before);
}

TEST_F(TrackHeaderTest, TooltipsNameTheChannelLayoutAndACutName) {
    // x = 21 is the centre of the indicator and x = 60 lies in the name box. "Hits" fits its box,
    // so it shows no tip.
    const struct {
        const char* track;
        double x;
        QString tip; // empty: none
    } cases[] = {
        {"st", 21, "5.1"},
        {"st", 60, "Surround Stem Long"},
        {"dl", 21, "Stereo \u00B7 united L/R pair"},
        {"mx", 21, "Stereo"},
        {"fx", 21, "Mono"},
        {"fx", 60, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.track) + " " + std::to_string(c.x));
        // A hidden tip goes after a short delay.
        QToolTip::hideText();
        // Without this wait the last case, which expects no tip, could still read "Mono" from the
        // one before.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        const QPoint point = at(c.track, c.x);
        QHelpEvent help(QEvent::ToolTip, point, rows().mapToGlobal(point));
        QApplication::sendEvent(&rows(), &help);
        EXPECT_EQ(QToolTip::isVisible() ? QToolTip::text() : QString(), c.tip);
    }
    QToolTip::hideText();
}

TEST_F(TrackHeaderTest, TheStripTakesTheColourStyle) {
    const struct {
        ColorStyle style;
        const char* track;
        QRgb strip;
    } cases[] = {
        {ColorStyle::none, "fx", 0xFF000000},
        {ColorStyle::none, "v", 0xFF2E7D32},
        {ColorStyle::defaultColoryStyle, "mx", 0xFF2196F3},
        {ColorStyle::colorPalette, "mx",
         context->settings()
             .importSettings()
             .value()
             .categorySettings.colorOf(Category::music)
             .argb},
    };
    for (const auto& c : cases) {
        ImportSettings settings = context->settings().importSettings().value();
        settings.colorStyle = c.style;
        ASSERT_TRUE(context->settings().importSettings().update(settings, std::nullopt).ok());
        settle();
        const QImage image = rows().grab().toImage();
        // x = 2 is inside the strip, which is 5 wide. rgb() drops alpha on both sides. Widget and
        // image coordinates agree only at a device pixel ratio of 1.
        EXPECT_EQ(image.pixelColor(at(c.track, 2)).rgb(), QColor::fromRgba(c.strip).rgb())
            << int(c.style) << " " << c.track;
    }
}

TEST_F(TrackHeaderTest, Screenshots) {
    select({"dl", "dr", "mx"});
    // One solo and one muted track, so the column shows both buttons switched on.
    context->player().toggleSoloFor(TrackId("mx"), {TrackId("mx")});
    context->player().toggleMuteFor(TrackId("st"), {TrackId("st")});
    settle();
    testing_support::saveWithPopupsForReview(view(), {}, QStringLiteral("timeline-header-column"));
    TimelineMenu& menu = rightClick("mx");
    QMenu* categories = entry(menu, "Change category")->menu();
    // Opened by hand at the menu's right edge, overlapping it by 4 and level with its entry.
    // popup() returns at once, where exec() would wait for a choice.
    categories->popup(
        menu.pos() +
        QPoint(menu.width() - 4, menu.actionGeometry(entry(menu, "Change category")).top()));
    settle();
    testing_support::saveWithPopupsForReview(view(), {&menu, categories},
                                             QStringLiteral("timeline-header-menu"));
    categories->close();
    menu.close();
}

} // namespace
} // namespace mirelo
