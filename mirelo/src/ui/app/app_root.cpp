/*
 * Gives a window without a system frame its painted edge and a way to be dragged. The constructor
 * makes it translucent, so only the rounded page from paintEvent shows, and a press in the top
 * strip hands the move to the system. One stacked layout holds the home that setHome swaps.
 */
#include "ui/app/app_root.h"

#include "ui/common/look.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QWindow>

namespace mirelo {
namespace {
constexpr qreal cornerRadius = 10;
} // namespace

AppRoot::AppRoot(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QLatin1String(title));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(minimumWindowWidth, minimumWindowHeight);
    stack_ = new QStackedLayout(this);
    // Keeps the home off the one-pixel border that paintEvent draws.
    stack_->setContentsMargins(1, 1, 1, 1);
    // Without a title bar or an application menu, the keyboard is the way to quit.
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    // exit, not quit: quit asks the windows to close, and closing only hides this one.
    connect(quit, &QShortcut::activated, qApp, [] { QCoreApplication::exit(0); });
}

void AppRoot::setHome(QWidget* home) {
    if (home_) {
        stack_->removeWidget(home_);
        // Deleted from the event loop, since the swap may be asked for from inside the old home's
        // own handler.
        home_->deleteLater();
    }
    home_ = home;
    if (home_) {
        stack_->addWidget(home_);
        stack_->setCurrentWidget(home_);
    }
}

void AppRoot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(0.06), 1));
    painter.setBrush(QColor::fromRgba(look::pageGround));
    // The half-pixel inset centres the pen on whole pixels: at width 630 the side lines run at 0.5
    // and 629.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius,
                            cornerRadius);
}

void AppRoot::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void AppRoot::mousePressEvent(QMouseEvent* event) {
    // The window handle is null until the native window exists.
    if (event->button() == Qt::LeftButton && event->position().y() < dragStripHeight &&
        windowHandle()) {
        windowHandle()->startSystemMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace mirelo
