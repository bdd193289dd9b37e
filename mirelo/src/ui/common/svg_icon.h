// Icons of the application's resources (SVG, drawn with Qt Svg) tinted in one colour, so that a
// control shows its lit or dim look with the same file.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace mirelo {

// Paints the SVG at `resource` (":/assets/…") into `box`, every drawn pixel in `colour`; nothing
// for a resource that does not load.
void paintSvgIcon(QPainter& painter, const QString& resource, const QRectF& box,
                  const QColor& colour);

} // namespace mirelo
