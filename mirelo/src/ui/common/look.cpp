/*
 * Builds the colours, fonts, labels and scroll bar style that screens share, and paints three
 * kinds of rounded ground. The paint helpers change the caller's painter only between save and
 * restore, so its pen, brush and hints come back as they were. Nothing here keeps state between
 * calls.
 */
#include "ui/common/look.h"

#include <QLabel>

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace mirelo::look {

// The alpha byte of `rgb` is ignored, and `opacity` replaces it rather than scaling it.
QColor withOpacity(QRgb rgb, qreal opacity) {
    QColor colour = QColor::fromRgb(rgb);
    colour.setAlphaF(float(opacity));
    return colour;
}

// Moves each channel on its own, alpha included: white at 0.08 and white at 0.14 give white at
// 0.11 for a `t` of 0.5. `t` is used as given, without clamping.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    QColor colour;
    colour.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                   lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
    return colour;
}

// Changes a copy of the widget's palette, so its other roles stay. WindowText is the role a QLabel
// draws its text with.
void setTextColour(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    widget.setPalette(palette);
}

QColor tarvoTextBackground() {
    return black(0.30);
}

void paintHoverGround(QPainter& painter, const QRectF& rect, qreal opacity, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white(opacity));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

void paintContentBox(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(white(0.08), 1));
    painter.setBrush(black(0.18));
    // A one-pixel pen straddles its path, so the half-pixel inset keeps the whole edge inside
    // `rect` and on one row of pixels.
    painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.restore();
}

QFont font(qreal size, QFont::Weight weight, qreal letterSpacingEm) {
    QFont f;
    // Inter is installed with the application; DejaVu Sans stands in where it is not.
    f.setFamilies({QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")});
    // Qt's logical resolution is 96 per inch: a point is 4/3 of a pixel.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    // Absolute spacing is in pixels, hence em times the pixel size: 0.05 em at 13 gives 0.65
    // pixels.
    if (letterSpacingEm != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacingEm * size);
    return f;
}

QFont tabularFont(qreal size, QFont::Weight weight) {
    QFont f = font(size, weight);
    // Replaces the families set by font() but keeps its size and weight; the style hint guides the
    // choice of a substitute if this face is absent.
    f.setFamilies({QStringLiteral("DejaVu Sans Mono")});
    f.setStyleHint(QFont::Monospace);
    return f;
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    setTextColour(*label, colour);
    return label;
}

// The child selectors reach the content widget inside the viewport. The handle's radius is half
// the bar's width, which makes its ends round.
QString thinScrollAreaStyle() {
    return QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollArea > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 41); border-radius: 4px;"
        " min-height: 32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 71); }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
}

} // namespace mirelo::look

namespace mirelo {

void TarvoDialogUtil::paintDecoration(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour());
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace mirelo
