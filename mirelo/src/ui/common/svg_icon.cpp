#include "ui/common/svg_icon.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>

// The icons are compiled into the static ui library: naming their initialiser links them in.
static void registerIcons() {
    Q_INIT_RESOURCE(toolbar_icons);
}

namespace mirelo {

TintedSvgIcon::TintedSvgIcon(QString asset) : asset_(std::move(asset)) {
    static const bool registered = (registerIcons(), true);
    Q_UNUSED(registered);
    if (asset_.isEmpty())
        return;
    auto renderer = std::make_unique<QSvgRenderer>(QStringLiteral(":/") + asset_);
    if (renderer->isValid())
        renderer_ = std::move(renderer);
}

void TintedSvgIcon::paint(QPainter& painter, const QRectF& box, const QColor& tint) const {
    if (!renderer_ || box.isEmpty())
        return;
    // Drawn at the device's pixel ratio into an image of its own, then coloured through its
    // coverage, so that the tint keeps the drawing's antialiased edges.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::ceil(box.width() * ratio)), int(std::ceil(box.height() * ratio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter icon(&image);
        icon.setRenderHint(QPainter::Antialiasing);
        renderer_->render(&icon, QRectF(QPointF(0, 0), QSizeF(pixels)));
        icon.setCompositionMode(QPainter::CompositionMode_SourceIn);
        icon.fillRect(image.rect(), tint);
    }
    image.setDevicePixelRatio(ratio);
    painter.drawImage(box.topLeft(), image);
}

} // namespace mirelo
