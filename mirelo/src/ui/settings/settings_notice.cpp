/*
 * Puts a styled label on top of the window that holds the anchor, centred 24 px above its bottom
 * edge, and deletes it after settingsNoticeMs.
 */
#include "ui/settings/settings_notice.h"

#include "ui/common/look.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace mirelo {

void showSettingsNotice(QWidget& anchor, const QString& text) {
    QWidget* window = anchor.window();
    auto* notice = new QLabel(text, window);
    notice->setObjectName(QStringLiteral("settingsNotice"));
    notice->setFont(look::font(13));
    notice->setStyleSheet(QStringLiteral("#settingsNotice { color: #F2F2F3; background: #1B1D21;"
                                         " border: 1px solid rgba(255, 255, 255, 31);"
                                         " border-radius: 6px; padding: 10px 16px; }"));
    // The label is in no layout, so it must take its size from its text here, before the move
    // reads its width and height.
    notice->adjustSize();
    notice->move((window->width() - notice->width()) / 2, window->height() - notice->height() - 24);
    notice->raise();
    notice->show();
    QPointer<QLabel> guard(notice);
    QTimer::singleShot(settingsNoticeMs, notice, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

} // namespace mirelo
