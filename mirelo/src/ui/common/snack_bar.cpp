/*
 * Shows one passing notice as a child widget of a window. show() retires the notice it finds
 * through shownOver(), which searches by object name, then creates the next. The constructor
 * starts the timer that hides and deletes the notice, and an event filter on the window calls
 * place() again at each resize.
 */
#include "ui/common/snack_bar.h"

#include "ui/common/look.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace mirelo {
namespace {

constexpr int padX = 18;
constexpr int padY = 12;
constexpr int maxWidth = 560;
const char* const snackName = "snackBar";

QFont snackFont() {
    return look::font(13);
}

} // namespace

SnackBar::SnackBar(QWidget& window, QString text, std::chrono::milliseconds duration, int gap)
    : QWidget(&window), text_(std::move(text)), duration_(duration), gap_(gap) {
    setObjectName(QLatin1String(snackName));
    // Clicks pass through to whatever lies beneath the notice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must come before place(), because sizeHint() measures with the widget's font.
    setFont(snackFont());
    window.installEventFilter(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    timer_.start(duration_);
    place();
    raise();
}

SnackBar* SnackBar::show(QWidget& context, const QString& text, std::chrono::milliseconds duration,
                         int gap) {
    QWidget& window = *context.window();
    if (SnackBar* shown = shownOver(window)) {
        shown->hide();
        // deleteLater() acts only when control returns to the event loop, so the old notice loses
        // its name now and shownOver() can't find it in the meantime.
        shown->setObjectName(QString());
        shown->deleteLater();
    }
    auto* snack = new SnackBar(window, text, duration, gap);
    // Qualified because the static show() hides the inherited one.
    snack->QWidget::show();
    return snack;
}

SnackBar* SnackBar::shownOver(const QWidget& context) {
    return context.window()->findChild<SnackBar*>(QLatin1String(snackName),
                                                  Qt::FindDirectChildrenOnly);
}

QSize SnackBar::sizeHint() const {
    const QWidget* window = parentWidget();
    // `room` is the width left for text: a window 400 wide gives min(560, 352) - 36 = 316, and a
    // wide one at most 524. The floor of 40 below keeps the wrapping width positive in a tiny
    // window.
    const int room = std::min(maxWidth, window->width() - 2 * sideGap) - 2 * padX;
    const QFontMetrics metrics(font());
    const QRect text =
        metrics.boundingRect(QRect(0, 0, std::max(room, 40), 1000), Qt::TextWordWrap, text_);
    return {text.width() + 2 * padX, text.height() + 2 * padY};
}

void SnackBar::place() {
    const QSize size = sizeHint();
    const QWidget* window = parentWidget();
    setGeometry((window->width() - size.width()) / 2, window->height() - gap_ - size.height(),
                size.width(), size.height());
}

void SnackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look::white(0.10), 1));
    painter.setBrush(QColor::fromRgba(look::runPanelGround));
    painter.drawRoundedRect(box, 8, 8);
    // A second pass of faint white lightens the panel colour beneath it.
    painter.setBrush(look::white(0.06));
    painter.drawRoundedRect(box, 8, 8);
    painter.setPen(look::primaryText());
    // The same padding as in sizeHint(), so the text wraps as it was measured.
    painter.drawText(rect().adjusted(padX, padY, -padX, -padY),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text_);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    // The event is passed on, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

} // namespace mirelo
