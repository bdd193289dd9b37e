#include "ui/app/theme.h"

#include "ui/common/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace mirelo {

void applyDarkTheme(QApplication& application) {
    // Fusion draws the same on every desktop, so that the palette below is what users see.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    const QColor seed = QColor::fromRgba(look::dialogGround);
    const QColor text = look::white(0.70);
    QPalette palette;
    palette.setColor(QPalette::Window, seed);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor::fromRgba(look::pageGround));
    palette.setColor(QPalette::AlternateBase, seed.lighter(110));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, look::white(0.30));
    palette.setColor(QPalette::Button, seed);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor::fromRgba(0x44FFFFFF));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgba(look::pageGround));
    palette.setColor(QPalette::ToolTipText, look::primaryText());
    palette.setColor(QPalette::Link, QColor::fromRgba(look::accent));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, look::disabledText());
    QApplication::setPalette(palette);
    QApplication::setFont(look::font(13));

    // Input fields: a label at 54 %, an underline at 24 % that takes the accent on focus and
    // the error red when a screen marks the field (property "error").
    application.setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; border: none;"
        " border-bottom: 1px solid rgba(255, 255, 255, 61); color: rgba(255, 255, 255, 179);"
        " selection-background-color: rgba(255, 255, 255, 68); padding: 4px 0; }"
        "QLineEdit:focus { border-bottom-color: #FF4402; }"
        "QLineEdit[error=\"true\"] { border-bottom-color: #F44336; }"
        "QLabel[role=\"fieldLabel\"] { color: rgba(255, 255, 255, 138); }"
        "QToolTip { color: #F2F2F3; background: #1B1D21; border: 1px solid rgba(255, 255, 255, 31);"
        " padding: 4px 6px; }"));
}

} // namespace mirelo
