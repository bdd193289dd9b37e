/*
 * Divides a header rectangle into parts, draws them and finds the part under a point. The geometry
 * comes from layout() alone: paint() draws into its rectangles and spotAt() tests points against
 * them, so what is seen and what is clicked agree as long as both get the same Parts. Nothing is
 * kept between calls. The video flag given to layout() must match Look::video, because a video
 * header's indicator, solo and mute rectangles stay empty.
 */
#include "ui/timeline/track_header_look.h"

#include "ui/common/glyphs.h"
#include "ui/common/look.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace mirelo::track_header {
namespace {

QColor selectedGround() {
    QColor colour = QColor::fromRgb(129, 128, 128);
    colour.setAlphaF(0.216f);
    return colour;
}

void paintRings(QPainter& painter, const QRectF& slot, bool stereo, const QColor& colour) {
    const QSizeF box = stereo ? QSizeF(15, 10) : QSizeF(10, 10);
    const QRectF area(slot.center() - QPointF(box.width() / 2, box.height() / 2), box);
    // The inset leaves room for the pen: r is 4.1 in a box 10 high, and half of the 1.1 pen brings
    // the outline to 4.65, inside the 5 available.
    const double r = box.height() / 2 - 0.9;
    painter.setPen(QPen(colour, 1.1));
    painter.setBrush(Qt::NoBrush);
    const QPointF middle = area.center();
    if (!stereo) {
        painter.drawEllipse(middle, r, r);
        return;
    }
    // With r = 4.1 the shift is about 2.15, so the centres lie 4.3 apart, little more than one
    // radius, and the rings overlap.
    const double shift = 1.05 * r / 2;
    painter.drawEllipse(middle - QPointF(shift, 0), r, r);
    painter.drawEllipse(middle + QPointF(shift, 0), r, r);
}

void paintBadge(QPainter& painter, const QRectF& slot, const QString& label, const QColor& colour) {
    const QFont font = look::font(8, QFont::DemiBold, 0.2 / 8);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(label) + 6, metrics.height() + 1);
    // Centred on the slot; a wide label may reach past it into the gaps beside it.
    const QRectF box(slot.center() - QPointF(size.width() / 2, size.height() / 2), size);
    // Both tints scale the alpha the colour already has: at 0.54 the ground gets about 0.076 and
    // the edge 0.216.
    QColor ground = colour;
    ground.setAlphaF(colour.alphaF() * 0.14f);
    QColor edge = colour;
    edge.setAlphaF(colour.alphaF() * 0.40f);
    painter.setPen(QPen(edge, 0.6));
    painter.setBrush(ground);
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, label);
}

void paintButton(QPainter& painter, const QRectF& box, const QString& letter, bool active,
                 QRgb activeColour) {
    painter.setPen(Qt::NoPen);
    // The alpha byte of activeColour counts here, so a colour passed in needs 0xFF at its top to
    // paint opaque.
    painter.setBrush(active ? QColor::fromRgba(activeColour) : look::white(0.08));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(active ? QColor(Qt::black) : look::white(0.54));
    painter.setFont(look::font(10, QFont::Bold));
    painter.drawText(box, Qt::AlignCenter, letter);
}

} // namespace

// Works inwards from both ends of the body and gives the name box what remains. For a header at x
// = 0, an audio track has its indicator at 11 to 31, mute at 189 to 209, solo at 166 to 186 and
// the name box at 37 to 160; a video track's name box runs on to 209. The body's width follows
// from the width constant, not from the rectangle passed in.
Parts layout(const QRectF& header, bool video) {
    Parts parts;
    const double h = header.height();
    parts.strip = QRectF(header.left(), header.top(), stripWidth, h);
    parts.body = QRectF(header.left() + stripWidth, header.top(), width - stripWidth, h);
    const double middle = header.center().y();
    double left = parts.body.left() + gap;
    if (!video)
        parts.indicator = QRectF(left, middle - indicatorSlot / 2, indicatorSlot, indicatorSlot);
    // Advances for video tracks too, so that names start at the same x in every row.
    left += indicatorSlot + gap;
    double right = parts.body.right() - gap;
    if (!video) {
        parts.mute = QRectF(right - buttonSize, middle - buttonSize / 2, buttonSize, buttonSize);
        parts.solo = parts.mute.translated(-buttonSize - buttonGap, 0);
        right = parts.solo.left() - gap;
    }
    const double boxHeight = std::max(20.0, h - 32);
    parts.nameBox = QRectF(left, middle - boxHeight / 2, std::max(0.0, right - left), boxHeight);
    parts.chevron = QRectF(parts.nameBox.right() - gap - chevronWidth, parts.nameBox.top(),
                           chevronWidth, parts.nameBox.height());
    return parts;
}

// The first match wins, so the order matters: the chevron lies inside the name box and must come
// before it, and the body encloses the rest and comes last. A point on the strip gives none.
Spot spotAt(const Parts& parts, const QPointF& point) {
    for (const auto& [rect, spot] : {std::pair{parts.solo, Spot::solo},
                                     {parts.mute, Spot::mute},
                                     {parts.chevron, Spot::chevron},
                                     {parts.nameBox, Spot::nameBox},
                                     {parts.indicator, Spot::indicator},
                                     {parts.body, Spot::body}})
        if (!rect.isEmpty() && rect.contains(point))
            return spot;
    return Spot::none;
}

void paint(QPainter& painter, const Parts& parts, const Look& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The strip rounded on its left corners only: a rounded rectangle under a square patch.
    QPainterPath strip;
    // The shape is 4 wider than the strip, as much as the corner radius, so its right-hand
    // rounding falls outside the clip. The inner save and restore keep that clip from cutting off
    // the body.
    strip.addRoundedRect(parts.strip.adjusted(0, 0, 4, 0), 4, 4);
    painter.save();
    painter.setClipRect(parts.strip);
    painter.fillPath(strip, look.strip);
    painter.restore();

    painter.fillRect(parts.body, look.selected ? selectedGround() : look::black(0.10));

    const QColor indicatorColour = look::white(0.54);
    if (look.indicator) {
        if (look.indicator->badge)
            paintBadge(painter, parts.indicator, look.indicator->label, indicatorColour);
        else
            paintRings(painter, parts.indicator, look.indicator->stereo, indicatorColour);
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(look::tarvoTextBackground());
    painter.drawRoundedRect(parts.nameBox, 4, 4);
    const QColor text = look::white(0.70);
    painter.setPen(text);
    painter.setFont(look::font(12));
    const QRectF name(parts.nameBox.left() + gap, parts.nameBox.top(),
                      parts.chevron.left() - parts.nameBox.left() - gap, parts.nameBox.height());
    // The text is measured with the painter's current font, so the font has to be set before this
    // call.
    painter.drawText(
        name, Qt::AlignLeft | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(look.name, Qt::ElideRight, int(name.width())));
    const QRectF chevron(parts.chevron.center() - QPointF(5, 5), QSizeF(10, 10));
    paintGlyph(painter, Glyph::chevronDown, chevron, text);

    if (!look.video) {
        paintButton(painter, parts.solo, QStringLiteral("S"), look.solo, soloColour);
        paintButton(painter, parts.mute, QStringLiteral("M"), look.mute, muteColour);
    }
    painter.restore();
}

} // namespace mirelo::track_header
