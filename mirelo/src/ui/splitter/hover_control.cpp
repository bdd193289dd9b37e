/*
 * Runs one callback per tap on a small control, paints a faint ground while the pointer is over
 * it, and draws rows of segments made from such controls. A callback set through setOnTap()
 * decides whether the control is enabled, and enter and leave events then keep the hover flag that
 * subclasses read when they paint. SegmentRow draws the ground and lays its segments out from left
 * to right.
 */
#include "ui/splitter/hover_control.h"

#include "ui/common/look.h"

#include <QHBoxLayout>
#include <QPainter>

namespace mirelo {

HoverControl::HoverControl(std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent) {
    // A tap leaves keyboard focus where it was, so a text field being edited nearby does not lose
    // it.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_)
            onTap_();
    });
    setOnTap(std::move(onTap));
}

void HoverControl::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setEnabled(bool(onTap_));
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A disabled control ignores enterEvent(), so a flag left over from before would keep the
    // hover ground painted until the pointer leaves.
    if (!onTap_)
        hovered_ = false;
    update();
}

void HoverControl::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (!isEnabled())
        return;
    hovered_ = true;
    update();
}

void HoverControl::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

void HoverControl::paintHover(QPainter& painter, qreal radius) const {
    if (hovered_)
        look::paintHoverGround(painter, QRectF(rect()), 0.06, radius);
}

SegmentRow::Segment::Segment(const QString& label, bool selected, bool accentSelected,
                             qreal fontSize, std::function<void()> onTap, QWidget* parent)
    : HoverControl(std::move(onTap), parent), selected_(selected), accentSelected_(accentSelected) {
    setText(label);
    setFont(look::font(fontSize, selected ? QFont::DemiBold : QFont::Normal));
}

// Leaves 11 pixels on either side of the centred label: a 40 pixel text gives 62 by 28.
QSize SegmentRow::Segment::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 22, 28};
}

void SegmentRow::Segment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset keeps the one pixel outline inside the widget and sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor textColour = look::secondaryText();
    if (selected_ && accentSelected_) {
        painter.setPen(QPen(QColor::fromRgba(look::accent), 1));
        painter.setBrush(look::withOpacity(look::accent, 0.14));
        painter.drawRoundedRect(box, 6, 6);
        textColour = QColor::fromRgba(look::accent);
    } else if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look::white(0.12));
        painter.drawRoundedRect(box, 6, 6);
        textColour = look::primaryText();
    } else {
        paintHover(painter);
    }
    painter.setPen(textColour);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

SegmentRow::SegmentRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentRow::addSegment(Segment* segment) {
    // The list keeps the order of adding; the layout makes the segment a child of this row, which
    // then owns it.
    segments_.append(segment);
    layout()->addWidget(segment);
}

void SegmentRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(0.08), 1));
    painter.setBrush(look::black(0.18));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

} // namespace mirelo
