// Track rows on the timeline screen with the real notifiers and the player on the silent output:
// the gesture table driven by mouse sequences, clip drags between rows, and the pixels of the
// clip view and the rows.
#include "project_sketch.h"
#include "sample_spans.h"
#include "timeline_screen_support.h"

#include "services/playback/player_notifier.h"
#include "ui/timeline/clip_context_menu.h"
#include "ui/timeline/clip_drag_controller.h"
#include "ui/timeline/clip_painter.h"
#include "ui/timeline/key_mapping.h"
#include "ui/timeline/track_row.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace mirelo {
namespace {

using testing_support::ProjectSketch;
using testing_support::settle;

using testing_support::second;

// dx: "one" 10–70 s, "two" 100–160 s; fx: "three" 200–230 s; empty: no clips; music (stereo):
// "four" 300–330 s.
struct RowSketch {
    RowSketch() : project(draw()) {}
    Project draw() {
        dx = sketch.track({.name = "dx"});
        fx = sketch.track({.name = "fx", .category = Category::sfx});
        empty = sketch.track({.name = "empty", .category = Category::sfx});
        music = sketch.track({.name = "music", .channels = 2, .category = Category::music});
        const ClipOptions complete{.scene = "1", .take = "2"};
        one = sketch.clip(dx, "one", 10 * second, 60 * second, 1, complete);
        two = sketch.clip(dx, "two", 100 * second, 60 * second, 1, complete);
        three = sketch.clip(fx, "three", 200 * second, 30 * second);
        four = sketch.clip(music, "four", 300 * second, 30 * second, 2);
        return sketch.build();
    }
    ProjectSketch sketch;
    TrackId dx, fx, empty, music;
    ClipId one, two, three, four;
    Project project;
};

class TrackRowTest : public testing_support::TimelineScreenTest {
protected:
    void SetUp() override {
        TimelineScreenTest::SetUp();
        open();
        load(s.project);
    }

