// Screenshots of widgets for review: saved as PNG files under REVIEW_DIR (ui-review/ in the build
// tree), to be opened and judged by eye.
#pragma once

#include "common/build_paths.hpp"
#include "ui/common/look.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace mirelo::testing_support {

// A window with the dialog ground, to put controls and pages on as the screens do.
class DialogGround : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TarvoDialogUtil::paintDecoration(painter, QRectF(rect()));
    }
};

// Paints `widget` (shown or not) and saves it as "<name>.png"; the path written.
inline QString saveForReview(QWidget& widget, const QString& name) {
    const QString folder = QString::fromUtf8(REVIEW_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull()) << name.toStdString();
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

// The widget with popups (menus, which are windows of their own) painted over it where they
// stand on the screen. On a real display (xcb) the name ends in "-xvfb", beside the offscreen
// file.
inline QString saveWithPopupsForReview(QWidget& widget, const QList<QWidget*>& popups,
                                       const QString& name) {
    QImage image = widget.grab().toImage();
    QPainter painter(&image);
    for (QWidget* popup : popups)
        painter.drawImage(widget.mapFromGlobal(popup->pos()), popup->grab().toImage());
    painter.end();
    const QString folder = QString::fromUtf8(REVIEW_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    const bool display = QGuiApplication::platformName() == QLatin1String("xcb");
    const QString path = folder + u'/' + name + (display ? QStringLiteral("-xvfb") : QString()) +
                         QStringLiteral(".png");
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

} // namespace mirelo::testing_support
