/*
 * Small painted widgets for state and progress, plus a label that cuts its text. Their setters
 * store the state and ask for a repaint, and the paint handlers draw from that state alone. Two of
 * them also run on time: the ring's animation follows its visibility, and the label's tooltip
 * timer follows the pointer.
 */
#include "ui/common/indicators.h"

#include "ui/common/look.h"

#include <QEnterEvent>
#include <QPainter>
#include <QToolTip>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace mirelo {

// --- StepBlocks ----------------------------------------------------------------------------

StepBlocks::StepBlocks(int filled, int count, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSteps(filled, count);
}

void StepBlocks::setSteps(int filled, int count) {
    count_ = std::max(count, 0);
    // count_ is made non-negative first because std::clamp needs its bounds in order. Five filled
    // of three becomes three, and a negative number becomes none.
    filled_ = std::clamp(filled, 0, count_);
    updateGeometry();
    update();
}

QSize StepBlocks::sizeHint() const {
    // There is one gap fewer than blocks; zero blocks are handled apart, as the formula would give
    // a negative width.
    return {count_ == 0 ? 0 : count_ * blockWidth + (count_ - 1) * blockGap, blockHeight};
}

void StepBlocks::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal top = (height() - blockHeight) / 2.0;
    for (int i = 0; i < count_; ++i) {
        painter.setBrush(i < filled_ ? QColor::fromRgba(look::accent) : look::white(0.08));
        painter.drawRoundedRect(QRectF(i * (blockWidth + blockGap), top, blockWidth, blockHeight),
                                3, 3);
    }
}

// --- EllipsisText --------------------------------------------------------------------------

EllipsisText::EllipsisText(QString text, QColor colour, QWidget* parent) : QLabel(parent) {
    setFont(look::font(13));
    look::setTextColour(*this, colour);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    // It may be narrower than its text (minimumSizeHint is 0 wide): then it cuts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(tooltipDelayMs);
    connect(&tipTimer_, &QTimer::timeout, this, &EllipsisText::showTip);
    setFullText(std::move(text));
}

void EllipsisText::setFullText(QString text) {
    // The full text is kept apart from the label's own text, which holds the cut form and is
    // worked out again at every resize.
    fullText_ = std::move(text);
    refresh();
    updateGeometry();
}

bool EllipsisText::isElided() const {
    return QLabel::text() != fullText_;
}

QSize EllipsisText::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize EllipsisText::sizeHint() const {
    // Rounded up: a width of whole pixels below the text's exact width would cut it.
    const qreal exact = QFontMetricsF(font()).horizontalAdvance(fullText_);
    // The size hint comes from the full text. If it came from the cut text, a label once narrowed
    // would never ask for its room back.
    return {qCeil(exact) + 1, fontMetrics().height()};
}

void EllipsisText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void EllipsisText::refresh() {
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, width()));
}

void EllipsisText::enterEvent(QEnterEvent* event) {
    // Leaving before the delay is over stops the timer, so a pointer passing across shows no tip.
    tipTimer_.start();
    QLabel::enterEvent(event);
}

void EllipsisText::leaveEvent(QEvent* event) {
    tipTimer_.stop();
    QToolTip::hideText();
    QLabel::leaveEvent(event);
}

void EllipsisText::showTip() {
    // The tip appears just below the label and carries the full text whether or not it is cut.
    QToolTip::showText(mapToGlobal(QPoint(0, height())), fullText_, this);
}

EllipsisText* buildEllipsisText(const QString& text, QWidget* parent) {
    return buildEllipsisText(text, look::white(0.70), parent);
}

EllipsisText* buildEllipsisText(const QString& text, const QColor& colour, QWidget* parent) {
    return new EllipsisText(text, colour, parent);
}

// --- IconBox -------------------------------------------------------------------------------

IconBox::IconBox(Glyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) {
    setFixedSize(side, side);
}

void IconBox::setHighlighted(bool highlighted) {
    // An unchanged state returns early and saves a repaint.
    if (highlighted_ == highlighted)
        return;
    highlighted_ = highlighted;
    update();
}

void IconBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(highlighted_ ? QColor::fromRgba(look::accent) : look::white(0.10), 1));
    painter.setBrush(highlighted_ ? look::withOpacity(look::accent, 0.12) : look::white(0.04));
    painter.drawRoundedRect(box, 8, 8);
    paintGlyph(painter, glyph_, QRectF(10, 10, 16, 16),
               highlighted_ ? QColor::fromRgba(look::accent) : look::secondaryText());
}

// --- ProgressRing --------------------------------------------------------------------------

ProgressRing::ProgressRing(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    // A loop count of -1 repeats until stopped, and 360 degrees looks the same as 0, so the turn
    // has no visible seam.
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressRing::showEvent(QShowEvent* event) {
    // The animation runs while the ring is shown; hiding stops it, so an unseen ring causes no
    // repaints.
    spin_.start();
    QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent* event) {
    spin_.stop();
    QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax(2.0, diameter_ / 10.0);
    // The pen is centred on the ring, so half the stroke lies outside it. For a diameter of 40 the
    // stroke is 4 and the ring is inset by 4, which leaves 2 pixels clear at the edge.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.setPen(QPen(look::withOpacity(look::accent, 0.18), stroke));
    painter.drawEllipse(ring);
    QPen arc(QColor::fromRgba(look::accent), stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    const qreal angle = spin_.currentValue().isValid() ? spin_.currentValue().toReal() : 0;
    // drawArc counts in sixteenths of a degree, counter-clockwise. The minus sign turns the arc
    // clockwise: at 90 degrees it starts at -1440 and spans 1600, which is 100 degrees.
    painter.drawArc(ring, int(-angle * 16), 100 * 16);
}

GlyphIcon::GlyphIcon(Glyph glyph, QColor colour, int side, QWidget* parent)
    : QWidget(parent), glyph_(glyph), colour_(std::move(colour)) {
    setFixedSize(side, side);
}

void GlyphIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The glyph fills the whole widget, so the side given at construction also sets the thickness
    // of its strokes.
    paintGlyph(painter, glyph_, QRectF(rect()), colour_);
}

} // namespace mirelo