    TrackRow& row(const TrackId& id) {
        for (qsizetype i = 0; i < view().displayItems().size(); ++i) {
            TrackRow* candidate = rows().trackRow(i);
            if (candidate && candidate->trackId() == id)
                return *candidate;
        }
        ADD_FAILURE() << "no row for " << id.text().toStdString();
        return *rows().trackRow(0);
    }
    // The point of the row at a sample, halfway down.
    QPoint at(TrackRow& on, Samples sample) {
        return QPoint(
            int(std::lround(double(sample) * on.inputs().pixelsPerSample - on.scrollOffset())),
            on.height() / 2);
    }
    Samples sampleAt(TrackRow& on, QPoint point) {
        return track_row::pxToSample(point.x() + on.scrollOffset(), on.inputs().pixelsPerSample);
    }
    const VisualizerUIProperties& state() { return context->visualizer().value(); }
    const Player& player() { return context->player().value(); }
    void waitForClick() { QTest::qWait(QApplication::doubleClickInterval() + 60); }
    void doubleClick(TrackRow& on, QPoint point) {
        QTest::mouseClick(&on, Qt::LeftButton, {}, point);
        QTest::mousePress(&on, Qt::LeftButton, {}, point);
        QMouseEvent secondPress(QEvent::MouseButtonDblClick, point, on.mapToGlobal(point),
                                Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(&on, &secondPress);
        QTest::mouseRelease(&on, Qt::LeftButton, {}, point);
        settle();
    }
    const Project& shown() { return *context->project().project.project(); }
    const Track& shownTrack(const TrackId& id) {
        for (const Track& track : shown().tracks())
            if (track.id() == id)
                return track;
        ADD_FAILURE();
        return shown().tracks().front();
    }
    bool holds(const TrackId& track, const ClipId& clip) {
        for (const PlacedClip& placed : shownTrack(track).clips())
            if (placed.clipId == clip)
                return true;
        return false;
    }

    RowSketch s;
};

TEST_F(TrackRowTest, APressSelectsTheTrackAndSeeksAClickThenClearsTheTimeSelection) {
    TrackRow& fx = row(s.fx);
    const QPoint point = at(fx, 215 * second);
    const Samples sample = sampleAt(fx, point);
    QTest::mousePress(&fx, Qt::LeftButton, {}, point);
    settle();
    EXPECT_EQ(state().selectedTrackId(), s.fx);
    EXPECT_EQ(state().selectionStart(), sample);
    EXPECT_EQ(state().selectionEnd(), sample);
    EXPECT_EQ(state().selectionTrackId(), s.fx);
    EXPECT_EQ(player().playheadSample, sample);
    QTest::mouseRelease(&fx, Qt::LeftButton, {}, point);
    settle();
    // Still able to become a double click: nothing cleared yet.
    EXPECT_TRUE(state().selectionStart());
    waitForClick();
    settle();
    EXPECT_FALSE(state().selectionStart());
    EXPECT_EQ(state().selectedTrackId(), s.fx); // the track stays selected
    EXPECT_EQ(player().playheadSample, sample);
    EXPECT_FALSE(player().isPlaying);
}

TEST_F(TrackRowTest, DraggingSelectsFromThePressInEitherDirection) {
    TrackRow& dx = row(s.dx);
    for (const int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        const QPoint from = at(dx, 120 * second);
        const QPoint to = from + QPoint(direction * 80, 0);
        QTest::mousePress(&dx, Qt::LeftButton, {}, from);
        QTest::mouseMove(&dx, from + QPoint(direction * 40, 0));
        QTest::mouseMove(&dx, to);
        QTest::mouseRelease(&dx, Qt::LeftButton, {}, to);
        waitForClick();
        settle();
        // A drag is no click: the range stays, smaller sample first.
        const Samples a = sampleAt(dx, from);
        const Samples b = sampleAt(dx, to);
        EXPECT_EQ(state().selectionStart(), std::min(a, b));
        EXPECT_EQ(state().selectionEnd(), std::max(a, b));
        EXPECT_EQ(state().selectionTrackId(), s.dx);
    }
}

TEST_F(TrackRowTest, CommandClicksToggleClipsAndAPlainPressThenKeepsTheSelection) {
    TrackRow& dx = row(s.dx);
    const SelectedClipRef one{s.dx, s.one, 10 * second};
    const SelectedClipRef two{s.dx, s.two, 100 * second};
    context->visualizer().setSelection(5, 500, s.dx);
    QTest::mouseClick(&dx, Qt::LeftButton, commandModifier, at(dx, 30 * second));
    waitForClick();
    EXPECT_EQ(state().selectedClipRefs(), ClipRefSet{one});
    EXPECT_FALSE(state().selectionStart()); // the time selection goes
    QTest::mouseClick(&dx, Qt::LeftButton, commandModifier, at(dx, 120 * second));
    waitForClick();
    EXPECT_EQ(state().selectedClipRefs(), (ClipRefSet{one, two}));
    // Between clips Command does nothing.
    QTest::mouseClick(&dx, Qt::LeftButton, commandModifier, at(dx, 80 * second));
    waitForClick();
    EXPECT_EQ(state().selectedClipRefs(), (ClipRefSet{one, two}));

    // With two clips selected a plain press changes nothing; its click clears the clips.
    const Samples playhead = player().playheadSample;
    QTest::mousePress(&dx, Qt::LeftButton, {}, at(dx, 250 * second));
    settle();
    EXPECT_EQ(player().playheadSample, playhead);
    EXPECT_FALSE(state().selectionStart());
    QTest::mouseRelease(&dx, Qt::LeftButton, {}, at(dx, 250 * second));
    waitForClick();
    EXPECT_TRUE(state().selectedClipRefs().isEmpty());

    // A second Command-click on a selected clip takes it out.
    QTest::mouseClick(&dx, Qt::LeftButton, commandModifier, at(dx, 30 * second));
    waitForClick();
    QTest::mouseClick(&dx, Qt::LeftButton, commandModifier, at(dx, 30 * second));
    waitForClick();
    EXPECT_TRUE(state().selectedClipRefs().isEmpty());
}

TEST_F(TrackRowTest, ADoubleClickSelectsTheClipAndMovesThePlayheadToItsStart) {
    TrackRow& dx = row(s.dx);
    doubleClick(dx, at(dx, 130 * second));
    waitForClick(); // no single click follows a double click
    settle();
    EXPECT_EQ(state().selectedClipRefs(), (ClipRefSet{{s.dx, s.two, 100 * second}}));
    EXPECT_EQ(state().selectionStart(), 100 * second);
    EXPECT_EQ(state().selectionEnd(), 160 * second);
    EXPECT_EQ(state().selectedTrackId(), s.dx);
    EXPECT_EQ(player().playheadSample, 100 * second);

    // Away from clips a double click leaves what its presses did.
    doubleClick(dx, at(dx, 80 * second));
    waitForClick();
    EXPECT_EQ(state().selectedClipRefs(), (ClipRefSet{{s.dx, s.two, 100 * second}}));
    EXPECT_EQ(state().selectionStart(), state().selectionEnd());
}

TEST_F(TrackRowTest, ARightPressOnlyRemembersWhereItWas) {
    TrackRow& dx = row(s.dx);
    context->visualizer().setSelection(5, 500, s.dx);
    const VisualizerUIProperties before = state();
    const Samples playhead = player().playheadSample;
    // Between clips a right click does nothing at all.
    QTest::mouseClick(&dx, Qt::RightButton, {}, at(dx, 80 * second));
    waitForClick();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(player().playheadSample, playhead);
    EXPECT_FALSE(view().clipMenu().isOpen());
    // On a clip the press alone changes nothing; the clip menu comes with the release.
    QTest::mousePress(&dx, Qt::RightButton, {}, at(dx, 30 * second));
    settle();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(player().playheadSample, playhead);
    QTest::mouseRelease(&dx, Qt::RightButton, {}, at(dx, 30 * second));
    settle();
    EXPECT_TRUE(view().clipMenu().isOpen());
    view().clipMenu().close();
}

// In move mode: press on a clip, travel to another row, release. The pressed row keeps the
// pointer, as Qt's implicit grab does, so its moves and release are sent to it.
class ClipDragTest : public TrackRowTest {
protected:
    void SetUp() override {
        TrackRowTest::SetUp();
        context->player().setMove(true);
        settle();
    }
    void drag(TrackRow& from, Samples grabbed, TrackRow& to) {
        source = &from;
        QTest::mousePress(&from, Qt::LeftButton, {}, at(from, grabbed));
        QTest::mouseMove(&from, over(to, grabbed, 3));
        QTest::mouseMove(&from, over(to, grabbed, 6));
        settle();
    }
    void release(TrackRow& to, Samples sample) {
        QTest::mouseRelease(source, Qt::LeftButton, {}, over(to, sample, 6));
        settle();
    }
    // A point of `to` in the pressed row's coordinates.
    QPoint over(TrackRow& to, Samples sample, int down) {
        return source->mapFromGlobal(to.mapToGlobal(at(to, sample) + QPoint(0, down)));
    }
    ClipDragController& drags() { return *rows().clipDrags(); }

