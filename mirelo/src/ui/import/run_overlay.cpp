#include "ui/import/run_overlay.h"

#include "ui/common/look.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>

namespace mirelo {

RunOverlay::RunOverlay(QWidget& host) : QWidget(&host) {
    new QGridLayout(this);
    setGeometry(host.rect());
    host.installEventFilter(this);
    raise();
}

void RunOverlay::setPanel(QWidget* panel) {
    static_cast<QGridLayout*>(layout())->addWidget(panel, 0, 0, Qt::AlignCenter);
}

void RunOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), look::black(0.54));
}

bool RunOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace mirelo
