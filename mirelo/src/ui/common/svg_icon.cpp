#include "ui/common/svg_icon.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Outside any namespace, as the resource's initialiser is.
static void registerIcons() {
    Q_INIT_RESOURCE(timeline_icons);
}

namespace mirelo {

void paintSvgIcon(QPainter& painter, const QString& resource, const QRectF& box,
                  const QColor& colour) {
    static const bool registered = (registerIcons(), true);
    (void)registered;
    QSvgRenderer renderer(resource);
    if (!renderer.isValid() || box.isEmpty())
        return;
    // Drawn at the device's scale, then every pixel takes the colour at its own coverage.
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage image(int(std::ceil(box.width() * scale)), int(std::ceil(box.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        QPainter icon(&image);
        icon.setRenderHint(QPainter::Antialiasing);
        renderer.render(&icon, QRectF(QPointF(0, 0), box.size()));
        icon.setCompositionMode(QPainter::CompositionMode_SourceIn);
        icon.fillRect(QRectF(QPointF(0, 0), box.size()), colour);
    }
    painter.drawImage(box.topLeft(), image);
}

} // namespace mirelo