    TrackRow* source = nullptr;
};

TEST_F(ClipDragTest, OneClipMovesToAnAcceptingRowAndTheMoveIsUndoable) {
    const ClipRefSet selection{{s.fx, s.three, 200 * second}};
    context->visualizer().replaceClipSelection(selection);
    drag(row(s.dx), 130 * second, row(s.empty));
    ASSERT_TRUE(drags().isDragging());
    ASSERT_TRUE(state().draggingClipData());
    EXPECT_EQ(state().draggingClipData()->clipId, s.two);
    EXPECT_EQ(drags().hoverRow(), &row(s.empty));
    EXPECT_TRUE(drags().hoverAccepts());
    // The active ghost on the row under the pointer, a passive one on fx, none on the source
    // or on the stereo track.
    const TrackRow::Ghosts active = row(s.empty).ghosts();
    EXPECT_TRUE(active.active);
    ASSERT_EQ(active.boxes.size(), 1u);
    const double pps = row(s.empty).inputs().pixelsPerSample;
    EXPECT_EQ(active.boxes[0],
              track_row::ghostRect(100 * second, 60 * second, pps, row(s.empty).inputs().height));
    EXPECT_FALSE(row(s.fx).ghosts().active);
    EXPECT_EQ(row(s.fx).ghosts().boxes.size(), 1u);
    EXPECT_TRUE(row(s.dx).ghosts().boxes.empty());
    EXPECT_TRUE(row(s.music).ghosts().boxes.empty());

    release(row(s.empty), 130 * second);
    EXPECT_FALSE(drags().isDragging());
    EXPECT_FALSE(state().draggingClipData());
    EXPECT_TRUE(holds(s.empty, s.two));
    EXPECT_FALSE(holds(s.dx, s.two));
    EXPECT_EQ(state().selectedClipRefs(), selection); // a single drag leaves the selection
    const QList<ClipMovement> moves = context->project().project.clipMovements();
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].clipName, QStringLiteral("two"));
    context->project().project.undo();
    settle();
    EXPECT_TRUE(holds(s.dx, s.two));
    EXPECT_FALSE(holds(s.empty, s.two));
}

