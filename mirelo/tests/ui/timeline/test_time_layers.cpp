// The ruler, the grid and the boundary and marker layers painted offscreen and hovered in
// virtual time: pills crowding into ticks, the palette going round, markers painted only near
// the view, the cards' texts and their 120 ms close, and a press on the ruler seeking.
#include "sample_spans.h"
#include "timeline_screen_support.h"

#include "services/playback/player_notifier.h"
#include "ui/timeline/timeline_layers.h"
#include "ui/timeline/toolbar_controls.h"

#include <QCoroTask>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

namespace mirelo {
namespace {

using namespace std::chrono_literals;
using testing_support::settle;

using testing_support::rate;

bool near(QColor a, QRgb b, int tolerance = 40) {
    const QColor c = QColor::fromRgba(b);
    return std::abs(a.red() - c.red()) <= tolerance &&
           std::abs(a.green() - c.green()) <= tolerance &&
           std::abs(a.blue() - c.blue()) <= tolerance;
}

// Pointer events sent straight to a widget: offscreen there is no system pointer to move.
void enter(QWidget& widget) {
    QEnterEvent event(QPointF(2, 2), widget.mapToGlobal(QPointF(2, 2)),
                      widget.mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(&widget, &event);
}
void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

QStringList texts(const QWidget& card, const QString& name) {
    QStringList found;
    for (const QLabel* label : card.findChildren<QLabel*>(name))
        found.append(label->text());
    return found;
}

// A window with a ruler band and one layer of each kind over it, as the timeline stacks them.
class LayerBench : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 240);
        ruler = new TimelineRuler(&window, [this](Samples s) { seeks.append(s); });
        ruler->setGeometry(0, 0, 900, TimelineRuler::bandHeight);
        boundaries =
            new BoundaryLayer(&window, *ruler, clock, [this](Samples s) { seeks.append(s); });
        boundaries->setGeometry(0, 0, 900, 240);
        markers = new MarkerLayer(&window, *ruler, clock);
        markers->setGeometry(0, 0, 900, 240);
        setFrame(0);
        window.show();
        settle();
    }
    // 480 pixels a second: a sample is 0.01 pixel.
    void setFrame(double scroll) {
        frame = {.pixelsPerSample = 0.01,
                 .scrollOffset = scroll,
                 .viewportWidth = 800,
                 .totalSamples = 600.0 * rate,
                 .sampleRate = rate,
                 .fps = 25,
                 .timecodeStart = QStringLiteral("01:00:00:00")};
        for (TimelineLayer* layer :
             std::initializer_list<TimelineLayer*>{ruler, boundaries, markers})
            layer->setFrame(frame);
    }
    static Samples at(double x) { return Samples(x * 100); }
    // The layer alone on black.
    static QImage paint(QWidget& layer) {
        QImage image(layer.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        layer.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    }

    VirtualClock clock;
    QWidget window;
    TimelineRuler* ruler = nullptr;
    BoundaryLayer* boundaries = nullptr;
    MarkerLayer* markers = nullptr;
    TimelineFrame frame;
    QList<Samples> seeks;
};

TEST_F(LayerBench, ACrowdedBoundaryShowsOnlyATickInItsColour) {
    boundaries->setMarkers({{QStringLiteral("Reel 1"), 0, QStringLiteral("BoundaryMarker")},
                            {QStringLiteral("Reel 2"), at(40), QStringLiteral("BoundaryMarker")},
                            {QStringLiteral("Reel 3"), at(400), QStringLiteral("BoundaryMarker")}});
    const QImage image = paint(*boundaries);
    // The first starts at the origin: its pill, no line.
    EXPECT_TRUE(near(image.pixelColor(4, 10), boundaryColour(0)));
    EXPECT_FALSE(near(image.pixelColor(0, 120), boundaryColour(0)));
    // The second would start inside the first's pill: a tick at the top, and no pill of its own.
    EXPECT_TRUE(near(image.pixelColor(40, 5), boundaryColour(1), 5));
    for (int x = 0; x < image.width(); ++x)
        EXPECT_FALSE(near(image.pixelColor(x, 10), boundaryColour(1), 20)) << x;
    // Its line still runs down the rows, in its colour at 90 of 255, and its hover area is there.
    EXPECT_TRUE(near(image.pixelColor(40, 120), 0xFF10482A, 8));
    ASSERT_NE(boundaries->target(1), nullptr);
    // The third has room again.
    EXPECT_TRUE(near(image.pixelColor(404, 10), boundaryColour(2)));
}

TEST(BoundaryPills, ARulerLabelThatAPillWouldCoverIsLeftOut) {
    // A label 66 × 13 in a ruler 40 high: its text runs from x + 3 to x + 69.
    const QSizeF labelText(66, 13);
    struct Boundary {
        double x;
        double nameWidth;
    };
    const struct {
        const char* name;
        std::vector<Boundary> boundaries;
        double labelX;
        bool covered;
    } cases[] = {
        {"on the label's own tick", {{0, 80}}, 0, true},
        {"a gap's width after the label's text", {{70, 80}}, 0, false},
        {"closer than a gap after the label's text", {{66, 80}}, 0, true},
        {"a long name reaching the next label", {{0, 140}}, 120, true},
        {"a short name well before the next label", {{0, 30}}, 120, false},
        {"scrolled partly out at the left edge", {{-60, 100}}, 0, true},
        {"out of view at the left, so not painted", {{-150, 140}}, 0, false},
        {"at the right edge, its pill running out of view", {{790, 80}}, 760, true},
        {"crowded to a tick by the pill before", {{0, 20}, {30, 200}}, 60, false},
    };
    for (const auto& c : cases) {
        std::vector<double> xs;
        for (const Boundary& b : c.boundaries)
            xs.push_back(b.x);
        std::vector<QRectF> pills;
        for (const BoundaryMark& mark : placeBoundaryMarks(
                 xs, 800, [&](qsizetype i) { return c.boundaries[std::size_t(i)].nameWidth; }))
            if (mark.pill)
                pills.push_back(*mark.pill);
        EXPECT_EQ(rulerLabelCovered(rulerLabelRect(c.labelX, labelText, 40), pills), c.covered)
            << c.name;
    }
}

TEST_F(LayerBench, TheRulerLeavesOutTheTimeLabelUnderAPillAndKeepsItsTick) {
    // Light label text in the ruler's upper part between x `from` and `to`.
    const auto labelInk = [](const QImage& image, int from, int to) {
        for (int y = 0; y < 24; ++y)
            for (int x = from; x < to; ++x)
                if (near(image.pixelColor(x, y), 0xFFBFC4CE, 30))
                    return true;
        return false;
    };
    EXPECT_TRUE(labelInk(paint(*ruler), 3, 60));

    // At the origin, over the label 01:00:00:00; the next label, 240 pixels on, stays.
    boundaries->setMarkers(
        {{QStringLiteral("PR_WAV_Internal"), 0, QStringLiteral("BoundaryMarker")}});
    QImage image = paint(*ruler);
    EXPECT_FALSE(labelInk(image, 3, 60));
    EXPECT_TRUE(labelInk(image, 243, 300));
    EXPECT_TRUE(near(image.pixelColor(0, 30), 0xFFBFC4CE)); // the label's tick

    // A pill between two labels: both show.
    boundaries->setMarkers({{QStringLiteral("R2"), at(120), QStringLiteral("BoundaryMarker")}});
    image = paint(*ruler);
    EXPECT_TRUE(labelInk(image, 3, 60));
    EXPECT_TRUE(labelInk(image, 243, 300));

    // A hidden boundary layer covers nothing.
    boundaries->setMarkers(
        {{QStringLiteral("PR_WAV_Internal"), 0, QStringLiteral("BoundaryMarker")}});
    boundaries->hide();
    EXPECT_TRUE(labelInk(paint(*ruler), 3, 60));
}

TEST_F(LayerBench, TheSeventhBoundaryTakesTheFirstColourAgain) {
    QList<Marker> seven;
    for (int i = 0; i < 7; ++i)
        seven.append(
            {QStringLiteral("R%1").arg(i + 1), at(20 + 110 * i), QStringLiteral("BoundaryMarker")});
    boundaries->setMarkers(seven);
    const QImage image = paint(*boundaries);
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(near(image.pixelColor(20 + 110 * i + 4, 10), boundaryColour(i % 6))) << i;
    EXPECT_EQ(boundaryColour(6), boundaryColour(0));
}

TEST_F(LayerBench, MarkersArePaintedWithinAHundredPixelsOfTheView) {
    const QString comment = QStringLiteral("A comment long enough to reach into the view");
    const struct {
        double x;
        bool painted;
    } cases[] = {{-100, true}, {-101, false}, {900, true}, {901, false}};
    for (const auto& c : cases) {
        markers->setMarkers({{comment, at(c.x + 300), QStringLiteral("CommentMarker")}});
        setFrame(300);
        EXPECT_EQ(markers->target(0) != nullptr, c.painted) << c.x;
        if (c.x > 0)
            continue;
        // The label of the one at -100 reaches into view; nothing of the other is drawn.
        const QImage image = paint(*markers);
        bool labelInView = false;
        for (int x = 0; x < 60; ++x)
            for (int y = 20; y < 34; ++y)
                labelInView = labelInView || near(image.pixelColor(x, y), markerColour, 60);
        EXPECT_EQ(labelInView, c.painted) << c.x;
    }
}

TEST_F(LayerBench, AMarkerShowsItsTriangleAndItsLineWithoutALabelWhenItHasNoComment) {
    markers->setMarkers({{QString(), at(200), QStringLiteral("CommentMarker")}});
    const QImage image = paint(*markers);
    EXPECT_TRUE(near(image.pixelColor(200, 37), markerColour)); // the triangle's point
    EXPECT_TRUE(near(image.pixelColor(197, 34), markerColour, 90));
    EXPECT_FALSE(near(image.pixelColor(215, 27), markerColour, 90)); // no label
    EXPECT_NE(image.pixelColor(200, 150), QColor(Qt::black));        // the line
}

TEST_F(LayerBench, CardsOpenOnEnterAndCloseAHundredAndTwentyMillisecondsAfterLeavingBoth) {
    boundaries->setMarkers(
        {{QStringLiteral("Reel 2"), 90 * rate, QStringLiteral("BoundaryMarker")}});
    setFrame(90 * 480 - 100);
    MarkerHoverTarget& target = *boundaries->target(0);
    HoverCard& card = target.card();

    enter(target);
    ASSERT_TRUE(card.isOpen());
    EXPECT_EQ(texts(*card.card(), QStringLiteral("cardTitle")), QStringList{"Reel 2"});
    EXPECT_EQ(texts(*card.card(), QStringLiteral("rowValue")), QStringList{"Start 01:01:30:00"});
    // Below the pill, inside the window.
    EXPECT_GE(card.card()->geometry().bottom(), target.mapTo(&window, QPoint(0, 14)).y());
    leave(target);
    clock.advance(119ms);
    EXPECT_TRUE(card.isOpen());
    clock.advance(1ms);
    EXPECT_FALSE(card.isOpen());

    // From the pill onto the card within the delay: it stays until the pointer leaves both.
    enter(target);
    leave(target);
    clock.advance(60ms);
    enter(*card.card());
    clock.advance(500ms);
    EXPECT_TRUE(card.isOpen());
    leave(*card.card());
    clock.advance(119ms);
    EXPECT_TRUE(card.isOpen());
    clock.advance(1ms);
    EXPECT_FALSE(card.isOpen());

    // Back on the pill before the delay ran out: the close finds it hovered.
    enter(target);
    leave(target);
    clock.advance(100ms);
    enter(target);
    clock.advance(200ms);
    EXPECT_TRUE(card.isOpen());
}

TEST_F(LayerBench, AClickOnAPillSeeksToItsBoundaryAndAMarkerKeepsItsPressFromTheRuler) {
    boundaries->setMarkers({{QStringLiteral("Reel 2"), at(300), QStringLiteral("BoundaryMarker")}});
    markers->setMarkers({{QStringLiteral("Cue"), at(600), QStringLiteral("CommentMarker")}});
    QTest::mouseClick(boundaries->target(0), Qt::LeftButton, {}, QPoint(50, 7));
    QTest::mouseClick(markers->target(0), Qt::LeftButton, {}, QPoint(6, 10));
    EXPECT_EQ(seeks, QList<Samples>{at(300)});
}

TEST_F(LayerBench, ARulerPressSeeksToTheSampleUnderItClampedToTheTimeline) {
    setFrame(1000);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(250, 20));
    EXPECT_EQ(seeks, QList<Samples>{at(1250)});
    frame.scrollOffset = 0;
    frame.totalSamples = 5.0 * rate; // the timeline ends at x = 2400... inside a wider ruler
    frame.pixelsPerSample = 0.001;   // ... at x = 240
    ruler->setFrame(frame);
    QTest::mouseClick(ruler, Qt::LeftButton, {}, QPoint(800, 20));
    EXPECT_EQ(seeks.last(), 5 * rate);
    // Truncated, not rounded.
    EXPECT_EQ(ruler->seekSampleAt(0.0199), 19);
}

