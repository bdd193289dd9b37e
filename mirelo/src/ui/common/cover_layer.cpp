/*
 * Keeps a child widget stretched over its host by watching the host's resize events, and paints
 * its ground unless that is fully transparent.
 */
#include "ui/common/cover_layer.h"

#include <QEvent>
#include <QPainter>

namespace mirelo {

CoverLayer::CoverLayer(QWidget& host, QColor ground) : QWidget(&host), ground_(ground) {
    setGeometry(host.rect());
    host.installEventFilter(this);
    raise();
}

void CoverLayer::paintEvent(QPaintEvent*) {
    if (ground_.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), ground_);
}

bool CoverLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // Nothing is swallowed, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace mirelo
