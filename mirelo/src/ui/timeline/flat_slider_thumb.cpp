/*
 * Fills the thumb without an outline and restores the painter's state afterwards; a centre of (10,
 * 10) gives x 7 to 13, y 4 to 16.
 */
#include "ui/timeline/flat_slider_thumb.h"

#include <QPainter>

namespace mirelo {

void FlatSliderThumbShape::paint(QPainter& painter, QPointF centre, std::optional<QColor> colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.value_or(QColor(Qt::white)));
    painter.drawRoundedRect(QRectF(centre.x() - width / 2, centre.y() - height / 2, width, height),
                            cornerRadius, cornerRadius);
    painter.restore();
}

} // namespace mirelo