TEST_F(LayerBench, MarksThatWouldMergeAreLeftOutSoAnyLengthPaintsInBoundedWork) {
    // Thirty thousand years in 800 pixels: billions of two-minute ticks would fall in view.
    frame.totalSamples = 1e12 * rate;
    frame.pixelsPerSample = 800 / frame.totalSamples;
    TimelineGrid grid(&window);
    grid.setGeometry(0, 40, 900, 200);
    for (TimelineLayer* layer : std::initializer_list<TimelineLayer*>{ruler, &grid})
        layer->setFrame(frame);
    EXPECT_FALSE(paint(*ruler).isNull());
    EXPECT_FALSE(paint(grid).isNull());
}

TEST(MarkerCardRows, Texts) {
    const struct {
        Marker marker;
        QList<InfoRow> rows;
    } cases[] = {
        {{QStringLiteral("Scene 4"), 72000, QStringLiteral("CommentMarker")},
         {{"Comment", "Scene 4"},
          {"Timecode", "01:00:01:12"},
          {"Position", "1.500 s"},
          {"Sample", "72000"},
          {"Type", "Comment Marker"}}},
        // No comment: the card starts with the timecode.
        {{QString(), 0, QStringLiteral("DescriptiveMarker")},
         {{"Timecode", "01:00:01:12"},
          {"Position", "0.000 s"},
          {"Sample", "0"},
          {"Type", "Descriptive Marker"}}},
        {{QStringLiteral("x"), 1, QStringLiteral("Event")},
         {{"Comment", "x"},
          {"Timecode", "01:00:01:12"},
          {"Position", "0.000 s"},
          {"Sample", "1"},
          {"Type", "Event"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markerCardRows(c.marker, QStringLiteral("01:00:01:12"), rate), c.rows)
            << c.marker.type.toStdString();
}

TEST_F(LayerBench, AMarkerCardShowsItsRowsAtTheProjectsTimecode) {
    markers->setMarkers({{QStringLiteral("Scene 4"), 72000, QStringLiteral("CommentMarker")}});
    HoverCard& card = markers->target(0)->card();
    enter(*markers->target(0));
    ASSERT_TRUE(card.isOpen());
    EXPECT_EQ(texts(*card.card(), QStringLiteral("cardTitle")), QStringList{"Marker"});
    EXPECT_EQ(texts(*card.card(), QStringLiteral("rowLabel")),
              (QStringList{"Comment", "Timecode", "Position", "Sample", "Type"}));
    EXPECT_EQ(texts(*card.card(), QStringLiteral("rowValue")),
              (QStringList{"Scene 4", "01:00:01:12", "1.500 s", "72000", "Comment Marker"}));
    // Hiding the layer (markers toggled off) closes the card with its targets.
    markers->hide();
    settle();
    EXPECT_EQ(markers->target(0), nullptr);
}

class TimeOnTheScreen : public testing_support::TimelineScreenTest {};

TEST_F(TimeOnTheScreen, TheRulerSeeksAndTheReadoutShowsTheStartTimecode) {
    ProjectFields fields = testing_support::generatedFields(3, 2, QStringLiteral("Timed"));
    fields.timecodeStart = QStringLiteral("01:00:00:00");
    fields.fps = 29.97;
    open();
    load(Project(std::move(fields)));
    TimeReadout& readout = *view().findChild<TimeReadout*>();
    EXPECT_EQ(readout.text(), QStringLiteral("01:00:00:00"));
    EXPECT_EQ(readout.display().fps, 30);

    // The whole timeline is in view with room after it: a press past its end seeks to it.
    TimelineRuler& ruler = *view().findChild<TimelineRuler*>();
    QTest::mouseClick(&ruler, Qt::LeftButton, {}, QPoint(ruler.width() - 2, 20));
    settle();
    EXPECT_EQ(context->player().value().playheadSample, Samples(view().totalSamples()));
    EXPECT_EQ(readout.text(), QStringLiteral("01:07:00:00"));
}

} // namespace
} // namespace mirelo