TEST_F(ClipDragTest, AGroupMovesTogetherAndIsSelectedOnTheTarget) {
    context->visualizer().replaceClipSelection(
        {{s.dx, s.one, 10 * second}, {s.fx, s.three, 200 * second}});
    drag(row(s.fx), 215 * second, row(s.dx));
    // On dx only the clip that would move has a ghost.
    const TrackRow::Ghosts ghosts = row(s.dx).ghosts();
    ASSERT_EQ(ghosts.boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(ghosts.boxes[0].left(), 200 * second * row(s.dx).inputs().pixelsPerSample);
    release(row(s.dx), 215 * second);
    EXPECT_TRUE(holds(s.dx, s.one));
    EXPECT_TRUE(holds(s.dx, s.three));
    EXPECT_EQ(state().selectedClipRefs(),
              (ClipRefSet{{s.dx, s.one, 10 * second}, {s.dx, s.three, 200 * second}}));
    EXPECT_EQ(context->project().project.clipMovements().size(), 1);
    EXPECT_EQ(context->project().project.undoDepth(), 1u); // one step for the batch
    context->project().project.undo();
    settle();
    EXPECT_TRUE(holds(s.fx, s.three));
}

TEST_F(ClipDragTest, RefusedRowsAndReleasesOutsideChangeNothing) {
    const struct {
        const char* name;
        TrackId target;
    } cases[] = {
        {"its own track", s.dx},
        {"another channel count", s.music},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drag(row(s.dx), 30 * second, row(c.target));
        EXPECT_FALSE(drags().hoverAccepts());
        EXPECT_TRUE(row(c.target).ghosts().boxes.empty());
        release(row(c.target), 30 * second);
        EXPECT_FALSE(state().draggingClipData());
        EXPECT_TRUE(holds(s.dx, s.one));
        EXPECT_FALSE(context->project().project.canUndo());
    }
    // Outside move mode a press on a clip does not drag it.
    context->player().setMove(false);
    settle();
    QTest::mousePress(&row(s.dx), Qt::LeftButton, {}, at(row(s.dx), 30 * second));
    EXPECT_FALSE(drags().isDragging());
    QTest::mouseRelease(&row(s.dx), Qt::LeftButton, {}, at(row(s.dx), 30 * second));
}

TEST_F(ClipDragTest, TheGhostAndTheFadedSourceShowInTheRender) {
    drag(row(s.dx), 130 * second, row(s.empty));
    TrackRow& target = row(s.empty);
    // Grabbed through the list, so that the translucent row lies over the list's ground.
    const QImage image = rows().grab(target.geometry()).toImage();
    const QRectF ghost = target.ghosts().boxes.at(0).translated(-target.scrollOffset(), 0);
    // The border in the track category's colour at alpha 220 over the row, the inside at 55.
    const QColor category = QColor::fromRgba(
        context->settings().importSettings().value().categorySettings.colorOf(Category::sfx).argb);
    const QColor edge = image.pixelColor(int(ghost.center().x()), int(ghost.top()));
    const QColor inside = image.pixelColor(ghost.center().toPoint());
    const auto closer = [&](const QColor& a, const QColor& b) {
        return std::abs(a.red() - category.red()) + std::abs(a.green() - category.green()) +
                   std::abs(a.blue() - category.blue()) <
               std::abs(b.red() - category.red()) + std::abs(b.green() - category.green()) +
                   std::abs(b.blue() - category.blue());
    };
    EXPECT_TRUE(closer(edge, inside));
    const QColor outside = image.pixelColor(int(ghost.left()) - 6, int(ghost.center().y()));
    EXPECT_TRUE(closer(inside, outside));
    // The grabbed clip fades to 30 % in its row; its neighbour does not.
    TrackRow& dx = row(s.dx);
    const QImage grabbedFrom = rows().grab(dx.geometry()).toImage();
    const int y = dx.height() - 12;
    const auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    const QColor ground = grabbedFrom.pixelColor(at(dx, 85 * second).x(), y);
    const QColor faded = grabbedFrom.pixelColor(at(dx, 100 * second).x() + 6, y);
    const QColor neighbour = grabbedFrom.pixelColor(at(dx, 10 * second).x() + 6, y);
    EXPECT_LT(distance(faded, ground), distance(neighbour, ground) / 2);
    // The drag image follows the pointer, held where the clip was grabbed.
    ASSERT_TRUE(drags().imagePosition());
    const QPoint pointer = target.mapToGlobal(at(target, 130 * second) + QPoint(0, 6));
    const QPoint clipStart = dx.mapToGlobal(at(dx, 100 * second));
    EXPECT_NEAR(drags().imagePosition()->x(),
                pointer.x() - (dx.mapToGlobal(at(dx, 130 * second)).x() - clipStart.x()), 1);
    release(target, 130 * second);
}

// The clip view painted alone onto black, read back pixel by pixel.
QImage paintedClip(const track_row::ClipLook& look, QSize size = {400, 80}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintClipView(painter, QPointF(0, 0), look,
                  WaveformPainter(look.waveform, clipColours(look).waveformFill));
    return image;
}

track_row::ClipLook lookOf(double width, double rowHeight, QList<double> peaks = {}) {
    track_row::ClipLook look;
    look.name = QStringLiteral("Clip");
    look.durationSamples = Samples(width * 10);
    look.pixelsPerSample = 0.1;
    look.trackHeight = rowHeight;
    look.color = QColor::fromRgb(0x2196F3);
    look.waveform = std::move(peaks);
    return look;
}

bool anyBrightPixel(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > 150)
                return true;
    return false;
}

