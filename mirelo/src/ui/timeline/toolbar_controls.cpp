/*
 * Paints the toolbar's small controls by hand and reports user input through callbacks given at
 * construction. The state setters compare first and request a repaint only on a change, so they
 * can be called often. In the slider, a press or drag goes through moveTo, which stores the value
 * and then calls back, whereas setValue stays silent; outside code can therefore mirror a value
 * into the slider without a feedback loop. The buttons do not change their own lit state on a
 * click: the owner does that through setActive or setLit.
 */
#include "ui/timeline/toolbar_controls.h"

#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/timeline/flat_slider_thumb.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace mirelo {

namespace {
constexpr int glyphSide = 16;
constexpr int glyphGap = 8;
constexpr int thumbWidth = int(FlatSliderThumbShape::width);
} // namespace

// The range must have minimum <= maximum, as std::clamp in setValue requires. The value starts at
// the minimum without a call to onChanged.
FlatSlider::FlatSlider(Glyph glyph, int trackWidth, double minimum, double maximum,
                       std::function<void(double)> onChanged, QWidget* parent)
    : QWidget(parent), glyph_(glyph), trackWidth_(trackWidth), minimum_(minimum), maximum_(maximum),
      value_(minimum), onChanged_(std::move(onChanged)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tipTimer_.setSingleShot(true);
    tipTimer_.setInterval(tooltipDelayMs);
    connect(&tipTimer_, &QTimer::timeout, this, [this] {
        // The pointer may have gone by the time the timer fires, so this is checked again. The tip
        // is placed at the slider's lower left corner.
        if (underMouse())
            QToolTip::showText(mapToGlobal(QPoint(0, height())), toolTip(), this);
    });
}

QSize FlatSlider::sizeHint() const {
    // One thumb width is added to the track because the thumb is centred on the value and hangs
    // over by half its width at either end.
    return {glyphSide + glyphGap + trackWidth_ + thumbWidth, 28};
}

QRectF FlatSlider::trackRect() const {
    // Starts after the glyph and its gap plus half a thumb, so the thumb at the minimum does not
    // cover the gap. Painting and moveTo both use this rectangle, which keeps the drawn thumb
    // under the pointer.
    return {double(glyphSide + glyphGap) + thumbWidth / 2.0, height() / 2.0 - 0.5,
            double(trackWidth_), 1};
}

void FlatSlider::setValue(double value) {
    const double clamped = std::clamp(value, minimum_, maximum_);
    if (clamped == value_)
        return;
    value_ = clamped;
    update();
}

void FlatSlider::moveTo(double x) {
    const QRectF track = trackRect();
    // A drag beyond either end holds at that end. With a range of 1 to 5, a press a quarter of the
    // way along the track gives 1 + 0.25 * 4 = 2.
    const double share = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    const double value = minimum_ + share * (maximum_ - minimum_);
    setValue(value);
    // Called even when the value stayed the same, for instance on repeated moves beyond an end, so
    // the callback must tolerate repeats.
    if (onChanged_)
        onChanged_(value_);
}

void FlatSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintGlyph(painter, glyph_, QRectF(0, (height() - glyphSide) / 2.0, glyphSide, glyphSide),
               look::white(0.54));
    const QRectF track = trackRect();
    // A range of zero width would divide by zero; its thumb is drawn at the left end.
    const double share = maximum_ > minimum_ ? (value_ - minimum_) / (maximum_ - minimum_) : 0;
    const double split = track.left() + share * track.width();
    painter.fillRect(QRectF(track.left(), track.top(), split - track.left(), 1),
                     QColor::fromRgba(look::accent));
    painter.fillRect(QRectF(split, track.top(), track.right() - split, 1), look::white(0.12));
    FlatSliderThumbShape::paint(painter, QPointF(split, height() / 2.0));
}

void FlatSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        moveTo(event->position().x());
}

void FlatSlider::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button of its own, so the held buttons are asked instead.
    if (event->buttons() & Qt::LeftButton)
        moveTo(event->position().x());
}

void FlatSlider::enterEvent(QEnterEvent*) {
    // The delay counts from the moment the pointer enters; moves inside the slider do not restart
    // it.
    tipTimer_.start();
}

void FlatSlider::leaveEvent(QEvent*) {
    tipTimer_.stop();
}

CornerToggle::CornerToggle(QString label, QString tip, QRgb colour, std::function<void()> onClick,
                           QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
    // Pointer only: the timeline's keys belong to its keyboard handler, and a focused button
    // would take Space for itself.
    setFocusPolicy(Qt::NoFocus);
    setText(std::move(label));
    setToolTip(std::move(tip));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
        // Calling an empty std::function throws, so a button built without a callback simply does
        // nothing.
        if (onClick)
            onClick();
    });
}

void CornerToggle::setActive(bool active) {
    if (active == active_)
        return;
    active_ = active;
    update();
}

void CornerToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active_) {
        painter.setPen(QPen(look::withOpacity(colour_, 0.6), 1));
        // A 1-pixel pen is centred on its path, so the half-pixel inset makes the border fill
        // whole pixels and keeps it inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    painter.setPen(active_ ? QColor::fromRgba(colour_) : look::white(0.54));
    painter.setFont(look::font(13, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SquareGlyphButton::SquareGlyphButton(Glyph glyph, QString tip, std::function<void()> onClick,
                                     QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    setToolTip(std::move(tip));
    setFocusPolicy(Qt::NoFocus); // pointer only, as the corner toggles
    setCursor(Qt::PointingHandCursor);
    setFixedSize(CornerToggle::side, CornerToggle::side);
    connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
}

void SquareGlyphButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(underMouse() ? 0.3 : 0.16), 1));
    painter.setBrush(look::white(underMouse() ? 0.08 : 0.04));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    // The inset of 7 leaves a 14 by 14 glyph in the 28 by 28 square.
    paintGlyph(painter, glyph_, QRectF(rect()).adjusted(7, 7, -7, -7), look::white(0.8));
}

BusyChip::BusyChip(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 12, 4);
    layout->setSpacing(8);
    layout->addWidget(new ProgressRing(14, this));
    auto* label = new QLabel(this);
    // setText and text() find the label by this name and use the result unchecked, so the name has
    // to be the same in all three places.
    label->setObjectName(QStringLiteral("busyText"));
    label->setFont(look::font(12));
    look::setTextColour(*label, look::secondaryText());
    layout->addWidget(label);
    setAttribute(Qt::WA_StyledBackground, false);
}

void BusyChip::setText(const QString& text) {
    findChild<QLabel*>(QStringLiteral("busyText"))->setText(text);
}

QString BusyChip::text() const {
    return findChild<QLabel*>(QStringLiteral("busyText"))->text();
}

ToolbarTextButton::ToolbarTextButton(std::optional<Glyph> glyph, QString text,
                                     std::function<void()> onClick, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
    setFont(look::font(12, QFont::Medium));
    setFocusPolicy(Qt::NoFocus); // pointer only, as the corner toggles
    setText(std::move(text));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [onClick = std::move(onClick)] {
        if (onClick)
            onClick();
    });
}

void ToolbarTextButton::setLit(bool lit) {
    if (lit == lit_)
        return;
    lit_ = lit;
    update();
}

QSize ToolbarTextButton::sizeHint() const {
    const int glyphPart = glyph_ ? glyphSide + 6 : 0;
    // The text counts for at most 240 pixels; longer text is elided when painted. The 22 covers
    // the two side margins of 10 and 2 spare pixels: a text 100 wide with a glyph asks for 100 +
    // 22 + 22 = 144.
    return {std::min(fontMetrics().horizontalAdvance(text()), 240) + glyphPart + 22, 28};
}

void ToolbarTextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = lit_ ? QColor::fromRgba(look::accent) : look::white(0.8);
    painter.setPen(QPen(lit_ ? look::withOpacity(look::accent, 0.6) : look::white(0.16), 1));
    painter.setBrush(look::white(underMouse() ? 0.08 : 0.04));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QRectF inner = QRectF(rect()).adjusted(10, 0, -10, 0);
    if (glyph_) {
        paintGlyph(painter, *glyph_,
                   QRectF(inner.left(), (height() - glyphSide) / 2.0, glyphSide, glyphSide), ink);
        // The text begins after the glyph and the same gap of 6 that sizeHint reserves; changing
        // one without the other would elide text that should fit.
        inner.setLeft(inner.left() + glyphSide + 6);
    }
    painter.setPen(ink);
    painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(inner.width())));
}

// Counts whole frames first and derives the other fields from that count, so they cannot disagree.
// At 25 fps, 3661.5 seconds are 91537 frames: 3661 whole seconds and 12 frames, written
// 01:01:01:12. Negative times show as zero, a rate below 1 counts as 1, and hours beyond 99 take
// more digits.
QString timecodeText(double seconds, int fps) {
    const int rate = std::max(1, fps);
    // The small addition absorbs rounding: 0.29 * 100 comes out just under 29 in floating point
    // and would otherwise show frame 28.
    const auto totalFrames = qint64(std::floor(std::max(0.0, seconds) * rate + 1e-6));
    const qint64 frames = totalFrames % rate;
    const qint64 wholeSeconds = totalFrames / rate;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(wholeSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(wholeSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(wholeSeconds % 60, 2, 10, QLatin1Char('0'))
        .arg(frames, 2, 10, QLatin1Char('0'));
}

TimeReadout::TimeReadout(QWidget* parent) : QWidget(parent) {
    setFont(look::font(15, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    text_ = timecodeText(0, 25);
}

void TimeReadout::setTime(Samples playhead, int sampleRate, double startSeconds, int fps) {
    const double seconds = startSeconds + (sampleRate > 0 ? double(playhead) / sampleRate : 0);
    const QString text = timecodeText(seconds, fps);
    // The playhead can move many times within one frame; comparing the finished text avoids
    // repainting for those moves.
    if (text == text_)
        return;
    text_ = text;
    update();
}

QSize TimeReadout::sizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00")) + 24, 28};
}

void TimeReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look::black(0.35));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    painter.setPen(look::primaryText());
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

} // namespace mirelo
