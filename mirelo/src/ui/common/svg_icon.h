// Icons shipped as SVG files among the application's resources, painted in one colour so that
// they take the colour of their control's state.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QSvgRenderer>

#include <memory>

class QPainter;

namespace mirelo {

class TintedSvgIcon {
public:
    // `asset` is a path under the resources ("assets/toolbar_btns/play.svg"); it is read now.
    explicit TintedSvgIcon(QString asset = {});

    const QString& asset() const { return asset_; }
    // Whether the asset is among the resources and reads as an SVG drawing.
    bool loads() const { return renderer_ != nullptr; }
    // Paints the drawing into `box`, every painted pixel in `tint` with the drawing's own
    // coverage; an asset that does not load paints nothing.
    void paint(QPainter& painter, const QRectF& box, const QColor& tint) const;

private:
    QString asset_;
    std::unique_ptr<QSvgRenderer> renderer_;
};

} // namespace mirelo
