/*
 * Turns a glyph value into strokes on a painter. The path is built in grid units, with y growing
 * downwards, and paintGlyph moves and scales the painter so that the grid fills a centred square
 * of the box. Paths are built afresh for each call and nothing is cached. Shapes are outlines
 * without fill, so overlapping parts stay visible and dots are made from very short strokes or
 * tiny rings.
 */
#include "ui/common/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace mirelo {
namespace {

// Each glyph is drawn on a 24 by 24 grid.
constexpr qreal grid = 24;

// Walks once round the centre in 32 points, four to a tooth, with radii inner, outer, outer,
// inner. The points are 11.25 degrees apart and start half a step early, at -5.625, so the first
// tooth's top runs from 5.625 to 16.875 degrees.
QPainterPath gearPath() {
    QPainterPath path;
    constexpr int teeth = 8;
    constexpr qreal outer = 9.5, inner = 7.2;
    for (int i = 0; i < teeth * 4; ++i) {
        const qreal angle = (i / qreal(teeth * 4)) * 2 * M_PI - M_PI / (teeth * 4);
        const qreal radius = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        const QPointF point(12 + radius * qCos(angle), 12 + radius * qSin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    // The hub is a subpath of its own; as nothing is filled, it shows as a ring inside the toothed
    // outline.
    path.addEllipse(QPointF(12, 12), 3.2, 3.2);
    return path;
}

// Each case returns its finished path. A moveTo lifts the pen, so one glyph can hold several
// separate strokes. A value without a case falls out of the switch and gives an empty path, which
// draws nothing.
QPainterPath glyphPath(Glyph glyph) {
    QPainterPath path;
    switch (glyph) {
    case Glyph::gear:
        return gearPath();
    case Glyph::chevronRight:
        path.moveTo(9, 5.5);
        path.lineTo(15.5, 12);
        path.lineTo(9, 18.5);
        return path;
    case Glyph::arrowLeft:
        path.moveTo(19, 12);
        path.lineTo(5, 12);
        path.moveTo(11, 6);
        path.lineTo(5, 12);
        path.lineTo(11, 18);
        return path;
    case Glyph::arrowRight:
        path.moveTo(5, 12);
        path.lineTo(19, 12);
        path.moveTo(13, 6);
        path.lineTo(19, 12);
        path.lineTo(13, 18);
        return path;
    case Glyph::openInBrowser:
        path.moveTo(11, 5);
        path.lineTo(6, 5);
        // Rounded corners in these outlines are quadratic curves whose control point is the sharp
        // corner: here the line stops 2 units before (4, 5) and resumes 2 units below it.
        path.quadTo(4, 5, 4, 7);
        path.lineTo(4, 18);
        path.quadTo(4, 20, 6, 20);
        path.lineTo(17, 20);
        path.quadTo(19, 20, 19, 18);
        path.lineTo(19, 13);
        // The box outline stops at (11, 5) and (19, 13), which leaves its upper right corner open
        // for the arrow.
        path.moveTo(14, 4);
        path.lineTo(20, 4);
        path.lineTo(20, 10);
        path.moveTo(20, 4);
        path.lineTo(11, 13);
        return path;
    case Glyph::document:
        path.moveTo(14, 3);
        path.lineTo(7, 3);
        path.quadTo(5, 3, 5, 5);
        path.lineTo(5, 19);
        path.quadTo(5, 21, 7, 21);
        path.lineTo(17, 21);
        path.quadTo(19, 21, 19, 19);
        path.lineTo(19, 8);
        // Closing draws the slanted edge from (19, 8) back to (14, 3), the cut corner of the page;
        // the next stroke adds the fold under it.
        path.closeSubpath();
        path.moveTo(14, 3);
        path.lineTo(14, 8);
        path.lineTo(19, 8);
        return path;
    case Glyph::clock:
        path.addEllipse(QPointF(12, 12), 8.5, 8.5);
        // A new subpath starts the hands; without the move, the first line would be joined to the
        // ring.
        path.moveTo(12, 7);
        path.lineTo(12, 12);
        path.lineTo(15.5, 14);
        return path;
    case Glyph::checkCircle:
        path.addEllipse(QPointF(12, 12), 8.5, 8.5);
        path.moveTo(8.2, 12.3);
        path.lineTo(11, 15);
        path.lineTo(16, 9.5);
        return path;
    case Glyph::warningTriangle:
        path.moveTo(12, 4);
        path.lineTo(21, 19.5);
        path.lineTo(3, 19.5);
        path.closeSubpath();
        // closeSubpath leaves the current point at (0, 0), so the next stroke has to begin with a
        // move.
        path.moveTo(12, 10);
        path.lineTo(12, 14);
        // A stroke of 0.2 units is hardly a line, but the round caps of the pen make it a dot.
        path.moveTo(12, 16.8);
        path.lineTo(12, 17);
        return path;
    case Glyph::errorCircle:
        path.addEllipse(QPointF(12, 12), 8.5, 8.5);
        path.moveTo(12, 7.5);
        path.lineTo(12, 12.5);
        path.moveTo(12, 15.8);
        path.lineTo(12, 16);
        return path;
    case Glyph::turningArrows:
        // arcMoveTo goes to the start of the arc without drawing, where arcTo alone would add a
        // line from the current point. Angles run counter-clockwise from three o'clock: the arcs
        // cover 30 to 180 and 210 to 360 degrees, leaving two gaps of 30.
        path.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 30);
        path.arcTo(QRectF(4.5, 4.5, 15, 15), 30, 150);
        path.moveTo(16, 4.6);
        // The corner of the arrowhead sits on the start of the first arc: radius 7.5 at 30 degrees
        // is about (18.5, 8.25). A change to the circle or the angle has to move the head as well.
        path.lineTo(18.5, 8.2);
        path.lineTo(14.3, 8.8);
        path.arcMoveTo(QRectF(4.5, 4.5, 15, 15), 210);
        path.arcTo(QRectF(4.5, 4.5, 15, 15), 210, 150);
        path.moveTo(8, 19.4);
        path.lineTo(5.5, 15.8);
        path.lineTo(9.7, 15.2);
        return path;
    case Glyph::folder:
        path.moveTo(3.5, 7);
        path.quadTo(3.5, 5, 5.5, 5);
        path.lineTo(9.5, 5);
        path.lineTo(11.5, 7.5);
        path.lineTo(18.5, 7.5);
        path.quadTo(20.5, 7.5, 20.5, 9.5);
        path.lineTo(20.5, 17);
        path.quadTo(20.5, 19, 18.5, 19);
        path.lineTo(5.5, 19);
        path.quadTo(3.5, 19, 3.5, 17);
        path.closeSubpath();
        return path;
    case Glyph::save:
        path.moveTo(4, 14);
        path.lineTo(4, 18);
        path.quadTo(4, 20, 6, 20);
        path.lineTo(18, 20);
        path.quadTo(20, 20, 20, 18);
        path.lineTo(20, 14);
        path.moveTo(12, 4);
        path.lineTo(12, 15);
        path.moveTo(7.5, 10.5);
        path.lineTo(12, 15);
        path.lineTo(16.5, 10.5);
        return path;
    case Glyph::check:
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.5);
        path.lineTo(19, 7);
        return path;
    case Glyph::cross:
        path.moveTo(7, 7);
        path.lineTo(17, 17);
        path.moveTo(17, 7);
        path.lineTo(7, 17);
        return path;
    case Glyph::exclamation:
        path.moveTo(12, 5);
        path.lineTo(12, 14);
        path.moveTo(12, 18.5);
        path.lineTo(12, 19);
        return path;
    case Glyph::minus:
        path.moveTo(7, 12);
        path.lineTo(17, 12);
        return path;
    case Glyph::chevronUp:
        path.moveTo(5.5, 15);
        path.lineTo(12, 8.5);
        path.lineTo(18.5, 15);
        return path;
    case Glyph::chevronDown:
        path.moveTo(5.5, 9);
        path.lineTo(12, 15.5);
        path.lineTo(18.5, 9);
        return path;
    case Glyph::exportReport:
        path.moveTo(12, 15);
        path.lineTo(12, 4);
        path.moveTo(8, 8);
        path.lineTo(12, 4);
        path.lineTo(16, 8);
        path.moveTo(5, 13);
        path.lineTo(5, 18);
        path.quadTo(5, 20, 7, 20);
        path.lineTo(17, 20);
        path.quadTo(19, 20, 19, 18);
        path.lineTo(19, 13);
        return path;
    case Glyph::play:
        path.moveTo(8, 5);
        path.lineTo(19, 12);
        path.lineTo(8, 19);
        // The close draws the left edge from (8, 19) up to (8, 5).
        path.closeSubpath();
        return path;
    case Glyph::signOut:
        path.moveTo(10, 4);
        path.lineTo(6, 4);
        path.quadTo(4, 4, 4, 6);
        path.lineTo(4, 18);
        path.quadTo(4, 20, 6, 20);
        path.lineTo(10, 20);
        path.moveTo(10, 12);
        path.lineTo(20, 12);
        path.moveTo(16, 8);
        path.lineTo(20, 12);
        path.lineTo(16, 16);
        return path;
    case Glyph::plus:
        path.moveTo(12, 5);
        path.lineTo(12, 19);
        path.moveTo(5, 12);
        path.lineTo(19, 12);
        return path;
    case Glyph::arrowsLeftRight:
        path.moveTo(4, 12);
        path.lineTo(20, 12);
        path.moveTo(8, 8);
        path.lineTo(4, 12);
        path.lineTo(8, 16);
        path.moveTo(16, 8);
        path.lineTo(20, 12);
        path.lineTo(16, 16);
        return path;
    case Glyph::arrowsUpDown:
        path.moveTo(12, 4);
        path.lineTo(12, 20);
        path.moveTo(8, 8);
        path.lineTo(12, 4);
        path.lineTo(16, 8);
        path.moveTo(8, 16);
        path.lineTo(12, 20);
        path.lineTo(16, 16);
        return path;
    case Glyph::trash:
        path.moveTo(5, 7);
        path.lineTo(19, 7);
        path.moveTo(10, 7);
        path.lineTo(10, 5);
        path.lineTo(14, 5);
        path.lineTo(14, 7);
        path.moveTo(7, 7);
        // The can tapers from 10 units wide under the lid to 8 at the bottom.
        path.lineTo(8, 19);
        path.lineTo(16, 19);
        path.lineTo(17, 7);
        path.moveTo(10.5, 10.5);
        path.lineTo(10.5, 15.5);
        path.moveTo(13.5, 10.5);
        path.lineTo(13.5, 15.5);
        return path;
    case Glyph::pencil:
        path.moveTo(5, 19);
        path.lineTo(6, 15);
        path.lineTo(15.5, 5.5);
        path.lineTo(18.5, 8.5);
        path.lineTo(9, 18);
        path.closeSubpath();
        path.moveTo(13.5, 7.5);
        path.lineTo(16.5, 10.5);
        return path;
    case Glyph::swapArrows:
        path.moveTo(4, 8);
        path.lineTo(19, 8);
        path.moveTo(15, 4);
        path.lineTo(19, 8);
        path.lineTo(15, 12);
        // The second arrow is the first one turned by half a circle about (12, 12), so (4, 8)
        // becomes (20, 16).
        path.moveTo(20, 16);
        path.lineTo(5, 16);
        path.moveTo(9, 12);
        path.lineTo(5, 16);
        path.lineTo(9, 20);
        return path;
    case Glyph::link:
        // The radius is half the height, which makes both ends semicircles, and the two rings
        // overlap between x 11 and 13.
        path.addRoundedRect(QRectF(3, 9, 10, 6), 3, 3);
        path.addRoundedRect(QRectF(11, 9, 10, 6), 3, 3);
        return path;
    case Glyph::stackedSquares:
        path.addRoundedRect(QRectF(8, 4, 12, 12), 2, 2);
        // Just the left and bottom edges of the rear square are drawn, because the unfilled front
        // square could not hide the others.
        path.moveTo(4, 9);
        path.lineTo(4, 18);
        path.quadTo(4, 20, 6, 20);
        path.lineTo(15, 20);
        return path;
    case Glyph::grip:
        // The rings are smaller than the pen is thick at usual icon sizes. At 16 pixels the pen is
        // 2.4 units wide, and its half, 1.2, exceeds the radius of 0.9, so the rings close up into
        // solid dots.
        for (const qreal x : {9.5, 14.5})
            for (const qreal y : {6.0, 12.0, 18.0})
                path.addEllipse(QPointF(x, y), 0.9, 0.9);
        return path;
    case Glyph::infoCircle:
        path.addEllipse(QPointF(12, 12), 8.5, 8.5);
        path.moveTo(12, 11);
        path.lineTo(12, 16.5);
        path.moveTo(12, 7.8);
        path.lineTo(12, 8);
        return path;
    case Glyph::tag:
        path.moveTo(4, 5);
        path.lineTo(4, 12);
        path.lineTo(13, 21);
        path.lineTo(21, 13);
        path.lineTo(12, 4);
        path.lineTo(5, 4);
        path.closeSubpath();
        path.addEllipse(QPointF(8.5, 8.5), 1.3, 1.3);
        return path;
    }
    return path;
}

} // namespace

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, const QColor& colour) {
    const qreal side = qMin(box.width(), box.height());
    // Scaling the painter scales the pen as well, so the stroke width below is divided by this
    // factor: for a side of 16 the factor is 2/3, and 2.4 units come out as 1.6 pixels.
    const qreal scale = side / grid;
    // Position, scale, pen, brush and render hint all change below; the matching restore lets a
    // caller go on painting with its own.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The move comes before the scale, so that it is measured in the units of the box. A box of 20
    // by 16 gives a side of 16, with 2 left free on both sides.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(scale, scale);
    // 1.6 pixels of stroke from 14 pixels up, thinner for smaller icons but never below one.
    QPen pen(colour, qMax(1.0, 1.6 * qMin(1.0, side / 14.0)) / scale);
    // Round caps are needed for more than looks: the dots of the exclamation marks and of the i
    // are short strokes that depend on them.
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // A caller may have a brush set, as IconBox does for its ground, and it would fill the
    // outlines.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyphPath(glyph));
    painter.restore();
}

} // namespace mirelo
