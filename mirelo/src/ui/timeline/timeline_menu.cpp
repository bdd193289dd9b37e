/*
 * Builds popup menus whose background comes from a style sheet and whose text colour comes from
 * the palette, which makes a per-entry colour possible. A caller adds entries and submenus; an
 * entry's callback is connected to its QAction, and a red entry is marked by a dynamic property on
 * that action. When Qt prepares to draw an entry, initStyleOption reads the mark and recolours
 * that entry alone. Icons are painted once into pixmaps, so their colour is fixed when they are
 * made.
 */
#include "ui/timeline/timeline_menu.h"

#include "ui/common/look.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionMenuItem>

namespace mirelo {
namespace {

constexpr char dangerProperty[] = "danger";
constexpr QRgb dangerRed = 0xFFFF453A;

QColor entryColour() {
    return look::primaryText();
}

} // namespace

TimelineMenu::TimelineMenu(QWidget* parent) : TimelineMenu(QString(), parent) {}

TimelineMenu::TimelineMenu(const QString& title, QWidget* parent) : QMenu(title, parent) {
    // No text colour here: the palette gives it, so that single entries can be drawn red.
    setStyleSheet(QStringLiteral(
        "QMenu { background: #25282E; border: 1px solid rgba(255, 255, 255, 31); padding: 4px; }"
        "QMenu::item { padding: 6px 18px 6px 8px; border-radius: 4px; }"
        "QMenu::item:selected { background: rgba(255, 255, 255, 20); }"
        "QMenu::item:disabled:selected { background: transparent; }"
        "QMenu::separator { height: 1px; background: rgba(255, 255, 255, 20); margin: 4px 6px; }"
        "QMenu::icon { padding-left: 8px; }"
        "QMenu::right-arrow { width: 8px; height: 8px; }"));
    // The Disabled group is left out on purpose: entries without an action keep that group's own
    // text colour and so look different from the live ones.
    QPalette shades = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText,
                                QPalette::HighlightedText})
            shades.setColor(group, role, entryColour());
    setPalette(shades);
    setFont(look::font(13));
}

QAction* TimelineMenu::addEntry(const QString& text, const QIcon& icon,
                                std::function<void()> action, const QString& shortcutLabel) {
    // Text after a tab is the menu's shortcut column: shown at the entry's end.
    QAction* entry = addAction(icon, shortcutLabel.isEmpty() ? text : text + u'\t' + shortcutLabel);
    // The callback is tested here, before std::move below empties it. The shortcut label is plain
    // text and binds no key: "Split" with "S" becomes "Split\tS", and entryText cuts it back to
    // "Split".
    entry->setEnabled(bool(action));
    if (action)
        connect(entry, &QAction::triggered, this, std::move(action));
    return entry;
}

QAction* TimelineMenu::addDangerEntry(const QString& text, Glyph glyph,
                                      std::function<void()> action) {
    QAction* entry =
        addEntry(text, menuGlyphIcon(glyph, QColor::fromRgba(dangerRed)), std::move(action));
    // The palette cannot reach the icon's pixels, so the glyph is painted red above, while this
    // mark turns the text red in initStyleOption.
    entry->setProperty(dangerProperty, true);
    return entry;
}

TimelineMenu* TimelineMenu::addSubmenu(const QString& title, const QIcon& icon) {
    // addMenu does not take ownership, so the parent given here is what deletes the submenu along
    // with this menu.
    auto* submenu = new TimelineMenu(title, this);
    submenu->setIcon(icon);
    addMenu(submenu);
    return submenu;
}

QString TimelineMenu::entryText(const QAction& action) {
    return action.text().section(u'\t', 0, 0);
}

void TimelineMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    // Only the option's copy of the palette changes, so neighbouring entries keep the menu's
    // colour.
    if (action && action->property(dangerProperty).toBool()) {
        for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText,
                                QPalette::HighlightedText})
            option->palette.setColor(role, QColor::fromRgba(dangerRed));
    }
}

QIcon menuGlyphIcon(Glyph glyph, const QColor& colour) {
    constexpr int size = 16;
    QPixmap pixmap(size * 2, size * 2); // sharp on a display of scale 2 too
    // The ratio must be set before the painter opens: 32 by 32 device pixels are then drawn in 16
    // by 16 logical ones, and the glyph gets 14 by 14 after its margin.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlyph(painter, glyph, QRectF(1, 1, size - 2, size - 2), colour);
    return QIcon(pixmap);
}

QIcon menuGlyphIcon(Glyph glyph) {
    return menuGlyphIcon(glyph, entryColour());
}

QIcon colourSquareIcon(Color colour, int size, qreal radius) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(colour.argb));
    painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
    return QIcon(pixmap);
}

} // namespace mirelo