TEST(ClipViewPixels, TheHeaderShowsFromARowHeightOfForty) {
    for (const double rowHeight : {40.0, 39.0}) {
        SCOPED_TRACE(rowHeight);
        const QImage image = paintedClip(lookOf(200, rowHeight, QList<double>(150, 0.0)));
        // Inside the header band, right of the name: the header's colour or the body's.
        const QColor expected = rowHeight >= 40 ? clipColours(lookOf(200, 40)).headerBackground
                                                : clipColours(lookOf(200, 40)).bodyBackground;
        const QColor pixel = image.pixelColor(190, 8);
        EXPECT_NEAR(pixel.blue(), double(expected.blue()) * double(expected.alphaF()), 2);
    }
}

TEST(ClipViewPixels, NoDataShowsOnlyOnClipsWiderThanSixty) {
    for (const double width : {61.0, 60.0}) {
        SCOPED_TRACE(width);
        // A row of 30: no header, so the body is the whole clip.
        const QImage image = paintedClip(lookOf(width, 30));
        EXPECT_EQ(anyBrightPixel(image, QRect(0, 0, int(width), 21)), width > 60);
    }
}

TEST(ClipViewPixels, FivePeaksReachTheirLevelsAtSixtyPixelSteps) {
    // 0.2 and 1 alternating: the envelope is tall at x = 60 and 180, low at 0, 120 and 240.
    const QImage image = paintedClip(lookOf(300, 30, {0.2, 1.0, 0.2, 1.0, 0.2}));
    // No header: the body is 21 high, its middle at 10.5; a peak of 1 reaches 9.45 from it.
    for (const int x : {60, 180}) {
        EXPECT_GT(qGray(image.pixel(x, 3)), 100) << x;
        EXPECT_GT(qGray(image.pixel(x, 18)), 100) << x;
    }
    for (const int x : {120, 240}) {
        EXPECT_LT(qGray(image.pixel(x, 3)), 100) << x;
        EXPECT_LT(qGray(image.pixel(x, 18)), 100) << x;
    }
    EXPECT_GT(qGray(image.pixel(120, 10)), 100); // the middle line is filled everywhere
}

TEST_F(TrackRowTest, ASpeechClipWithoutSceneIsDrawnIncomplete) {
    ProjectSketch sketch;
    const TrackId dx = sketch.track({.name = "dx2", .category = Category::speech});
    sketch.clip(dx, "no scene", 0, 60 * second);
    const Project project = sketch.build();
    ClipDragController drags(context->visualizer(), context->project().project);
    const TrackRowPartners partners{.view = context->visualizer(),
                                    .player = context->player(),
                                    .project = context->project().project,
                                    .settings = context->settings().importSettings(),
                                    .isFromAaf = context->project().isFromAaf};
    TrackRow row(partners, drags, {project.tracks().at(0), project, 0.0001, 600, 60});
    row.resize(600, 60);
    const QImage image = row.grab().toImage();
    // The dark body, the clip's colour on its border.
    EXPECT_EQ(image.pixelColor(100, 40), QColor::fromRgb(0x2A2A2A));
    const QColor speech =
        QColor::fromRgba(context->settings()
                             .importSettings()
                             .value()
                             .categorySettings.colorOfClipTag(Category::speech, {})
                             .argb);
    const QColor border = image.pixelColor(100, int(track_row::clipTop + 51 - 1));
    EXPECT_NEAR(border.red(), speech.red(), 40);
    EXPECT_NEAR(border.green(), speech.green(), 40);

    context->project().isFromAaf.setValue(false); // the highlight needs a project from an AAF
    EXPECT_NE(row.grab().toImage().pixelColor(100, 40), QColor::fromRgb(0x2A2A2A));
}

} // namespace
} // namespace mirelo
